/*
 * Wraps one client socket: readChunk cuts incoming bytes into framed requests queued in an inbox,
 * and replies go out through sendFrames or are held while a request is handled. A login can be
 * held for a delay, with a single-shot timer waking the connection when it ends. The connection
 * keeps its own share of two service-wide totals, unsent reply bytes and bytes held for requests,
 * by adding the change of its share at each sync and taking the share back out in its destructor.
 * It also tracks the session, the join reservations and timers for silence, blocking and waiting
 * for the database.
 */
#include "clientconnection.h"

#include "listen.h"

#include <QTcpSocket>

#include <algorithm>

namespace hq::server {

using protocol::WireMessage;

namespace {

// Qt's own buffer holds no more than this, so a client that sends faster than it is answered meets
// the system's flow control.
constexpr qint64 SocketBuffer = qint64{64} * 1024;
// Bytes cut into requests at a time: the requests read and waiting stay few.
constexpr qint64 ReadChunk = qint64{4} * 1024;

// What a request waiting in the inbox costs, its fields' overhead included.
qint64 heldCost(const WireMessage& m)
{
    // Two fields of 3 and 5 characters cost 64 + (32 + 6) + (32 + 10) = 144 bytes.
    qint64 bytes = 64;
    for (const QString& field : m.all()) {
        bytes += 32 + field.size() * qint64(sizeof(QChar));
    }
    return bytes;
}

} // namespace

ClientConnection::ClientConnection(ConnectionId id, QTcpSocket* socket, qint64& unsentTotal, qint64& requestTotal,
                                   QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_socket(socket)
    , m_peer(clientAddress(socket->peerAddress()))
    , m_unsentTotal(unsentTotal)
    , m_requestTotal(requestTotal)
{
    // Parented to the connection, the socket is deleted along with it.
    socket->setParent(this);
    socket->setReadBufferSize(SocketBuffer);
    m_lastHeard.start();
    m_withoutSession.start();
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_holdTimer, &QTimer::timeout, this, &ClientConnection::holdEnded);
    // Anything sent resets the silence timer and clears the ping mark.
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        m_lastHeard.restart();
        m_pinged = false;
        Q_EMIT readable();
    });
    // Qt does not report bytes written from inside its own report, so the count is taken afresh.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        syncUnsent();
        Q_EMIT written();
    });
    // A connection that fails otherwise than by the client closing it was lost.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) {
            m_lost = true;
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, &ClientConnection::closed);
}

ClientConnection::~ClientConnection()
{
    // Taking its share back out keeps each total the sum over the connections still alive.
    m_unsentTotal -= m_unsent;
    m_requestTotal -= m_requestBytes;
}

void ClientConnection::syncRequestBytes()
{
    // For a share that falls from 100 to 40, the total drops by 60; a held login is counted as 64
    // bytes plus its name.
    qint64 now = m_reassembler.pendingBody().size() + m_inboxBytes;
    if (m_heldLogin) {
        now += 64 + m_heldLogin->name.size() * qint64(sizeof(QChar));
    }
    m_requestTotal += now - m_requestBytes;
    m_requestBytes = now;
}

void ClientConnection::syncUnsent()
{
    const qint64 now = m_socket->bytesToWrite();
    m_unsentTotal += now - m_unsent;
    m_unsent = now;
}

bool ClientConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void ClientConnection::sendFrames(const QByteArray& frames)
{
    // Frames for a closed socket, or none at all, are dropped.
    if (!isOpen() || frames.isEmpty()) {
        return;
    }
    if (m_holding) {
        m_held += frames;
        return;
    }
    m_socket->write(frames);
    syncUnsent();
}

void ClientConnection::close()
{
    // While replies are held, the close waits for releaseReplies, so held replies are not cut off.
    if (m_holding) {
        m_closeWhenReleased = true;
        return;
    }
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
    }
}

void ClientConnection::holdReplies()
{
    m_holding = true;
    // Each held request starts without the failed mark of the one before.
    m_requestFailed = false;
}

void ClientConnection::releaseReplies()
{
    m_holding = false;
    // The held frames go out before any deferred close, so they are written ahead of the
    // disconnect.
    sendFrames(std::exchange(m_held, {}));
    if (std::exchange(m_closeWhenReleased, false)) {
        close();
    }
}

void ClientConnection::discardReplies()
{
    m_holding = false;
    // Throwing the replies away cancels a deferred close as well.
    m_closeWhenReleased = false;
    m_held.clear();
}

