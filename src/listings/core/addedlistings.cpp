#include "addedlistings.h"

#include "connection/session.h"
#include "newlistingexchange.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace hq::listings {

AddedListings::AddedListings(connection::ClientSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    m_session.dispatcher().on<protocol::ListingAdded>(
        this, [this](const protocol::ListingAdded& added) { onAdded(added.listingId); });
    // What was asked on a lost connection is never answered.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { m_asked.clear(); });
    // An exchange left while the connection was away still deletes or publishes its listing.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        for (const QString& body : std::exchange(m_pending, {})) {
            m_session.sendCommand(body);
        }
    });
}

AddedListings::~AddedListings() = default;

void AddedListings::setCurrent(NewListingExchange* exchange)
{
    m_current = exchange;
}

void AddedListings::expect(NewListingExchange* exchange)
{
    m_asked.emplace_back(exchange);
}

void AddedListings::forget(NewListingExchange* exchange)
{
    std::replace(m_asked.begin(), m_asked.end(), QPointer<NewListingExchange>(exchange),
                 QPointer<NewListingExchange>());
}

void AddedListings::withdraw(NewListingExchange* exchange)
{
    std::erase(m_asked, QPointer<NewListingExchange>(exchange));
}

void AddedListings::onAdded(const QString& listingId)
{
    if (m_asked.empty()) {
        if (m_current) {
            m_current->onListingAdded(listingId);
        }
        return;
    }
    const QPointer<NewListingExchange> asker = m_asked.front();
    m_asked.pop_front();
    if (asker) {
        asker->onListingAdded(listingId);
    } else if (!listingId.isEmpty()) {
        m_session.send(protocol::DeleteNewListing{listingId});
    }
}

} // namespace hq::listings
