/*
 * Tests ClientSession against a ScriptedPeer on the local host. It covers the exact bytes
 * sendCommand writes, commands sent before the socket connects, web and listing URL building, and
 * the change signals for member and server address. Sockets are connected by hand through
 * mainSocket(). The connection completes in the event loop, so the tests poll with the QTRY macros
 * until the session reports that it is connected.
 */
#include <support/scriptedpeer.h>

#include <connection/session.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace hq::connection;
using namespace hq::protocol;
using hq::testsupport::ScriptedPeer;
using namespace Qt::StringLiterals;

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendCommandWritesTheExactFrame();
    void sendCommandWhileConnectingDropsTheRequest();
    void webUrl();
    void listingUrlStaysInTheListingsFolder_data();
    void listingUrlStaysInTheListingsFolder();
    void memberAndAddressSayWhenTheyChange();
};

void TestSession::sendCommandWritesTheExactFrame()
{
    ScriptedPeer peer;
    // Endpoints{} gives no address; the test connects the socket straight to the peer's port
    // instead.
    ClientSession session(Endpoints{});
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(peer.waitForClient());
    QTRY_VERIFY(session.isConnected());

    // Fields are appended to the command joined by ¦. Each frame is the body between !<! and !>!,
    // followed by !#!, so the empty third field leaves the body ending in ¦.
    session.sendCommand(u"LOGIN\u00A6"_s, {u"zo\u00EB"_s, u"\u20AC5 \u2013 \u201Cok\u201D"_s, QString()});
    session.sendCommand(u"PING\u00A6"_s);
    // Written out byte by byte: "¦" is 0xA6, and the code page's own letters keep their single bytes.
    const QByteArray expected = QByteArrayLiteral("!<!LOGIN\xA6zo\xEB\xA6\x80"
                                                  "5 \x96 \x93ok\x94\xA6!>!!#!"
                                                  "!<!PING\xA6!>!!#!");
    // Waiting for the full length first makes the compare see both frames, not a partial read.
    QTRY_COMPARE(peer.receivedBytes().size(), expected.size());
    QCOMPARE(peer.receivedBytes(), expected);
}

void TestSession::sendCommandWhileConnectingDropsTheRequest()
{
    ScriptedPeer peer;
    ClientSession session(Endpoints{});
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    // Straight after connectToHost the socket is still connecting, which is the state under test.
    QCOMPARE(session.mainSocket()->state(), QAbstractSocket::ConnectingState);

    session.sendCommand(u"MAIN_DELETELISTING\u00A6"_s, {u"17"_s});
    session.sendCommand(u"LOGOUT\u00A6alice"_s);
    // A bytesToWrite of 0 shows that neither command reached the socket's buffer.
    QCOMPARE(session.mainSocket()->bytesToWrite(), 0);

    // Requests are dropped, not held for later: once connected, the first frame to arrive is the marker.
    QTRY_VERIFY(session.isConnected());
    session.sendCommand(u"PING\u00A6"_s);
    QVERIFY(peer.waitForBody(u"PING"));
    // bodies() holds only the PING body, so neither earlier command was sent once the connection
    // came up.
    QCOMPARE(peer.bodies(), QStringList{u"PING\u00A6"_s});
}

void TestSession::webUrl()
{
    const ClientSession session(Endpoints{u"127.0.0.1:8420"_s});
    QCOMPARE(session.webUrl(u"/IntPro.txt"_s).toString(), u"http://127.0.0.1:8420/IntPro.txt"_s);
    QCOMPARE(session.webUrl(u"/postalisting.htm"_s).toString(), u"http://127.0.0.1:8420/postalisting.htm"_s);
    QCOMPARE(session.listingUrl(u"1234"_s, false).toString(), u"http://127.0.0.1:8420/listings/1234.htm"_s);
    QCOMPARE(session.listingUrl(u"1234"_s, true).toString(), u"http://127.0.0.1:8420/listings/1234-printable.htm"_s);
}

void TestSession::listingUrlStaysInTheListingsFolder_data()
{
    QTest::addColumn<QString>("id");
    // Each id tries to leave the single segment, using parent steps, separators, host or scheme
    // prefixes, query and fragment marks, user info, pre-encoded slashes, or characters that need
    // encoding.
    QTest::newRow("parent folder") << u"../../admin"_s;
    QTest::newRow("dots only") << u".."_s;
    QTest::newRow("backslashes") << u"..\\..\\x"_s;
    QTest::newRow("other host") << u"//evil.example/x"_s;
    QTest::newRow("scheme") << u"javascript:alert(1)"_s;
    QTest::newRow("query and fragment") << u"1?a=b#c"_s;
    QTest::newRow("user info") << u"@evil.example"_s;
    QTest::newRow("encoded slash") << u"%2F..%2Fx"_s;
    QTest::newRow("spaces and code page letters") << u"a b€"_s;
    QTest::newRow("empty") << QString();
}

void TestSession::listingUrlStaysInTheListingsFolder()
{
    QFETCH(QString, id);
    const ClientSession session(Endpoints{u"127.0.0.1:8420"_s});
    for (const bool printable : {false, true}) {
        const QUrl url = session.listingUrl(id, printable);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), u"http"_s);
        QCOMPARE(url.host(), u"127.0.0.1"_s);
        QCOMPARE(url.port(), 8420);
        QVERIFY(url.userInfo().isEmpty());
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        // One segment under /listings/, whatever the id holds.
        const QString path = url.path(QUrl::FullyEncoded);
        QVERIFY2(path.startsWith(u"/listings/"_s), qPrintable(path));
        // mid(10) skips the ten characters of "/listings/" to leave just the segment.
        QVERIFY2(!path.mid(10).contains(u'/'), qPrintable(path));
        QVERIFY2(path.mid(10) != u".."_s && path.mid(10) != u"."_s, qPrintable(path));
        QVERIFY(path.endsWith(printable ? u"-printable.htm"_s : u".htm"_s));
        // The id comes back whole from the segment.
        const QString segment = QUrl::fromPercentEncoding(path.mid(10).toLatin1());
        QCOMPARE(segment.chopped(printable ? 14 : 4), id);
        // What the browser is handed resolves to the same page.
        QCOMPARE(url.resolved(QUrl(u"."_s)).path(QUrl::FullyEncoded), u"/listings/"_s);
    }
}

// The windows follow the member and the address through the signals: each change raises one, a
// value set again raises none.
void TestSession::memberAndAddressSayWhenTheyChange()
{
    ClientSession session(Endpoints{});
    QSignalSpy member(&session, &ClientSession::currentMemberChanged);
    QSignalSpy address(&session, &ClientSession::serverAddressChanged);
    session.setCurrentMember({.username = QStringLiteral("alice")});
    session.setCurrentMember({.username = QStringLiteral("alice")});
    QCOMPARE(member.count(), 1);
    QCOMPARE(session.currentMember().username, QStringLiteral("alice"));
    // Setting an empty member counts as a change from the previous one, so it raises a second
    // signal.
    session.setCurrentMember({});
    QCOMPARE(member.count(), 2);
    QVERIFY(session.currentMember().username.isEmpty());
    session.setServerAddress(QStringLiteral("127.0.0.1"));
    session.setServerAddress(QStringLiteral("127.0.0.1"));
    QCOMPARE(address.count(), 1);
    QCOMPARE(session.serverAddress(), QStringLiteral("127.0.0.1"));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
