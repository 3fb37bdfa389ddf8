/*
 * Carries one new listing through the service without a window: the category lists, the add that
 * yields a listing id, storing details and specifics under that id, the photo upload, and
 * publishing or deleting. The list, add and store requests go through AddedListings::ask, which
 * brings answers and refusals back to the on* methods. The add and the stores also keep their
 * body, kind and follow-up, so that the session's resumed signal can ask them again; an answer or
 * a refusal clears what was kept. m_addAsked and m_listingId decide, on abandon, whether the
 * listing is deleted now or left for AddedListings to delete when its id arrives.
 */
#include "newlistingexchange.h"

#include "addedlistings.h"
#include "connection/session.h"
#include "photos/core/photoupload.h"

#include <QTcpSocket>

namespace hq::listings {

namespace {

constexpr auto Family = protocol::ListingFamily::NewListing;

} // namespace

NewListingExchange::NewListingExchange(connection::ClientSession& session, AddedListings& added, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_added(added)
{
    registerHandlers();
}

NewListingExchange::~NewListingExchange()
{
    // An upload still under way is stopped before the exchange goes away.
    stopPhotos();
}

void NewListingExchange::registerHandlers()
{
    // The lists asked for on a lost connection never come.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { m_subCategoryRequests = 0; });
    // What was asked on a connection that was then lost is never answered: it is asked again.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        // An answer or a refusal clears m_unansweredBody, so only an unanswered request is asked
        // again; one whose ask fails stays kept for the next resume.
        if (m_unansweredBody.isEmpty() ||
            !m_added.ask(this, m_unansweredKind, m_unansweredBody, m_unansweredFollowUp, m_settleEachSave)) {
            return;
        }
        // Only a resent add sets m_addAsked again; a resent store changes nothing else here.
        if (m_unansweredKind == AddedListings::Asked::Add) {
            m_addAsked = true;
        }
    });
}

QString NewListingExchange::followUp(const ListingRecord& listing)
{
    // The follow-up is the specifics list request for the listing's own category and subcategory,
    // a list request whose answer AddedListings uses to tell that an add or a store before it was
    // refused.
    return protocol::encode(protocol::LoadSpecifics{Family, listing.category, listing.subCategory});
}

void NewListingExchange::loadCategories()
{
    // Starting over from the categories drops the id of any listing added before.
    m_listingId.clear();
    m_added.ask(this, AddedListings::Asked::Categories, protocol::encode(protocol::LoadCategory{Family}));
}

void NewListingExchange::loadSubCategories(const QString& category)
{
    if (m_added.ask(this, AddedListings::Asked::SubCategories,
                    protocol::encode(protocol::LoadSubCategory{Family, category}))) {
        // The request is counted only when it was actually sent, so onSubCategories can tell
        // whether a newer list is still coming.
        ++m_subCategoryRequests;
    }
}

void NewListingExchange::loadSpecifics(const QString& category, const QString& subCategory)
{
    m_added.ask(this, AddedListings::Asked::Specifics,
                protocol::encode(protocol::LoadSpecifics{Family, category, subCategory}));
}

void NewListingExchange::add(const ListingRecord& listing)
{
    // The member's profile is encoded now, and a resend after reconnecting reuses this body
    // unchanged.
    m_unansweredBody = protocol::encode(addListingMessage(m_session.currentMember(), listing));
    m_unansweredFollowUp = followUp(listing);
    m_unansweredKind = AddedListings::Asked::Add;
    // Unlike sendAwaited, the request is kept before asking, so an add made while the connection
    // is away is still asked once resumed fires.
    if (m_added.ask(this, m_unansweredKind, m_unansweredBody, m_unansweredFollowUp, m_settleEachSave)) {
        m_addAsked = true;
    }
}

bool NewListingExchange::storeDetails(const ListingRecord& listing)
{
    ListingRecord stored = listing;
    // The id comes from the add's answer; any id the caller's listing holds is ignored.
    stored.id = m_listingId;
    const protocol::StoreDetails message = storeDetailsMessage(stored);
    // The && stops before sendAwaited when a text ends in half a marker, so nothing is asked or
    // kept and false is returned.
    return !protocol::halfMarkerText(message) &&
           sendAwaited(protocol::encode(message), AddedListings::Asked::Details, listing);
}

bool NewListingExchange::storeSpecifics(const ListingRecord& listing)
{
    ListingRecord stored = listing;
    stored.id = m_listingId;
    const protocol::StoreSpecifics message = storeSpecificsMessage(stored);
    return !protocol::halfMarkerText(message) &&
           sendAwaited(protocol::encode(message), AddedListings::Asked::SpecificsStored, listing);
}

