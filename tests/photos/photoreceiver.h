#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QTcpServer;

namespace hq::phototest {

// The server side of the photo connection: keeps every byte of each connection, in order. It can
// hang up once a connection has brought a given number of bytes.
class PhotoReceiver final : public QObject
{
    Q_OBJECT

public:
    explicit PhotoReceiver(QObject* parent = nullptr);

    quint16 port() const;
    const QList<QByteArray>& connections() const { return m_received; }
    int openConnections() const { return m_open; }
    void dropAfter(qint64 bytes) { m_dropAfter = bytes; }

private:
    QTcpServer* m_server;
    QList<QByteArray> m_received;
    qint64 m_dropAfter = -1;
    int m_open = 0;
};

} // namespace hq::phototest
