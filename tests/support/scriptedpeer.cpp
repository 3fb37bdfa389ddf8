/*
 * Acts as the service end of the main connection for tests. accept() puts each new socket in place
 * of the previous client and resets the frame reader. readClient() keeps the raw bytes, feeds the
 * reader, warns about malformed pieces and stores each decoded body. The send functions frame text
 * with testwire before writing, and the wait functions poll with the event loop running.
 */
#include "scriptedpeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace hq::testsupport {

ScriptedPeer::ScriptedPeer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedPeer::accept);
    // Port 0 gets a free port from the system; it is kept so restartListening() can reuse it.
    if (m_server->listen(QHostAddress::LocalHost, 0)) {
        m_port = m_server->serverPort();
    }
}

ScriptedPeer::~ScriptedPeer() = default;

bool ScriptedPeer::isListening() const
{
    return m_server->isListening();
}

bool ScriptedPeer::hasClient() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void ScriptedPeer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_client) {
            // Cutting the old socket's connections to this object means late readyRead signals
            // from it never reach readClient().
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = socket;
        ++m_connections;
        // Each connection is a fresh stream.
        m_reader.reset();
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &ScriptedPeer::readClient);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        Q_EMIT clientConnected();
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // signal.
        if (socket->bytesAvailable() > 0) {
            readClient();
        }
    }
}

void ScriptedPeer::readClient()
{
    if (!m_client) {
        return;
    }
    const QByteArray data = m_client->readAll();
    m_received += data;
    // The count before feeding marks where new malformed pieces start, so each is warned about
    // once.
    const qsizetype malformed = m_reader.malformed().size();
    const QList<QByteArray> bodies = m_reader.feed(data);
    for (qsizetype i = malformed; i < m_reader.malformed().size(); ++i) {
        qWarning("ScriptedPeer: not a frame: %s", m_reader.malformed().at(i).toHex(' ').constData());
    }
    for (const QByteArray& bytes : bodies) {
        const QString body = testwire::decode(bytes);
        m_bodies << body;
        Q_EMIT bodyReceived(body);
    }
}

QStringList ScriptedPeer::bodiesStartingWith(QStringView prefix) const
{
    QStringList out;
    for (const QString& body : m_bodies) {
        if (body.startsWith(prefix)) {
            out << body;
        }
    }
    return out;
}

bool ScriptedPeer::waitForBody(QStringView prefix, int timeoutMs)
{
    // count() looks at every body kept so far, so an old match satisfies it at once.
    return QTest::qWaitFor([&] { return count(prefix) > 0; }, timeoutMs);
}

bool ScriptedPeer::waitForClient(int timeoutMs)
{
    return QTest::qWaitFor([this] { return hasClient(); }, timeoutMs);
}

bool ScriptedPeer::waitForDisconnect(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !hasClient(); }, timeoutMs);
}

void ScriptedPeer::send(QStringView body)
{
    sendRaw(testwire::frame(body));
}

void ScriptedPeer::sendSplit(QStringView body, const QList<qsizetype>& cuts)
{
    const QByteArray frame = testwire::frame(body);
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        // Clamping keeps the pieces in order and inside the frame: with a 10-byte frame and cuts
        // {4, 2, 20}, the pieces are bytes 0-4, an empty piece, bytes 4-10, and an empty tail.
        const qsizetype to = std::clamp(cut, from, frame.size());
        pieces << frame.mid(from, to - from);
        from = to;
    }
    pieces << frame.mid(from);
    sendPieces(pieces);
}

void ScriptedPeer::sendRaw(const QByteArray& bytes)
{
    if (!m_client) {
        qWarning("ScriptedPeer: no client to send to");
        return;
    }
    m_client->write(bytes);
    // flush() hands the bytes to the socket now rather than at the next event loop pass.
    m_client->flush();
}

void ScriptedPeer::sendPieces(const QList<QByteArray>& pieces, int gapMs)
{
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // The pause comes only between pieces, never before the first.
            QTest::qWait(gapMs);
        }
        sendRaw(pieces.at(i));
    }
}

void ScriptedPeer::dropClient()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        // Clearing the pointer makes hasClient() false and sendRaw() refuse until a new client
        // connects.
        m_client = nullptr;
    }
}

void ScriptedPeer::stopListening()
{
    m_server->close();
    dropClient();
}

bool ScriptedPeer::restartListening()
{
    if (m_server->isListening()) {
        return true;
    }
    // Reusing the port keeps the endpoints already given to the client valid; this fails if
    // another process took it.
    return m_server->listen(QHostAddress::LocalHost, m_port);
}

connection::Endpoints scriptedEndpoints(const QString& webHost, quint16 mainPort)
{
    // Only the web host and main port are set; other endpoint fields keep their defaults.
    connection::Endpoints out;
    out.webHost = webHost;
    out.mainPort = mainPort;
    return out;
}

} // namespace hq::testsupport
