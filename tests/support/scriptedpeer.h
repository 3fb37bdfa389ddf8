#pragma once

#include "connection/session.h"
#include "support/testwire.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace hq::testsupport {

// The server side of the main connection, scripted by a test: listens on 127.0.0.1 on a free port,
// records every frame body the client sends (decoded, in order) and sends whatever the test asks.
// One client at a time: a new connection replaces the previous one, as a reconnection does.
// It reads and writes frames with the test side's own codec, never with the client's.
class ScriptedPeer : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedPeer(QObject* parent = nullptr);
    ~ScriptedPeer() override;

    quint16 port() const { return m_port; }
    bool isListening() const;
    bool hasClient() const;
    int connectionCount() const { return m_connections; }

    // Every body received so far, over all connections.
    const QStringList& bodies() const { return m_bodies; }
    // Bodies that start with prefix, in order.
    QStringList bodiesStartingWith(QStringView prefix) const;
    qsizetype count(QStringView prefix) const { return bodiesStartingWith(prefix).size(); }
    void clearBodies() { m_bodies.clear(); }
    // Every byte received so far, over all connections, exactly as it came.
    const QByteArray& receivedBytes() const { return m_received; }
    void clearReceivedBytes() { m_received.clear(); }
    // Pieces up to a "!#!" that were not a whole frame: a client that frames wrongly.
    const QList<QByteArray>& malformedFrames() const { return m_reader.malformed(); }

    // These wait, processing events, and return false on timeout. waitForBody is satisfied by any
    // body received so far: clearBodies() first to wait for a new one.
    bool waitForBody(QStringView prefix, int timeoutMs = 5000);
    bool waitForClient(int timeoutMs = 5000);
    bool waitForDisconnect(int timeoutMs = 5000);

    // One frame, written at once.
    void send(QStringView body);
    // One frame written in pieces, cut at the given byte offsets of the framed bytes.
    void sendSplit(QStringView body, const QList<qsizetype>& cuts);
    // Bytes as they are, e.g. broken frames.
    void sendRaw(const QByteArray& bytes);
    // Writes each piece on its own, letting the event loop run gapMs between them so that they
    // usually arrive separately. Nothing may depend on it: TCP can still join them.
    void sendPieces(const QList<QByteArray>& pieces, int gapMs = 20);

    // Closes the client's connection at once.
    void dropClient();
    // The server goes away (listening stops, the client is dropped) and comes back on the same port.
    void stopListening();
    bool restartListening();

Q_SIGNALS:
    void clientConnected();
    void bodyReceived(const QString& body);

private:
    void accept();
    void readClient();

    QTcpServer* m_server;
    QPointer<QTcpSocket> m_client;
    testwire::FrameReader m_reader;
    QByteArray m_received;
    QStringList m_bodies;
    quint16 m_port = 0;
    int m_connections = 0;
};

// Where a client finds a scripted server and web host on this machine.
connection::Endpoints scriptedEndpoints(const QString& webHost, quint16 mainPort);

} // namespace hq::testsupport