bool NewListingExchange::sendAwaited(const QString& body, AddedListings::Asked kind, const ListingRecord& listing)
{
    // Not connected, nothing is sent and the exchange waits as after any request.
    const QString next = followUp(listing);
    // When ask fails, the request kept before stays as it was, and false tells the caller.
    if (!m_added.ask(this, kind, body, next, m_settleEachSave)) {
        return false;
    }
    m_unansweredBody = body;
    m_unansweredFollowUp = next;
    m_unansweredKind = kind;
    return true;
}

void NewListingExchange::sendPhotos(photos::PhotoSlotAccess& slots)
{
    stopPhotos();
    // The sequence is parented to the exchange and takes the id the add returned, so the photos go
    // to this listing.
    auto* upload =
        new photos::PhotoUploadSequence(m_session, photos::UploadFamily::NewListing, m_listingId, slots, this);
    // Zero or less leaves the sequence's own limit in place.
    if (m_photoConnectAttempts > 0) {
        upload->setMaxConnectAttempts(m_photoConnectAttempts);
    }
    m_upload = upload;
    // Each handler deletes the sequence it captured, not m_upload, so a later upload that has
    // replaced m_upload is left alone.
    connect(upload, &photos::PhotoUploadSequence::finished, this, [this, upload] {
        upload->deleteLater();
        Q_EMIT photosFinished();
    });
    connect(upload, &photos::PhotoUploadSequence::failed, this, [this, upload](int slot) {
        upload->deleteLater();
        Q_EMIT photoFailed(slot);
    });
    upload->start();
}

void NewListingExchange::stopPhotos()
{
    if (m_upload) {
        m_upload->stop();
        m_upload->deleteLater();
    }
}

void NewListingExchange::onCategories(const QStringList& entries)
{
    Q_EMIT categoriesLoaded(entries);
}

void NewListingExchange::onSubCategories(const QStringList& entries)
{
    // With two requests counted, the first answer drops the count to 1 and is ignored, and the
    // second drops it to 0 and is shown; with a count of 0, for example after a disconnect, the
    // answer is shown at once.
    if (m_subCategoryRequests > 0 && --m_subCategoryRequests > 0) {
        return;
    }
    Q_EMIT subCategoriesLoaded(entries);
}

void NewListingExchange::onSpecifics(const std::array<QString, SpecificCount>& names)
{
    Q_EMIT specificsLoaded(names);
}

void NewListingExchange::onListingAdded(const QString& listingId)
{
    // The add is answered, so a later abandon deletes this id itself rather than handing the
    // exchange to AddedListings.
    m_addAsked = false;
    m_unansweredBody.clear();
    m_listingId = listingId;
    Q_EMIT listingAdded(listingId);
}

void NewListingExchange::onStored(AddedListings::Asked kind)
{
    // Clearing the body stops a resume from sending this store again.
    m_unansweredBody.clear();
    if (kind == AddedListings::Asked::Details) {
        Q_EMIT detailsStored();
    } else {
        Q_EMIT specificsStored();
    }
}

void NewListingExchange::onRefused(AddedListings::Asked kind)
{
    switch (kind) {
    case AddedListings::Asked::Add:
        m_addAsked = false;
        m_unansweredBody.clear();
        Q_EMIT addRefused();
        break;
    case AddedListings::Asked::Details:
    case AddedListings::Asked::SpecificsStored:
        m_unansweredBody.clear();
        Q_EMIT storeRefused();
        break;
    case AddedListings::Asked::SubCategories:
        // Only the last list asked for is shown; a refused one leaves nothing to wait for.
        if (m_subCategoryRequests > 0) {
            --m_subCategoryRequests;
        }
        break;
    case AddedListings::Asked::Categories:
    case AddedListings::Asked::Specifics:
        break;
    }
}

void NewListingExchange::sendOrKeep(const QString& body)
{
    // Not connected, the body is handed to AddedListings to send once the connection is back.
    if (m_session.isConnected()) {
        m_session.sendCommand(body);
    } else {
        m_added.sendWhenBack(body);
    }
}

void NewListingExchange::deleteHalfMade()
{
    // When connected, the delete is sent even with an empty id; when not connected, it is kept
    // only if an id is known.
    if (m_session.isConnected() || !m_listingId.isEmpty()) {
        // Going back or leaving while the connection is away still deletes it, once it is back.
        sendOrKeep(protocol::encode(protocol::DeleteNewListing{m_listingId}));
    }
}

void NewListingExchange::abandon()
{
    stopPhotos();
    // An add that was asked but not yet answered has no id to delete here; a known id, or no add
    // at all, goes to deleteHalfMade.
    if (m_addAsked && m_listingId.isEmpty()) {
        // The id is still to come (or was lost with its connection): it is deleted when it comes.
        m_added.forget(this);
    } else {
        deleteHalfMade();
    }
}

void NewListingExchange::publish()
{
    // An upload still running is stopped before the publish is sent or kept.
    stopPhotos();
    sendOrKeep(protocol::encode(protocol::PublishListing{protocol::PublishFamily::NewListing, m_listingId}));
}

} // namespace hq::listings
