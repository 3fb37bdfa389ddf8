/*
 * TestClient connects to the service's main port on localhost and queues each reply in m_inbox, in
 * arrival order, whenever the event loop delivers bytes; send, next, request and quiet all work on
 * that queue. sendPhoto opens its own connection for one photo upload, and makeBmp builds the
 * bitmap to upload.
 */
#include "testclient.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QTest>

using hq::protocol::WireMessage;
namespace testwire = hq::testsupport::testwire;

TestClient::TestClient(quint16 port, QObject* parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        // The reader returns the bodies completed by these bytes; each is decoded and split on the
        // broken bar into fields, code first.
        for (const QByteArray& body : m_reader.feed(m_socket.readAll())) {
            m_inbox << WireMessage(testwire::decode(body).split(u'\u00A6'));
        }
    });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
}

void TestClient::send(const QString& code, const QStringList& fields)
{
    // A code without fields still ends in its separator, as the client's constants do.
    m_socket.write(testwire::frame(testwire::body(code, fields.isEmpty() ? QStringList{QString()} : fields)));
}

void TestClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
}

std::optional<WireMessage> TestClient::next(int timeoutMs)
{
    // Waits only when nothing is queued; a reply that arrived earlier returns at once.
    if (m_inbox.isEmpty()) {
        (void)QTest::qWaitFor([this] { return !m_inbox.isEmpty(); }, timeoutMs);
    }
    if (m_inbox.isEmpty()) {
        return std::nullopt;
    }
    return m_inbox.takeFirst();
}

WireMessage TestClient::request(const QString& code, const QStringList& fields, int timeoutMs)
{
    send(code, fields);
    return next(timeoutMs).value_or(WireMessage{});
}

bool TestClient::quiet(int timeoutMs)
{
    // Always waits the full time, so any reply arriving in it is queued and makes the result
    // false.
    QTest::qWait(timeoutMs);
    return m_inbox.isEmpty();
}

bool TestClient::waitForDisconnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void TestClient::close()
{
    // flush pushes buffered bytes out before abort drops the connection at once.
    m_socket.flush();
    m_socket.abort();
}

bool sendPhoto(quint16 port, const QString& uploadId, int slot, const QString& name, const QByteArray& file, int chunk,
               bool withTrailer)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) {
        return false;
    }
    // Header fields are the upload ID, the slot and the file name, with a trailing separator.
    const QString header = QStringLiteral("OpenFile¦%1¦%2¦%3¦").arg(uploadId).arg(slot).arg(name);
    socket.write(testwire::encode(header));
    for (qsizetype at = 0; at < file.size(); at += chunk) {
        socket.write(file.mid(at, chunk));
        // Pauses a millisecond between pieces only when the file spans more than one, so each
        // piece is a separate write with the event loop run between them.
        if (chunk < file.size()) {
            QTest::qWait(1);
        }
    }
    if (withTrailer) {
        socket.write(testwire::encode(u"CloseFile¦"));
    }
    (void)QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, 5000);
    QTest::qWait(20);
    socket.disconnectFromHost();
    return true;
}

QByteArray makeBmp(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For x below width, x * 255 / width stays between 0 and 254, giving a gradient across
            // each axis.
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}
