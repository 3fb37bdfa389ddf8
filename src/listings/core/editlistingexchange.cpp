/*
 * Drives the editing of one stored listing over the session. Handlers registered at construction
 * turn the service's category, subcategory, specifics and listing-chunk answers into signals, and
 * each chunk of the listing asks for the next one. load() marks the Unanswered tracker as loading
 * and asks for the categories and chunk 1; the last chunk fills the rest of m_saved, clears the
 * mark and emits listingLoaded. save() hands the encoded edit to the tracker, and the service's
 * ListingUpdated answer ends the save, publishes the listing and loads it again. When the tracker
 * reports a lost load, the window is told first and then the load starts over.
 */
#include "editlistingexchange.h"

#include "connection/session.h"

namespace hq::listings {

namespace {

// The same family value picks both the codes listened for and the requests sent, so the answers to
// this exchange's requests reach these handlers.
constexpr auto Family = protocol::ListingFamily::EditListing;

} // namespace

EditListingExchange::EditListingExchange(connection::ClientSession& session, QString listingId, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_listingId(std::move(listingId))
    , m_unanswered(new connection::Unanswered(session, this))
{
    registerHandlers();
}

void EditListingExchange::registerHandlers()
{
    using protocol::CategoryData;
    auto& dispatcher = m_session.dispatcher();
    // The second argument picks the list: false for the top-level categories, true for the
    // subcategories.
    dispatcher.on<CategoryData>(CategoryData::code(Family, false), this,
                                [this](const CategoryData& data) { Q_EMIT categoriesLoaded(data.entries); });
    dispatcher.on<CategoryData>(CategoryData::code(Family, true), this,
                                [this](const CategoryData& data) { Q_EMIT subCategoriesLoaded(data.entries); });
    dispatcher.on<protocol::SpecificsData>(
        protocol::SpecificsData::code(Family), this,
        [this](const protocol::SpecificsData& data) { Q_EMIT specificsLoaded(data.names); });
    // One handler per chunk code from 1 to ListingChunkCount, all going to onChunk, which tells
    // the chunks apart by data.chunk.
    for (int chunk = 1; chunk <= protocol::ListingChunkCount; ++chunk) {
        dispatcher.on<protocol::ListingData>(protocol::ListingData::code(chunk), this,
                                             [this](const protocol::ListingData& data) { onChunk(data); });
    }
    dispatcher.on<protocol::ListingUpdated>(this, [this](const protocol::ListingUpdated&) { onUpdated(); });
    // The window hears of it before the first chunk is asked for again.
    connect(m_unanswered, &connection::Unanswered::loadLost, this, &EditListingExchange::loadRestarted);
    connect(m_unanswered, &connection::Unanswered::loadLost, this, &EditListingExchange::load);
}

void EditListingExchange::load()
{
    // The mark is cleared only in onChunk, when the last chunk arrives.
    m_unanswered->setLoading(true);
    m_session.send(protocol::LoadCategory{Family});
    requestChunk(1);
}

void EditListingExchange::requestChunk(int chunk)
{
    m_session.send(protocol::LoadListing{chunk, m_listingId});
}

void EditListingExchange::loadSubCategories(const QString& category)
{
    m_session.send(protocol::LoadSubCategory{Family, category});
}

void EditListingExchange::loadSpecifics(const QString& category, const QString& subCategory)
{
    m_session.send(protocol::LoadSpecifics{Family, category, subCategory});
}

void EditListingExchange::onChunk(const protocol::ListingData& data)
{
    // The window asks for the lists a chunk's value needs before the next chunk is asked for.
    if (data.chunk == 1) {
        m_saved.category = data.category;
        Q_EMIT categoryLoaded(data.category);
        requestChunk(2);
    } else if (data.chunk == 2) {
        m_saved.subCategory = data.subCategory;
        Q_EMIT subCategoryLoaded(data.subCategory);
        requestChunk(3);
    } else {
        readListingChunk(data, m_saved);
        m_unanswered->setLoading(false);
        Q_EMIT listingLoaded();
    }
}

bool EditListingExchange::save(const ListingRecord& listing)
{
    // The copy takes the exchange's own id, so the id the caller passes never decides which
    // listing is overwritten.
    ListingRecord stored = listing;
    stored.id = m_listingId;
    const protocol::EditListing message = editListingMessage(stored);
    // Checked before sendSave, so a text the service would refuse never reaches the tracker.
    if (protocol::halfMarkerText(message)) {
        return false;
    }
    m_unanswered->sendSave(protocol::encode(message));
    return true;
}

void EditListingExchange::onUpdated()
{
    // The order matters: the save stops counting as waiting, the listing is published, the window
    // hears saved(), and only then does load() mark the tracker loading again and ask for the
    // categories and chunk 1.
    m_unanswered->saveAnswered();
    m_session.send(protocol::PublishListing{protocol::PublishFamily::EditListing, m_listingId});
    Q_EMIT saved();
    load();
}

void EditListingExchange::forget()
{
    // After this the id is empty, so any later request from this exchange carries an empty id.
    m_listingId.clear();
    m_saved.clear();
    m_unanswered->clear();
}

} // namespace hq::listings
