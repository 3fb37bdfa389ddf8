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
    // The exchange is left: its answer, when it comes, names a listing to delete. Returns the place's
    // ticket (0 when it had none), for withdrawForgotten.
    quint64 forget(NewListingExchange* exchange);
    // A later answer shows that the forgotten place's add was refused: no answer will come to it, and
    // it goes, so that the next answer reaches whoever asked next.
    void withdrawForgotten(quint64 ticket);
    // No answer will come to the exchange's add request (the answer to a later request came first):
    // its place goes, so that the next answer reaches whoever asked next.
    void withdraw(NewListingExchange* exchange);

private:
    void onAdded(const QString& listingId);

    struct Place
    {
        QPointer<NewListingExchange> asker;
        quint64 ticket = 0;
        bool forgotten = false;
    };

    connection::ClientSession& m_session;
    std::deque<Place> m_asked;
    quint64 m_tickets = 0;
    QPointer<NewListingExchange> m_current;
    QStringList m_pending;
};

} // namespace hq::listings
