#include "addedlistings.h"

#include "connection/session.h"

#include <QTcpSocket>

#include <utility>

namespace hq::listings {

AddedListings& AddedListings::of(connection::ClientSession& session)
{
    for (QObject* child : session.children()) {
        if (auto* found = dynamic_cast<AddedListings*>(child)) {
            return *found;
        }
    }
    return *new AddedListings(session);
}

AddedListings::AddedListings(connection::ClientSession& session)
    : QObject(&session)
    , m_session(session)
{
    m_session.dispatcher().on(protocol::ListingAdded::code(), this, [this](const connection::WireMessage& message) {
        if (const auto added = protocol::decodeListingAdded(message)) {
            onAdded(added->listingId);
        }
    });
    // What was asked on a lost connection is never answered.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { m_asked.clear(); });
    // A wizard left while the connection was away still deletes or publishes its listing.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        for (const QString& body : std::exchange(m_pending, {})) {
            m_session.sendCommand(body);
        }
    });
}

void AddedListings::setFallback(QObject* owner, Receiver receive)
{
    m_fallback = Asker{owner, std::move(receive)};
}

void AddedListings::expect(QObject* asker, Receiver receive)
{
    m_asked.push_back(Asker{asker, std::move(receive)});
}

void AddedListings::forget(const QObject* asker)
{
    for (Asker& waiting : m_asked) {
        if (waiting.owner == asker) {
            waiting.owner = nullptr;
        }
    }
}

void AddedListings::withdraw(const QObject* asker)
{
    std::erase_if(m_asked, [asker](const Asker& waiting) { return waiting.owner == asker; });
}

void AddedListings::sendWhenBack(const QString& body)
{
    m_pending.append(body);
}

void AddedListings::onAdded(const QString& listingId)
{
    if (m_asked.empty()) {
        if (m_fallback.owner && m_fallback.receive) {
            m_fallback.receive(listingId);
        }
        return;
    }
    const Asker asker = std::move(m_asked.front());
    m_asked.pop_front();
    if (asker.owner && asker.receive) {
        asker.receive(listingId);
    } else if (!listingId.isEmpty()) {
        m_session.send(protocol::DeleteNewListing{listingId});
    }
}

} // namespace hq::listings
