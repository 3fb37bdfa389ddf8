/*
 * Serves one plain-text document over HTTP/1.1 on the loopback address, for tests that fetch it.
 * Each accepted socket buffers its request in a dynamic property until the blank line ending the
 * headers, records the request path, and replies according to the mode: the document, a 404, or
 * nothing at all. Listening can be stopped and restarted on the same port.
 */
#include "documentserver.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace hq::testsupport {

namespace {

// Upper limit on headers that still lack their blank line; past it the connection is aborted.
constexpr qsizetype MaxRequestBytes = 64 * 1024;

QByteArray response(const QByteArray& status, const QByteArray& body)
{
    // Content-Length is the body's byte count, and Connection: close tells the client that the
    // reply ends when the connection closes.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

DocumentServer::DocumentServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_document(documentFor("1.1"))
{
    connect(m_server, &QTcpServer::newConnection, this, &DocumentServer::accept);
    // Port 0 lets the system choose a free port; if listening fails, m_port stays 0.
    if (m_server->listen(QHostAddress::LocalHost, 0)) {
        m_port = m_server->serverPort();
    }
}

DocumentServer::~DocumentServer() = default;

QString DocumentServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QByteArray DocumentServer::documentFor(const QByteArray& version)
{
    return "127.0.0.1!#!" + version;
}

void DocumentServer::stopListening()
{
    m_server->close();
}

bool DocumentServer::restartListening()
{
    // Listening again on the remembered port keeps hostAndPort() valid for clients; this fails if
    // the port was taken meanwhile.
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_port);
}

void DocumentServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Parenting each socket to the server deletes it with the server even if it never
        // disconnects.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void DocumentServer::readRequest(QTcpSocket* socket)
{
    // Once a reply has been given, further bytes are read and dropped.
    if (socket->property("hq_answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray request = socket->property("hq_request").toByteArray() + socket->readAll();
    if (!request.contains("\r\n\r\n")) {
        // Only a request still without its blank line is limited; a complete one of any size is
        // answered.
        if (request.size() > MaxRequestBytes) {
            socket->abort();
        } else {
            socket->setProperty("hq_request", request);
        }
        return;
    }
    socket->setProperty("hq_answered", true);
    // "GET /IntPro.txt HTTP/1.1"
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = line.size() >= 2 ? QString::fromLatin1(line.at(1)) : QString();
    m_requests << path;
    // Silent mode records the request but leaves the connection open with no reply.
    if (m_mode == Mode::Silent) {
        return;
    }
    if (m_mode == Mode::Answer && path == QLatin1String("/IntPro.txt")) {
        socket->write(response("200 OK", m_document));
    } else {
        socket->write(response("404 Not Found", "not found"));
    }
    // disconnectFromHost() closes only after the pending reply has been written.
    socket->disconnectFromHost();
}

} // namespace hq::testsupport
