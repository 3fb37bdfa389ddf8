#include "clientconnection.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/socket.h>

using namespace hq::server;

// One main connection on its own over loopback: requests cut from the stream and bounded before
// they are split, and the memory that its requests and unsent replies hold, counted into the
// service's totals and given back.
class TestClientConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void requestsAreQueuedInOrderAndTheirBytesCounted();
    void oversizedRequestsAreRefusedBeforeTheyAreSplit_data();
    void oversizedRequestsAreRefusedBeforeTheyAreSplit();
    void unsentRepliesAreCountedUntilTheSystemTakesThem();
    void aConnectionGoneWithRepliesUnsentGivesThemBack();
    void aConnectionClosedByItsClientIsNotLost();
    void aConnectionDroppedByTheServiceIsLost();

private:
    // The frames a client sends, written by hand: "!<!" body "!>!" "!#!", fields after a 0xA6.
    static QByteArray frame(const QByteArray& body) { return "!<!" + body + "!>!!#!"; }
    void readAll(const RequestBounds& bounds, ClientConnection::ReadResult* last = nullptr);

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    std::unique_ptr<ClientConnection> m_conn;
    qint64 m_unsentTotal = 0;
    qint64 m_requestTotal = 0;
};

void TestClientConnection::init()
{
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    QTRY_VERIFY(m_server.hasPendingConnections());
    m_conn = std::make_unique<ClientConnection>(7, m_server.nextPendingConnection(), m_unsentTotal, m_requestTotal);
    QTRY_COMPARE(m_client->state(), QAbstractSocket::ConnectedState);
}

void TestClientConnection::cleanup()
{
    m_conn.reset();
    // Whatever it held is given back.
    QCOMPARE(m_unsentTotal, 0);
    QCOMPARE(m_requestTotal, 0);
    m_client.reset();
    m_server.close();
}

void TestClientConnection::readAll(const RequestBounds& bounds, ClientConnection::ReadResult* last)
{
    ClientConnection::ReadResult result = ClientConnection::ReadResult::Read;
    while (result == ClientConnection::ReadResult::Read) {
        result = m_conn->readChunk(bounds);
    }
    if (last) {
        *last = result;
    }
}

void TestClientConnection::requestsAreQueuedInOrderAndTheirBytesCounted()
{
    QCOMPARE(m_conn->id(), ConnectionId(7));
    QCOMPARE(m_conn->peer(), QHostAddress(QHostAddress::LocalHost));
    // A long request and two short ones, the last only half sent.
    const QByteArray memo(20000, 'm');
    m_client->write(frame("NL_EDITLISTING-1\xA6"
                          "12\xA6" +
                          memo) +
                    frame("PING") +
                    frame("LOGIN\xA6"
                          "ann\xA6pw") +
                    "!<!LOGOUT\xA6");
    QTRY_VERIFY(m_conn->hasBytesWaiting());
    QTRY_COMPARE_WITH_TIMEOUT(
        [this] {
            readAll(RequestBounds{64 * 1024, 64});
            return m_conn->hasBytesWaiting() ? -1 : int(m_conn->requestBytes() > 0);
        }(),
        1, 5000);
    QCOMPARE(m_requestTotal, m_conn->requestBytes());
    // The frame in progress counts too.
    QVERIFY(m_conn->requestBytes() > qint64(memo.size()) * 2);

    const auto first = m_conn->takeRequest();
    QCOMPARE(first.code(), QStringLiteral("NL_EDITLISTING-1"));
    QCOMPARE(first.field(2).size(), memo.size());
    QVERIFY(m_conn->requestBytes() < qint64(memo.size()));
    QCOMPARE(m_requestTotal, m_conn->requestBytes());
    const auto run = m_conn->takeRequestsWhile([](const auto& m) { return m.code() == QStringLiteral("PING"); }, 5);
    QCOMPARE(run.size(), 1);
    const auto login = m_conn->takeRequest();
    QCOMPARE(login.all(), (QStringList{QStringLiteral("LOGIN"), QStringLiteral("ann"), QStringLiteral("pw")}));
    QVERIFY(!m_conn->hasRequests());
    // Only the half-sent frame is left, and the connection going drops it.
    QVERIFY(m_conn->requestBytes() > 0);
    m_conn->discardRequests();
    QCOMPARE(m_conn->requestBytes(), 0);
    QCOMPARE(m_requestTotal, 0);
}

