#pragma once

#include "protocol/wire.h"
#include "support/testwire.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>

#include <optional>

// A scripted client of the main port: frames requests with the test side's own codec, never the
// client's wire layer, and collects the replies in order. Every wait runs the event loop, since the
// service lives on the same thread.
class TestClient final : public QObject
{
    Q_OBJECT

public:
    explicit TestClient(quint16 port, QObject* parent = nullptr);

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // The code without its separator; the fields follow the client's form ("CODE¦a¦b").
    void send(const QString& code, const QStringList& fields = {});
    void sendRaw(const QByteArray& bytes);
    // The next reply, or nothing when none comes within the time.
    std::optional<hq::protocol::WireMessage> next(int timeoutMs = 5000);
    // Sends and returns the next reply (its code is empty when none came).
    hq::protocol::WireMessage request(const QString& code, const QStringList& fields = {}, int timeoutMs = 5000);
    // True when nothing arrives within the time.
    bool quiet(int timeoutMs = 300);
    bool waitForDisconnected(int timeoutMs = 5000);
    void close();

    QTcpSocket& socket() { return m_socket; }
    qsizetype pending() const { return m_inbox.size(); }

private:
    QTcpSocket m_socket;
    hq::testsupport::testwire::FrameReader m_reader;
    QList<hq::protocol::WireMessage> m_inbox;
};

// The photo port: header, the file, trailer, as the client sends them (optionally in small pieces).
bool sendPhoto(quint16 port, const QString& uploadId, int slot, const QString& name, const QByteArray& file,
               int chunk = 1024, bool withTrailer = true);
// A real bitmap, as the client prepares it.
QByteArray makeBmp(int width, int height);
