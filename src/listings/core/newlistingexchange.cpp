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
    stopPhotos();
}

void NewListingExchange::registerHandlers()
{
    auto& dispatcher = m_session.dispatcher();
    dispatcher.on<protocol::CategoryData>(
        protocol::CategoryData::code(Family, false), this,
        [this](const protocol::CategoryData& data) { Q_EMIT categoriesLoaded(data.entries); });
    dispatcher.on<protocol::CategoryData>(protocol::CategoryData::code(Family, true), this,
                                          [this](const protocol::CategoryData& data) {
                                              if (m_subCategoryRequests > 0 && --m_subCategoryRequests > 0) {
                                                  return;
                                              }
                                              Q_EMIT subCategoriesLoaded(data.entries);
                                          });
    m_added.setCurrent(this);
    dispatcher.on<protocol::DetailsStored>(this, [this](const protocol::DetailsStored&) {
        m_unansweredBody.clear();
        Q_EMIT detailsStored();
    });
    dispatcher.on<protocol::SpecificsData>(
        protocol::SpecificsData::code(Family), this,
        [this](const protocol::SpecificsData& data) { Q_EMIT specificsLoaded(data.names); });
    dispatcher.on<protocol::SpecificsStored>(this, [this](const protocol::SpecificsStored&) {
        m_unansweredBody.clear();
        Q_EMIT specificsStored();
    });
    // The lists asked for on a lost connection never come.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { m_subCategoryRequests = 0; });
    // What was asked on a connection that was then lost is never answered: it is asked again.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        if (m_unansweredBody.isEmpty()) {
            return;
        }
        m_session.sendCommand(m_unansweredBody);
        if (m_unansweredIsAdd) {
            m_addAsked = true;
            m_added.expect(this);
        }
    });
}

void NewListingExchange::loadCategories()
{
    m_listingId.clear();
    m_session.send(protocol::LoadCategory{Family});
}

void NewListingExchange::loadSubCategories(const QString& category)
{
    if (m_session.isConnected()) {
        ++m_subCategoryRequests;
    }
    m_session.send(protocol::LoadSubCategory{Family, category});
}

void NewListingExchange::loadSpecifics(const QString& category, const QString& subCategory)
{
    m_session.send(protocol::LoadSpecifics{Family, category, subCategory});
}

void NewListingExchange::add(const ListingRecord& listing)
{
    m_unansweredBody = protocol::encode(addListingMessage(m_session.currentMember(), listing));
    m_unansweredIsAdd = true;
    if (!m_session.isConnected()) {
        return;
    }
    m_session.sendCommand(m_unansweredBody);
    m_addAsked = true;
    m_added.expect(this);
}

bool NewListingExchange::storeDetails(const ListingRecord& listing)
{
    ListingRecord stored = listing;
    stored.id = m_listingId;
    const protocol::StoreDetails message = storeDetailsMessage(stored);
    return !protocol::halfMarkerText(message) && sendAwaited(protocol::encode(message), false);
}

bool NewListingExchange::storeSpecifics(const ListingRecord& listing)
{
    ListingRecord stored = listing;
    stored.id = m_listingId;
    const protocol::StoreSpecifics message = storeSpecificsMessage(stored);
    return !protocol::halfMarkerText(message) && sendAwaited(protocol::encode(message), false);
}

bool NewListingExchange::sendAwaited(const QString& body, bool isAdd)
{
    // Not connected, nothing is sent and the exchange waits as after any request.
    if (!m_session.sendCommand(body)) {
        return false;
    }
    m_unansweredBody = body;
    m_unansweredIsAdd = isAdd;
    return true;
}

void NewListingExchange::sendPhotos(photos::PhotoSlotAccess& slots)
{
    stopPhotos();
    auto* upload =
        new photos::PhotoUploadSequence(m_session, photos::UploadFamily::NewListing, m_listingId, slots, this);
    if (m_photoConnectAttempts > 0) {
        upload->setMaxConnectAttempts(m_photoConnectAttempts);
    }
    m_upload = upload;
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

void NewListingExchange::onListingAdded(const QString& listingId)
{
    m_addAsked = false;
    m_unansweredBody.clear();
    m_listingId = listingId;
    Q_EMIT listingAdded(listingId);
}

void NewListingExchange::sendOrKeep(const QString& body)
{
    if (m_session.isConnected()) {
        m_session.sendCommand(body);
    } else {
        m_added.sendWhenBack(body);
    }
}

void NewListingExchange::deleteHalfMade()
{
    if (m_session.isConnected() || !m_listingId.isEmpty()) {
        // Going back or leaving while the connection is away still deletes it, once it is back.
        sendOrKeep(protocol::encode(protocol::DeleteNewListing{m_listingId}));
    }
}

void NewListingExchange::abandon()
{
    stopPhotos();
    if (m_addAsked && m_listingId.isEmpty()) {
        // The id is still to come (or was lost with its connection): it is deleted when it comes.
        m_added.forget(this);
    } else {
        deleteHalfMade();
    }
}

void NewListingExchange::publish()
{
    stopPhotos();
    sendOrKeep(protocol::encode(protocol::PublishListing{protocol::PublishFamily::NewListing, m_listingId}));
}

} // namespace hq::listings
