#pragma once

#include "listreader.h"
#include "protocol/wire.h"
#include "ratelimits.h"
#include "requests.h"
#include "sessions.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

class QTcpSocket;

namespace hq::server {

// A login held back for its delay: only what its answer needs is kept.
struct HeldLogin
{
    QString name;
    bool passwordRight = false;
};

// One client on the main port: its framing, its requests waiting their turn, the memory they and its
// unsent replies hold, and what its session is.
class ClientConnection final : public QObject
{
    Q_OBJECT

public:
    // The totals are the service's, over all connections; this one keeps its own share in them.
    ClientConnection(ConnectionId id, QTcpSocket* socket, qint64& unsentTotal, qint64& requestTotal,
                     QObject* parent = nullptr);
    ~ClientConnection() override;

    ConnectionId id() const { return m_id; }
    const QHostAddress& peer() const { return m_peer; }
    bool isOpen() const;

    // A reply as the protocol encodes it. Its fields never break the framing.
    template <typename Reply> void reply(const Reply& message) { sendFrames(replyFrame(protocol::encode(message))); }
    void sendFrames(const QByteArray& frames);
    // Closes as the client would have: its session ends with a logout. While replies are held, it
    // closes when they are let go, and not at all when they are thrown away.
    void close();
    // While a request is handled its replies are held, so that a request that met a failure of the
    // database or the disk goes unanswered: the client then connects again and tries once more,
    // instead of taking a failure for the service's no.
    void holdReplies();
    void releaseReplies();
    void discardReplies();
    // What the request needed could not be done (a file not written, say), though the database did not say so.
    void failRequest() { m_requestFailed = true; }
    bool requestFailed() const { return m_requestFailed; }
    // Closes it as lost (silence, replies never read, an error): its session may be taken up again.
    void abortAsLost();
    bool isLost() const { return m_lost; }

    // Replies written but not yet taken by the system, as last counted.
    qint64 unsent() const { return m_unsent; }
    void syncUnsent();
    // Bytes held for its requests not yet answered: the frame in progress, the requests read and
    // waiting, a held login.
    qint64 requestBytes() const { return m_requestBytes; }
    void syncRequestBytes();

    enum class ReadResult
    {
        Nothing,   // no bytes waiting
        Read,      // a chunk was read, and any requests it completed queued
        Oversized, // a request passed its bounds
    };
    // Reads a chunk of what the client sent and queues the requests it completes.
    ReadResult readChunk(const RequestBounds& bounds);
    bool hasBytesWaiting() const;

    // Requests read and waiting their turn; they are handled one at a time, in order.
    bool hasRequests() const { return !m_inbox.empty(); }
    const protocol::WireMessage& nextRequest() const { return m_inbox.front(); }
    protocol::WireMessage takeRequest();
    // The run of waiting requests that match, up to a count, taken from the front.
    QList<protocol::WireMessage> takeRequestsWhile(const std::function<bool(const protocol::WireMessage&)>& match,
                                                   qsizetype max);
    // Drops everything read and not answered: the connection is gone.
    void discardRequests();

    // A login that must wait: it and everything after it wait for the delay.
    void holdLogin(const HeldLogin& login, std::chrono::milliseconds wait);
    // While the hold lasts: arms the wake-up for its end and answers true.
    bool waitForHold();
    std::optional<HeldLogin> takeHeldLogin();
    bool hasHeldLogin() const { return m_heldLogin.has_value(); }

    // Its next request waits for the database to come back, since this started; a bounded time.
    void waitForDatabase();
    void stopWaitingForDatabase() { m_databaseWait.invalidate(); }
    bool isWaitingForDatabase() const { return m_databaseWait.isValid(); }
    qint64 waitedForDatabase() const { return m_databaseWait.elapsed(); }

    // Its unsent replies hold its requests back since this started.
    void markBlocked();
    void unblock() { m_blockedSince.invalidate(); }
    bool isBlocked() const { return m_blockedSince.isValid(); }
    qint64 blockedFor() const { return m_blockedSince.elapsed(); }

    // Not read while the requests of all connections pass their bound.
    bool inputWaiting() const { return m_inputWaiting; }
    void setInputWaiting(bool waiting) { m_inputWaiting = waiting; }
    // A run of list requests is being answered elsewhere; nothing after it is handled before.
    bool awaitingReader() const { return m_awaitingReader; }
    void setAwaitingReader(bool awaiting) { m_awaitingReader = awaiting; }
    // Keeps the handling of its requests from running inside itself.
    bool startPumping() { return !std::exchange(m_pumping, true); }
    void stopPumping() { m_pumping = false; }

    // Silence: milliseconds since the client last sent anything, and whether it was pinged since.
    qint64 silentFor() const { return m_lastHeard.elapsed(); }
    bool pinged() const { return m_pinged; }
    void markPinged() { m_pinged = true; }

    // The member logged in on it, 0 for none.
    qint64 memberId() const { return m_memberId; }
    const QString& username() const { return m_username; }
    void startSession(qint64 memberId, const QString& username);
    void endSession();
    // Milliseconds since it opened or its session ended.
    qint64 sessionlessFor() const { return m_withoutSession.elapsed(); }
    // What the list requests read with: the member, and what the last refresh left for the requests
    // after it (its rows and their count).
    ListSession listSession() const { return {m_memberId, m_lastListCount, m_refreshRows}; }
    void keepListSession(const ListSession& session)
    {
        m_lastListCount = session.lastListCount;
        m_refreshRows = session.rows;
    }

    // User names its join wizard reserved, while the wizard may still use them, and the one that the
    // wizard's bare chunk requests name.
    bool hasReservations() const { return !m_reservations.isEmpty(); }
    bool holdsReservation(qint64 memberId) const { return m_reservations.contains(memberId); }
    void addReservation(qint64 memberId);
    void dropReservation(qint64 memberId);
    QSet<qint64> takeReservations();
    qint64 currentReservation() const { return m_currentReservation; }
    void setCurrentReservation(qint64 memberId) { m_currentReservation = memberId; }

    ConnectionQuota& quota() { return m_quota; }

Q_SIGNALS:
    // The client sent something.
    void readable();
    // The system took some of its replies.
    void written();
    // The hold on a login is over.
    void holdEnded();
    void closed();

private:
    ConnectionId m_id;
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    protocol::Reassembler m_reassembler;
    qint64& m_unsentTotal;
    qint64 m_unsent = 0;
    qint64& m_requestTotal;
    qint64 m_requestBytes = 0;
    std::deque<protocol::WireMessage> m_inbox;
    qint64 m_inboxBytes = 0;
    std::optional<HeldLogin> m_heldLogin;
    QDeadlineTimer m_heldUntil{0};
    QTimer m_holdTimer;
    QElapsedTimer m_blockedSince;
    QElapsedTimer m_databaseWait;
    bool m_holding = false;
    bool m_closeWhenReleased = false;
    bool m_requestFailed = false;
    QByteArray m_held;
    QElapsedTimer m_lastHeard;
    QElapsedTimer m_withoutSession;
    bool m_pinged = false;
    bool m_lost = false;
    bool m_pumping = false;
    bool m_awaitingReader = false;
    bool m_inputWaiting = false;
    qint64 m_memberId = 0;
    QString m_username;
    int m_lastListCount = 0;
    QHash<qint64, ListRow> m_refreshRows;
    QSet<qint64> m_reservations;
    qint64 m_currentReservation = 0;
    ConnectionQuota m_quota;
};

} // namespace hq::server
