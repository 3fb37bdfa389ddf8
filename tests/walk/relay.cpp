/*
 * Passes each client connection taken on a loopback port through a new socket to the service:
 * client bytes go up unchanged, and service bytes are cut into frames ending in the frame-end
 * marker. Each frame and each close of the service side becomes an Event that queue() sends and
 * announces at once while passing through, or keeps in m_held until releaseNext, releaseClose or
 * setHolding(false). Pairs live in m_pairs and are freed when their client disconnects or the
 * relay is destroyed.
 */
#include "relay.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

#include <sys/ioctl.h>

namespace hq::walk {

namespace {

// The wire as the service writes it: "!<!" body "!>!" "!#!", the code up to the first broken bar
// (0xA6 in Windows-1252).
const QByteArray FrameEnd = QByteArrayLiteral("!#!");
const QByteArray BodyStart = QByteArrayLiteral("!<!");
const QByteArray BodyEnd = QByteArrayLiteral("!>!");
constexpr char Separator = char(0xA6);
const QString KeepAlive = QStringLiteral("PING:");

// Example: "PING:!>!!#!" has no separator, so the code ends at "!>!" and is "PING:", the
// keep-alive; a frame with neither mark gives its whole body as the code.
QString codeOf(const QByteArray& frame)
{
    QByteArray body = frame.startsWith(BodyStart) ? frame.mid(BodyStart.size()) : frame;
    qsizetype end = body.indexOf(Separator);
    const qsizetype marker = body.indexOf(BodyEnd);
    if (end < 0 || (marker >= 0 && marker < end)) {
        end = marker;
    }
    return QString::fromLatin1(end < 0 ? body : body.left(end));
}

} // namespace

Relay::Relay(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &Relay::accept);
}

Relay::~Relay()
{
    // Signals are cut off first so the handlers, which free pairs, cannot run while these sockets
    // are deleted.
    for (Pair* pair : std::as_const(m_pairs)) {
        for (QTcpSocket* socket : {pair->client.data(), pair->upstream.data()}) {
            if (socket) {
                socket->disconnect(this);
            }
        }
        delete pair->client;
        delete pair->upstream;
        delete pair;
    }
}

bool Relay::listen(quint16 port, quint16 upstreamPort)
{
    m_upstreamPort = upstreamPort;
    m_port = port;
    m_serviceUp = true;
    return updateListening();
}

void Relay::stopListening()
{
    m_serviceUp = false;
    updateListening();
}

bool Relay::updateListening()
{
    const bool wanted = m_serviceUp;
    if (!wanted) {
        m_server.close();
        return true;
    }
    if (m_server.isListening()) {
        return true;
    }
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        return false;
    }
    // With port 0 the system picks a port; the bound one is kept so port() reports it.
    m_port = m_server.serverPort();
    return true;
}

void Relay::setHolding(bool holding)
{
    m_holding = holding;
    // Turning holding off releases the whole backlog in order before new events pass through.
    while (!m_holding && !m_held.empty()) {
        releaseNext();
    }
    updateListening();
}

QString Relay::nextHeld() const
{
    return m_held.empty() ? QString() : m_held.front().code;
}

void Relay::releaseNext()
{
    if (m_held.empty()) {
        return;
    }
    const Event event = m_held.front();
    m_held.pop_front();
    send(event, false);
}

bool Relay::releaseClose()
{
    const auto close = std::find_if(m_held.begin(), m_held.end(), [](const Event& e) { return e.code == Close; });
    if (close == m_held.end()) {
        return false;
    }
    // What the client never got before its connection went is lost with it.
    const QPointer<QTcpSocket> client = close->client;
    const Event event = *close;
    // Example: held [A1, B1, A2, closeA, A3] becomes [B1, A3]; A1 and A2 are dropped, the close is
    // sent, and events after it or of other clients keep their order.
    m_held.erase(std::remove_if(m_held.begin(), close + 1, [&client](const Event& e) { return e.client == client; }),
                 close + 1);
    send(event, false);
    return true;
}