void ClientConnection::waitForDatabase()
{
    // Only the first call starts the clock, so the wait is measured from the first time.
    if (!m_databaseWait.isValid()) {
        m_databaseWait.start();
    }
}

void ClientConnection::abortAsLost()
{
    m_lost = true;
    m_socket->abort();
}

bool ClientConnection::hasBytesWaiting() const
{
    return m_socket->bytesAvailable() > 0;
}

ClientConnection::ReadResult ClientConnection::readChunk(const RequestBounds& bounds)
{
    if (!hasBytesWaiting()) {
        return ReadResult::Nothing;
    }
    // At most 4 KiB is taken per call, leaving the rest in the socket's buffer.
    const QByteArray data = m_socket->read(ReadChunk);
    bool malformed = false;
    // A frame is split into fields only when no request a client sends could be larger.
    m_reassembler.feed(data, [&](QByteArrayView body) {
        // After a malformed frame, the later frames in the same chunk are ignored.
        if (malformed) {
            return;
        }
        auto split = splitRequest(body, bounds);
        if (std::holds_alternative<Refusal>(split)) {
            malformed = true;
            return;
        }
        m_inbox.push_back(std::get<WireMessage>(std::move(split)));
        m_inboxBytes += heldCost(m_inbox.back());
    });
    // Only the frame in progress counts: one that never ends would grow without bound.
    if (malformed || m_reassembler.pendingBody().size() > bounds.maxBytes) {
        return ReadResult::Oversized;
    }
    // Reached only when nothing went wrong; an oversized read returns before the share is synced.
    syncRequestBytes();
    return ReadResult::Read;
}

WireMessage ClientConnection::takeRequest()
{
    // Needs a non-empty inbox, as hasRequests reports.
    WireMessage m = std::move(m_inbox.front());
    m_inbox.pop_front();
    m_inboxBytes -= heldCost(m);
    syncRequestBytes();
    return m;
}

QList<WireMessage> ClientConnection::takeRequestsWhile(const std::function<bool(const WireMessage&)>& match,
                                                       qsizetype max)
{
    QList<WireMessage> run;
    // Stops at the first request that does not match or once max are taken.
    while (!m_inbox.empty() && run.size() < max && match(m_inbox.front())) {
        run.append(std::move(m_inbox.front()));
        m_inbox.pop_front();
        m_inboxBytes -= heldCost(run.back());
    }
    syncRequestBytes();
    return run;
}

void ClientConnection::discardRequests()
{
    m_inbox.clear();
    m_inboxBytes = 0;
    m_heldLogin.reset();
    m_holdTimer.stop();
    m_reassembler.reset();
    syncRequestBytes();
}

void ClientConnection::holdLogin(const HeldLogin& login, std::chrono::milliseconds wait)
{
    // The held login's cost is counted from here until takeHeldLogin or discardRequests.
    m_heldUntil.setRemainingTime(wait);
    m_heldLogin = login;
    syncRequestBytes();
}

bool ClientConnection::waitForHold()
{
    // An expired hold arms no timer.
    if (m_heldUntil.hasExpired()) {
        return false;
    }
    // Armed afresh whatever woke the connection, so that the answer comes when the hold ends.
    m_holdTimer.start(std::max<qint64>(1, m_heldUntil.remainingTime()));
    return true;
}

std::optional<HeldLogin> ClientConnection::takeHeldLogin()
{
    return std::exchange(m_heldLogin, std::nullopt);
}

void ClientConnection::markBlocked()
{
    // Only the first call starts the clock, so blockedFor measures from the first block.
    if (!m_blockedSince.isValid()) {
        m_blockedSince.start();
    }
}

void ClientConnection::startSession(qint64 memberId, const QString& username)
{
    m_memberId = memberId;
    m_username = username;
    // A new session starts with no reservations.
    m_reservations.clear();
    m_currentReservation = 0;
}

void ClientConnection::endSession()
{
    // The last list count is kept; only the refresh rows are cleared.
    m_memberId = 0;
    m_username.clear();
    m_refreshRows.clear();
    m_withoutSession.restart();
}

void ClientConnection::addReservation(qint64 memberId)
{
    m_reservations.insert(memberId);
}

void ClientConnection::dropReservation(qint64 memberId)
{
    m_reservations.remove(memberId);
    // Dropping the current reservation leaves none current.
    if (m_currentReservation == memberId) {
        m_currentReservation = 0;
    }
}

QSet<qint64> ClientConnection::takeReservations()
{
    m_currentReservation = 0;
    return std::exchange(m_reservations, {});
}

} // namespace hq::server
