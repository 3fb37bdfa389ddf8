/*
 * Builds a logged-in listings client against three local endpoints: a scripted peer on the main
 * port that records each body the client sends and sends back what a test scripts, a raw TCP
 * server on the photo port that keeps each accepted socket and the bytes it carries, and a
 * document server as the web host. setUp must run before any other call. It connects, names the
 * member, opens and loads the main window, serves its first refresh with an empty list and drains
 * the requests so far, so each test starts with nothing pending. Tests then pair send() with
 * sent() to script a conversation.
 */
#include "listingfixture.h"

#include <QHostAddress>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace hq::test {

void ListingFixture::setUp()
{
    peer = std::make_unique<testsupport::ScriptedPeer>();
    QVERIFY(peer->isListening());
    photoReceiver = std::make_unique<QTcpServer>();
    QVERIFY(photoReceiver->listen(QHostAddress(QHostAddress::LocalHost), 0));
    // Accepted sockets are children of the receiver, so resetting the receiver deletes them and
    // their QPointers become null; each socket appends what it reads to one shared buffer.
    QObject::connect(photoReceiver.get(), &QTcpServer::newConnection, photoReceiver.get(), [this] {
        while (QTcpSocket* client = photoReceiver->nextPendingConnection()) {
            photoClients << client;
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] { received += client->readAll(); });
        }
    });
    documents = std::make_unique<testsupport::DocumentServer>();
    connection::Endpoints endpoints;
    endpoints.webHost = documents->hostAndPort();
    endpoints.mainPort = peer->port();
    endpoints.photoPort = photoReceiver->serverPort();
    session = std::make_unique<connection::ClientSession>(endpoints);
    prompts = std::make_unique<RecordingPrompts>();
    // The main socket connects before the window exists, and the peer must have accepted it, so
    // the window's first command reaches a waiting peer.
    session->mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer->port());
    QVERIFY(session->mainSocket()->waitForConnected(5000));
    QVERIFY(peer->waitForClient());
    session->setServerAddress(QStringLiteral("127.0.0.1"));
    session->setCurrentMember({.username = QStringLiteral("alice"),
                               .firstName = QStringLiteral("Alice"),
                               .country = QStringLiteral("Canada"),
                               .provState = QStringLiteral("Ontario"),
                               .cityTown = QStringLiteral("Ottawa")});

    added = std::make_unique<listings::AddedListings>(*session);
    services.addedListings = added.get();
    mainWindow = new listings::MainWindow(*session, *prompts, services);
    mainWindow->openListingWindows();
    mainWindow->load();
    // Loading writes a PING first; waiting for it means the refresh request is under way before
    // the empty list is served.
    QVERIFY(peer->waitForBody(QStringLiteral("PING¦")));
    serveEmptyList();
    // Drops every body sent during setup.
    sent();
}

void ListingFixture::tearDown()
{
    // The window is deleted before the session it was built on.
    delete mainWindow;
    added.reset();
    session.reset();
    peer.reset();
    documents.reset();
    photoReceiver.reset();
    photoClients.clear();
    received.clear();
    prompts.reset();
}

QByteArray ListingFixture::photoBytes() const
{
    return received;
}

bool ListingFixture::photoClientOpen() const
{
    // Null entries are sockets already deleted with the receiver; any socket still connected
    // counts.
    for (const QPointer<QTcpSocket>& client : photoClients) {
        if (client && client->state() == QAbstractSocket::ConnectedState) {
            return true;
        }
    }
    return false;
}

void ListingFixture::send(const QStringList& parts)
{
    peer->send(body(parts));
}

QStringList ListingFixture::sent()
{
    // A body no client sends, so that nothing can be taken for it.
    static int marks = 0;
    // The counter is shared by all calls, so each marker is unique and one left over from an
    // earlier call cannot end a later wait.
    const QString mark = QStringLiteral("TEST_MARK¦%1").arg(++marks);
    session->sendCommand(mark);
    // The marker goes out last on the same connection, so its arrival means every earlier body has
    // arrived.
    const bool arrived = QTest::qWaitFor([&] { return peer->bodies().contains(mark); }, 5000);
    QStringList bodies = peer->bodies();
    peer->clearBodies();
    // On timeout, the single entry returned makes any comparison with expected bodies fail with a
    // readable value.
    if (!arrived) {
        return {QStringLiteral("(the marker never arrived)")};
    }
    bodies.removeOne(mark);
    if (qEnvironmentVariableIsSet("HQ_SHOW_SENT")) {
        qInfo() << bodies;
    }
    return bodies;
}

bool ListingFixture::waitFor(const QString& prefix, int timeoutMs)
{
    return QTest::qWaitFor([&] { return peer->count(prefix) > 0; }, timeoutMs);
}

void ListingFixture::serveEmptyList()
{
    send({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("0")});
    send({QStringLiteral("MAIN_LISTREFRESHDONE"), QStringLiteral("0")});
    QTRY_VERIFY(child<QPushButton>(mainWindow, QStringLiteral("cmdAdd"))->isEnabled());
}

} // namespace hq::test