bool Relay::settled(const QTcpSocket* clientSocket) const
{
    // Any client with bytes still unwritten means something is on its way.
    for (const Pair* pair : m_pairs) {
        if (pair->client && pair->client->bytesToWrite() > 0) {
            return false;
        }
    }
    if (!clientSocket || clientSocket->socketDescriptor() < 0) {
        return true;
    }
    if (clientSocket->bytesAvailable() > 0) {
        return false;
    }
    int waiting = 0;
    // FIONREAD gives bytes the kernel holds that Qt has not read yet; if the ioctl fails the
    // socket counts as settled.
    return ::ioctl(int(clientSocket->socketDescriptor()), FIONREAD, &waiting) != 0 || waiting == 0;
}

void Relay::accept()
{
    // Takes every connection that is waiting, not just the first.
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        ++m_opened;
        // Each connection is counted, but Open is announced only while passing through.
        if (!m_holding) {
            Q_EMIT delivered(QString(Open));
        }
        auto* pair = new Pair;
        pair->client = client;
        auto* upstream = new QTcpSocket(this);
        pair->upstream = upstream;
        m_pairs << pair;
        connect(client, &QTcpSocket::readyRead, this, [pair] {
            if (pair->upstream) {
                // Client bytes go up unframed and are dropped once the service side is gone.
                pair->upstream->write(pair->client->readAll());
            }
        });
        connect(client, &QTcpSocket::disconnected, this, [this, pair] {
            // What the client can no longer take is dropped with the connection.
            std::erase_if(m_held, [pair](const Event& e) { return e.client == pair->client; });
            m_pairs.removeOne(pair);
            if (pair->upstream) {
                pair->upstream->abort();
                pair->upstream->deleteLater();
            }
            pair->client->deleteLater();
            delete pair;
        });
        connect(upstream, &QTcpSocket::readyRead, this, [this, pair] { readUpstream(pair, false); });
        connect(upstream, &QTcpSocket::disconnected, this, [this, pair] { readUpstream(pair, true); });
        // An error with no connection standing, such as a refused connect, is handled as the
        // service closing, so the client's connection is closed too.
        connect(upstream, &QTcpSocket::errorOccurred, this, [this, pair](QAbstractSocket::SocketError) {
            if (pair->upstream && pair->upstream->state() != QAbstractSocket::ConnectedState) {
                readUpstream(pair, true);
            }
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }
    updateListening();
}

void Relay::readUpstream(Pair* pair, bool closing)
{
    // Stops a second close for a pair whose service side has already closed, and any read for a
    // pair already freed.
    if (!m_pairs.contains(pair) || !pair->upstream) {
        return;
    }
    pair->pending += pair->upstream->readAll();
    qsizetype end;
    while ((end = pair->pending.indexOf(FrameEnd)) >= 0) {
        const QByteArray frame = pair->pending.left(end + FrameEnd.size());
        pair->pending.remove(0, frame.size());
        queue({pair->client, codeOf(frame), frame});
    }
    if (closing) {
        QTcpSocket* upstream = pair->upstream;
        pair->upstream = nullptr;
        upstream->deleteLater();
        // A frame left unfinished is sent along with the close.
        queue({pair->client, QString(Close), std::exchange(pair->pending, {})});
    }
}

void Relay::queue(Event event)
{
    // The keep-alive always passes straight through and is never announced.
    if (event.code == KeepAlive || !m_holding) {
        send(event, event.code != KeepAlive);
        return;
    }
    m_held.push_back(std::move(event));
}

void Relay::send(const Event& event, bool tell)
{
    // Events for a client that has gone are dropped.
    if (!event.client) {
        return;
    }
    if (!event.bytes.isEmpty()) {
        event.client->write(event.bytes);
    }
    if (event.code == Close) {
        // Closed as the service closed it: what was written still arrives first.
        event.client->disconnectFromHost();
    }
    if (tell) {
        Q_EMIT delivered(event.code);
    }
}

} // namespace hq::walk
