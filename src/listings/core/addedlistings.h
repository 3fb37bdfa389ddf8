#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {

class NewListingExchange;

// The answers to the add requests come in the order the requests went, and outlive the exchange
// that asked: one gone before its answer came leaves an empty place, and the listing that answer
// names is deleted, since nothing else will ever know its id. One per session.
class AddedListings final : public QObject
{
    Q_OBJECT

public:
    explicit AddedListings(connection::ClientSession& session, QObject* parent = nullptr);
    ~AddedListings() override;

    // The exchange that takes an answer nobody is waiting for (one asked again after a reconnection).
    void setCurrent(NewListingExchange* exchange);
    void expect(NewListingExchange* exchange);
    // Sent once the connection is back, when the exchange that asked is gone.
    void sendWhenBack(const QString& body) { m_pending.append(body); }
    // The exchange is left: its answer, when it comes, names a listing to delete.
    void forget(NewListingExchange* exchange);
    // No answer will come to the exchange's add request (the answer to a later request came first):
    // its place goes, so that the next answer reaches whoever asked next.
    void withdraw(NewListingExchange* exchange);

private:
    void onAdded(const QString& listingId);

    connection::ClientSession& m_session;
    std::deque<QPointer<NewListingExchange>> m_asked;
    QPointer<NewListingExchange> m_current;
    QStringList m_pending;
};

} // namespace hq::listings
