#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {

// The answers to the add requests come in the order the requests went, and outlive whoever asked:
// one gone before its answer came leaves an empty place, and the listing that answer names is
// deleted, since nothing else will ever know its id. One per session, shared by the new listing
// wizard and the import's outbox.
class AddedListings final : public QObject
{
public:
    using Receiver = std::function<void(const QString& listingId)>;

    static AddedListings& of(connection::ClientSession& session);

    // Who takes an answer that no request waits for (the wizard that is open).
    void setFallback(QObject* owner, Receiver receive);
    // The next answer not yet claimed goes to asker.
    void expect(QObject* asker, Receiver receive);
    // The asker is done with its requests: their answers, when they come, name listings to delete.
    void forget(const QObject* asker);
    // No answer will come to the asker's requests (a later request's answer came first): they leave.
    void withdraw(const QObject* asker);
    // Sent once the connection is back, when whoever asked is gone.
    void sendWhenBack(const QString& body);

private:
    explicit AddedListings(connection::ClientSession& session);
    void onAdded(const QString& listingId);

    struct Asker
    {
        QPointer<QObject> owner;
        Receiver receive;
    };
    connection::ClientSession& m_session;
    std::deque<Asker> m_asked;
    Asker m_fallback;
    QStringList m_pending;
};

} // namespace hq::listings