void TestClientConnection::oversizedRequestsAreRefusedBeforeTheyAreSplit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    const QByteArray nineFields = "CODE" + QByteArray(9, '\xA6');
    QTest::newRow("at the size bound") << frame(QByteArray(1000, 'a')) << false;
    QTest::newRow("past the size bound") << frame(QByteArray(1001, 'a')) << true;
    QTest::newRow("a frame in progress past it") << "!<!" + QByteArray(1001, 'a') << true;
    QTest::newRow("fields under the bound") << frame(nineFields) << false;
    QTest::newRow("fields at the bound") << frame(nineFields + '\xA6') << true;
    QTest::newRow("stray bytes between frames") << QByteArray(5000, 'x') << false;
}

void TestClientConnection::oversizedRequestsAreRefusedBeforeTheyAreSplit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    // A request after them shows that everything before it was read; after a frame left open, its
    // start marker would begin a new frame.
    const bool open = bytes.startsWith("!<!") && !bytes.endsWith("!#!");
    m_client->write(open ? bytes : bytes + frame("END"));
    bool oversized = false;
    QStringList codes;
    QTRY_VERIFY([&] {
        ClientConnection::ReadResult last = ClientConnection::ReadResult::Nothing;
        readAll(RequestBounds{1000, 10}, &last);
        oversized = oversized || last == ClientConnection::ReadResult::Oversized;
        while (m_conn->hasRequests()) {
            codes << m_conn->takeRequest().code();
        }
        return oversized || codes.contains(QStringLiteral("END"));
    }());
    QCOMPARE(oversized, refused);
    if (!refused) {
        QCOMPARE(codes.size(), bytes.startsWith("!<!") ? 2 : 1);
    }
    m_conn->discardRequests();
}

void TestClientConnection::unsentRepliesAreCountedUntilTheSystemTakesThem()
{
    // More than the system takes while the client reads nothing.
    const QString big(4 * 1024 * 1024, QLatin1Char('r'));
    m_conn->reply(hq::protocol::TermsOfUse{big});
    QVERIFY(m_conn->unsent() > 0);
    // A short reply after it waits behind it, though the system would take it at once: the client
    // reads some, straight from its socket, so that the system has room again.
    QByteArray got;
    char chunk[64 * 1024];
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(int(m_client->socketDescriptor()), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            got.append(chunk, n);
        }
    }
    QVERIFY(!got.isEmpty());
    m_conn->reply(hq::protocol::TermsOfUse{QStringLiteral("last")});
    QCOMPARE(m_unsentTotal, m_conn->unsent());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            got += m_client->readAll();
            return m_conn->unsent() == 0;
        }(),
        20000);
    QCOMPARE(m_unsentTotal, 0);
    QTRY_VERIFY([&] {
        got += m_client->readAll();
        return got.endsWith("last!>!!#!");
    }());
    QVERIFY(got.startsWith("!<!NM_TERMSOFUSE\xA6rrr"));
    QCOMPARE(got.size(), big.size() + 2 * qsizetype(sizeof("!<!NM_TERMSOFUSE\xA6!>!!#!") - 1) + 4);
}

void TestClientConnection::aConnectionGoneWithRepliesUnsentGivesThemBack()
{
    // More than the system takes at once: a reply it takes whole is never counted.
    m_conn->reply(hq::protocol::TermsOfUse{QString(4 * 1024 * 1024, QLatin1Char('r'))});
    QVERIFY(m_unsentTotal > 0);
    m_conn.reset();
    QCOMPARE(m_unsentTotal, 0);
}

void TestClientConnection::aConnectionClosedByItsClientIsNotLost()
{
    QSignalSpy closed(m_conn.get(), &ClientConnection::closed);
    m_client->disconnectFromHost();
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(!m_conn->isLost());
}

void TestClientConnection::aConnectionDroppedByTheServiceIsLost()
{
    QSignalSpy closed(m_conn.get(), &ClientConnection::closed);
    m_conn->abortAsLost();
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(m_conn->isLost());
    QVERIFY(!m_conn->isOpen());
    QTRY_COMPARE(m_client->state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(TestClientConnection)
#include "tst_clientconnection.moc"
