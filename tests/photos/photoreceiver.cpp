/*
 * Listens on a loopback port picked by the system and gives each accepted connection a byte array
 * whose index is fixed when it is accepted. Incoming data is appended to that entry, and a
 * disconnect lowers the open count and schedules the socket for deletion.
 */
#include "photoreceiver.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace hq::phototest {

PhotoReceiver::PhotoReceiver(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            const qsizetype index = m_received.size();
            m_received.append(QByteArray());
            ++m_open;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                m_received[index] += socket->readAll();
                // m_dropAfter at -1 disables aborting; otherwise the socket is aborted as soon as
                // its total reaches the limit.
                if (m_dropAfter >= 0 && m_received[index].size() >= m_dropAfter) {
                    socket->abort();
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --m_open;
                socket->deleteLater();
            });
        }
    });
}

quint16 PhotoReceiver::port() const
{
    return m_server->serverPort();
}

} // namespace hq::phototest
