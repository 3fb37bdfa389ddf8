/*
 * Loads one listing by sending a load request per chunk, and turns the in-order answers into a
 * ListingDraft that goes to one of two callbacks. The chunk handlers and the timer all end in
 * finish. finish stops the timer, drops the handlers and calls whichever callback is still set.
 * Chunks 1 and 2 carry the category and the sub-category, and the next in-order chunk fills the
 * rest of the listing and completes the load. A dropped connection, or WaitMs without that chunk,
 * reports failure.
 */
#include "listingduplicate.h"

#include "connection/session.h"
#include "listings/core/listingdraft.h"

namespace hq::listings {

ListingDuplicate::ListingDuplicate(connection::ClientSession& session, QString listingId, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_listingId(std::move(listingId))
    , m_draft(std::make_unique<ListingDraft>())
{
    // Single-shot, so the bound fires at most once per start.
    m_bound.setSingleShot(true);
    m_bound.setInterval(WaitMs);
    // The bound runs out, for example after 15000 ms with chunk 3 still missing, and the load is
    // reported as failed.
    connect(&m_bound, &QTimer::timeout, this, [this] { finish(false); });
}

ListingDuplicate::~ListingDuplicate() = default;

void ListingDuplicate::start(std::function<void(const ListingDraft&)> loaded, std::function<void()> failed)
{
    m_loaded = std::move(loaded);
    m_failed = std::move(failed);
    if (!m_session.isConnected()) {
        // With no connection, failed runs before start returns, so the caller must already be
        // ready to be called back.
        finish(false);
        return;
    }
    connection::Dispatcher& dispatcher = m_session.dispatcher();
    // The chunks must come in order, each once: anything else is not this listing's answer.
    for (int chunk = 1; chunk <= protocol::ListingChunkCount; ++chunk) {
        dispatcher.on<protocol::ListingData>(protocol::ListingData::code(chunk), this,
                                             [this](const protocol::ListingData& data) {
                                                 // m_next starts at 1, so for example a chunk 2 that
                                                 // arrives before chunk 1 is dropped, and so is a
                                                 // repeat of chunk 1 once it has been taken.
                                                 if (data.chunk != m_next) {
                                                     return;
                                                 }
                                                 ++m_next;
                                                 if (data.chunk == 1) {
                                                     m_draft->listing.category = data.category;
                                                 } else if (data.chunk == 2) {
                                                     m_draft->listing.subCategory = data.subCategory;
                                                 } else {
                                                     readListingChunk(data, m_draft->listing);
                                                     // The chosen option is derived from the price method
                                                     // that the last chunk read in.
                                                     m_draft->option = priceMethodOption(m_draft->listing.priceMethod);
                                                     finish(true);
                                                 }
                                             });
        m_session.send(protocol::LoadListing{chunk, m_listingId});
    }
    m_bound.start();
}

void ListingDuplicate::finish(bool ok)
{
    m_bound.stop();
    // Drops the chunk handlers registered with this object as owner, so a late chunk cannot reach
    // a finished load.
    m_session.dispatcher().removeOwner(this);
    // Either call may delete this object.
    if (ok && m_loaded) {
        // The draft is copied and the callback is moved out before the call, because the callback
        // may destroy this object and no member may be touched after it runs.
        const ListingDraft draft = *m_draft;
        auto loaded = std::move(m_loaded);
        // Clearing the other callback makes any later finish call nothing.
        m_failed = nullptr;
        loaded(draft);
    } else if (!ok && m_failed) {
        auto failed = std::move(m_failed);
        m_loaded = nullptr;
        failed();
    }
}

} // namespace hq::listings
