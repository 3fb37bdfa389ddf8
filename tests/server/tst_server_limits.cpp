/*
 * Starts a real service per test on loopback ports and checks, from the outside, that each bound
 * on connections, requests, memory, mail, uploads and stored names holds while other clients are
 * still served. Peer is a bare socket client that frames requests itself and keeps every received
 * byte in `got`. Crowd keeps many connections open from many 127.1.0.x addresses and reopens each
 * one it loses. addMember and exec write straight to the store, bypassing the request path and its
 * limits. init makes a fresh, unstarted TestServer, so a test sets `config` first and only then
 * calls start(); cleanup destroys it. Many tests send a cheap request such as NM_LOADPROVSTATE and
 * wait for its answer, as proof that every earlier request on that connection has been handled.
 */
#include "listen.h"
#include "listreader.h"
#include "mainservice.h"
#include "photoreceiver.h"
#include "seed.h"
#include "testclient.h"
#include "testserver.h"
#include "webhost.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;
using hq::protocol::WireMessage;

namespace {

// Credentials of a member the service already holds, kept as bytes so they go straight into frame
// fields; tests log in with them and look the member up by name.
const QByteArray Demo = QByteArray(hq::server::DemoUsername);
const QByteArray DemoPassword = QByteArray(hq::server::DemoPassword);
const QHostAddress Other(QStringLiteral("127.0.0.2")); // a second client address, still loopback

// A raw client from a chosen loopback address that writes and reads frames with its own few lines.
class Peer
{
public:
    // A peer that does not read keeps what arrives in the system's small buffer.
    Peer(quint16 port, const QHostAddress& from = QHostAddress(QHostAddress::LocalHost), bool reads = true)
        : reading(reads)
    {
        // When not reading, arriving data is left in the QTcpSocket buffer; once that buffer
        // reaches its cap, Qt stops taking data from the kernel.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            if (reading) {
                got += socket.readAll();
            }
        });
        // Binding first makes the service see the chosen loopback address as the client, which is
        // what the per-address limits count by.
        socket.bind(from);
        if (!reads) {
            // A 1024-byte cap on Qt's own buffer, plus the small kernel buffer below, makes the
            // TCP window close quickly, so the service's replies pile up on its side.
            socket.setReadBufferSize(1024);
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // "CODE", "a", "b" as the client frames it: "!<!CODE¦a¦b!>!!#!" in Windows-1252.
    void send(const QByteArray& code, const QList<QByteArray>& fields = {})
    {
        // The code is always followed by a separator, even with no fields: send("PING") writes
        // "!<!PING\xA6!>!!#!".
        QByteArray body = code + '\xA6';
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // Separators go only between fields, so {"a","b"} adds "a\xA6b" after "CODE\xA6".
            body += (i > 0 ? "\xA6" : "") + fields.at(i);
        }
        // write() only buffers; the bytes go out when a wait spins the event loop.
        socket.write("!<!" + body + "!>!!#!");
    }
    // Searches everything received so far, so a text that arrived earlier matches at once; callers
    // clear `got` or compare counts when they need a new answer.
    bool waitFor(const QByteArray& text, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return got.contains(text); }, timeoutMs);
    }
    // How often a reply code has arrived.
    qsizetype count(const QByteArray& code) const { return got.count("!<!" + code); }
    bool isOpen() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // This sees a close only once Qt has read up to it; a peer made with reads == false has to
    // call startReading first.
    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    // `reading` is set before draining, so every later readyRead appends too; a size of 0 lifts
    // Qt's buffer cap and lets the kernel buffer empty.
    void startReading()
    {
        reading = true;
        socket.setReadBufferSize(0);
        got += socket.readAll();
    }

    // Public so that tests can write raw bytes, abort, or clear and inspect what arrived.
    QTcpSocket socket;
    QByteArray got;
    bool reading = true;
};

// The ten fields of a profile edit in the order the service reads them; index 1 is the password
// and index 9 the last field, both of which one test overwrites.
QList<QByteArray> profile(const QByteArray& user, const QByteArray& email)
{
    return {user, "pw", "Ann", "Lee", "Canada", "Ontario", "Ottawa", email, "6135550199", "Glebe"};
}

// Lines the service logs while a test runs.
QStringList s_log;

// Installed as the Qt message handler by one test; it keeps the text of every message, of any
// type, and ignores its context.
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    s_log << text;
}

// A verified member with one listing, straight into the store.
qint64 addMember(hq::server::Server& server, const QString& name, qint64* listing)
{
    // Goes straight into the store while the service runs, so no per-connection, per-address or
    // mail limit is counted for these members.
    hq::server::Store& store = server.store();
    const qint64 id = store.reserveName(name);
    hq::protocol::MemberProfile p;
    p.username = name;
    p.firstName = QStringLiteral("Bo");
    p.lastName = QStringLiteral("Lind");
    p.country = QStringLiteral("Canada");
    p.provState = QStringLiteral("Ontario");
    p.cityTown = QStringLiteral("Ottawa");
    p.email = name + QStringLiteral("@example.org");
    p.phone = QStringLiteral("6135550100");
    p.locatedIn = QStringLiteral("Glebe");
    // The password is sealed with the running server's own box, so a LOGIN with "pw" works for
    // these members; `listing` must be non-null.
    store.storeProfile(id, p, server.secretBox().seal(QStringLiteral("pw")));
    // Marked verified, so the cleanup of never-verified names leaves these members alone.
    store.markVerified(id);
    *listing =
        store.createListing(id, QStringLiteral("Vehicles"), QStringLiteral("Cars"), p.country, p.provState, p.cityTown);
    return id;
}

// Runs one statement on the service's database, as an older release might have left it.
bool exec(hq::server::Store& store, const QString& sql, const QVariantList& values)
{
    // Values bind positionally, in the order of the '?' marks; the result of exec is returned for
    // the caller to check.
    QSqlQuery q(store.database());
    q.prepare(sql);
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    return q.exec();
}

int openDescriptors()
{
    // Each open descriptor is an entry in /proc/self/fd; QDir::System is needed because sockets
    // and pipes appear there as links to nothing, which the default filter leaves out.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Addresses 127.1.0.1, 127.1.0.2... that each keep so many connections to a port, sending `opening` on
// each, and open another as soon as one is closed or turned away, as an attacker who wants the port would.
class Crowd
{
public:
    // All the connections start in the constructor, without waiting, so the crowd builds up while
    // the test spins the event loop.
    Crowd(quint16 port, int addresses, int perAddress, QByteArray opening)
        : m_port(port)
        , m_opening(std::move(opening))
    {
        // Address a is 127.1.0.a, so `addresses` must stay within one byte.
        for (int a = 1; a <= addresses; ++a) {
            for (int i = 0; i < perAddress; ++i) {
                open(QHostAddress(QStringLiteral("127.1.0.%1").arg(a)));
            }
        }
    }
    int reopened() const { return m_reopened; }

private:
    void open(const QHostAddress& from)
    {
        // Sockets are children of m_context, so destroying the Crowd deletes every socket and
        // every connection made with m_context as context.
        auto* socket = new QTcpSocket(&m_context);
        // The opening bytes are written once per connection; an empty opening leaves the
        // connection silent.
        QObject::connect(socket, &QTcpSocket::connected, &m_context, [this, socket] { socket->write(m_opening); });
        QObject::connect(socket, &QTcpSocket::stateChanged, &m_context,
                         [this, socket, from](QAbstractSocket::SocketState state) {
                             // Unconnected is reached both when the service closes a connection
                             // and when a connect fails, so either way counts as lost and is
                             // reopened.
                             if (state != QAbstractSocket::UnconnectedState) {
                                 return;
                             }
                             // Cut off before deleteLater so the dying socket cannot trigger a
                             // second reopen.
                             QObject::disconnect(socket, nullptr, &m_context, nullptr);
                             socket->deleteLater();
                             // Tests wait for more than 64 of these as proof that the service is
                             // closing or refusing crowd connections.
                             ++m_reopened;
                             // Reopened from a zero timer rather than inside the signal, so no new
                             // socket is made during the old one's state change; each address
                             // keeps its count.
                             QTimer::singleShot(0, &m_context, [this, from] { open(from); });
                         });
        socket->bind(from);
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    QObject m_context;
    quint16 m_port;
    QByteArray m_opening;
    int m_reopened = 0;
};

} // namespace

// What a hostile client on the same machine can do: every bound holds, and other clients go on.
class TestServerLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void reconnectTakesUpOnlyALostSession_data();
    void reconnectTakesUpOnlyALostSession();
    void wizardNameIsTakenUpOnlyAfterALostConnection_data();
    void wizardNameIsTakenUpOnlyAfterALostConnection();
    void webRequestsAreBounded_data();
    void webRequestsAreBounded();
    void webKeepsAliveUntilAskedToClose();
    void webReadersThatDoNotReadAreClosed_data();
    void webReadersThatDoNotReadAreClosed();
    void eightAddressesCannotTakeTheWebPort();
    void fullWebPortDropsHeadsOfTheBusiestAddresses();
    void webRequestDetails_data();
    void webRequestDetails();
    void connectionSlotsPerAddress_data();
    void connectionSlotsPerAddress();
    void addressesAreCountedByTheirSlash64_data();
    void addressesAreCountedByTheirSlash64();
    void fullMainPortMakesRoomFromTheBusiestAddress_data();
    void fullMainPortMakesRoomFromTheBusiestAddress();
    void addressesReconnectingCannotKeepALoginOut();
    void silentConnectionsAreDropped();
    void anonymousConnectionsCloseOnlyWhileSlotsAreWanted_data();
    void anonymousConnectionsCloseOnlyWhileSlotsAreWanted();
    void failedLoginsAreThrottled();
    void unreadRepliesHoldBackRequests();
    void verificationMailIsLimited();
    void neverVerifiedNamesAreFreed();
    void photosAreDecodedOnAWorkerWithinBounds();
    void photoTricklesAreClosed_data();
    void photoTricklesAreClosed();
    void runningOutOfDescriptorsNeverStopsAPort();
    void requestsBeforeLoginHoldBoundedMemory_data();
    void requestsBeforeLoginHoldBoundedMemory();
    void heldLoginIsAnsweredOnASilentConnection();
    void listReaderServesConnectionsInTurn();
    void listReaderTakesRowsAFewPerTurn();
    void uploadGrantsAreBounded();
    void newProfilesAndNeverVerifiedNamesAreBounded();
    void mailKeepsAShareForNewcomersAndIsLoggedInSummary();
    void halfMarkersAreRefusedAndNeverEndAField();
    void dataFolderIsMadePrivate();

private:
    // Logs the service's last error, so a failing QVERIFY(start()) explains itself.
    bool start();
    // Ends a connection the given way: 0 the client closes it, 1 the service drops it for silence,
    // 2 the service restarts.
    void end(Peer& peer, int how);
    // Asks the main port for an upload grant on `slot`; returns the grant's id and writes its
    // name, or returns an empty array on timeout and leaves `name` as it was.
    QByteArray uploadFor(Peer& member, qint64 listing, int slot, QByteArray* name);

    // Fresh for each test; tests change its config before start() and may stop and start it again.
    std::unique_ptr<TestServer> m_server;
    // One web service shared by every row of webRequestsAreBounded; cleanup never touches it,
    // because that test swaps it back out of m_server before returning.
    std::unique_ptr<TestServer> m_web;
};

// Not started here, so each test can set limits before calling start().
void TestServerLimits::init()
{
    m_server = std::make_unique<TestServer>();
}

void TestServerLimits::cleanup()
{
    m_server.reset();
}

bool TestServerLimits::start()
{
    if (!m_server->start()) {
        qWarning() << m_server->lastError;
        return false;
    }
    return true;
}

// A failed check here returns only from this helper; the test is already marked failed, though the
// caller runs on.
void TestServerLimits::end(Peer& peer, int how)
{
    if (how == 0) {
        peer.socket.disconnectFromHost();
        // Waits for the service to count the close too, so the next connection does not race it.
        QTRY_COMPARE(m_server->server().mainService()->connectionCount(), 0);
    } else if (how == 1) {
        // The caller sets dropAfter short, so the service drops the silent peer within the wait.
        QVERIFY(peer.waitClosed());
    } else {
        QVERIFY(m_server->restart());
    }
}

// Its values are the numbers that end() takes as `how`: 0, 1 and 2.
enum End
{
    ClosedByClient,
    DroppedForSilence,
    ServiceRestarted,
};

void TestServerLimits::reconnectTakesUpOnlyALostSession_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QHostAddress>("from");
    QTest::addColumn<bool>("takenUp");
    const QHostAddress same(QHostAddress::LocalHost);
    // A client-side close counts as a logout, so its session cannot be taken up again.
    QTest::newRow("closed by the client: a logout") << int(ClosedByClient) << same << false;
    QTest::newRow("dropped for silence") << int(DroppedForSilence) << same << true;
    QTest::newRow("service restarted") << int(ServiceRestarted) << same << true;
    QTest::newRow("lost, from another address") << int(DroppedForSilence) << Other << false;
}

void TestServerLimits::reconnectTakesUpOnlyALostSession()
{
    QFETCH(int, how);
    QFETCH(QHostAddress, from);
    QFETCH(bool, takenUp);
    // With 400 ms of silence and a check every 50 ms, the service drops the peer in about half a
    // second.
    m_server->config.dropAfter = 400ms;
    m_server->config.housekeepingInterval = 50ms;
    QVERIFY(start());
    {
        // The inner scope destroys the first Peer before anyone asks to reconnect.
        Peer member(m_server->mainPort());
        member.send("LOGIN", {Demo, DemoPassword});
        QVERIFY(member.waitFor("LOGINGOOD"));
        end(member, how);
    }
    Peer back(m_server->mainPort(), from);
    // The refresh goes right behind RECONNECT without waiting, so a refused reconnect must close
    // the connection before that refresh is ever served.
    back.send("RECONNECT", {Demo});
    back.send("MAIN_REFRESHLIST", {Demo, ""});
    if (!takenUp) {
        // Refused: told to log out, and the connection goes.
        QVERIFY(back.waitClosed());
        QVERIFY(back.got.startsWith("!<!LOGOUT!>!!#!"));
        QCOMPARE(back.count("MAIN_LISTREFRESH"), 0);
        return;
    }
    // The literal is split because "\xA65" would read as a single hex escape; the same holds
    // wherever a field starts with a hex digit.
    QVERIFY(back.waitFor("!<!MAIN_LISTREFRESH\xA6"
                         "5\xA6"));
    QVERIFY(!back.got.contains("LOGOUT"));
    // Taken up once: nobody takes it again, and a logout leaves nothing.
    Peer stranger(m_server->mainPort());
    stranger.send("RECONNECT", {Demo});
    QVERIFY(stranger.waitClosed());
    back.send("LOGOUT", {Demo});
    back.socket.disconnectFromHost();
    // After the logout and close, nothing is left to take up: the next RECONNECT is told LOGOUT.
    Peer later(m_server->mainPort());
    later.send("RECONNECT", {Demo});
    QVERIFY(later.waitClosed());
    QVERIFY(later.got.startsWith("!<!LOGOUT!>!!#!"));
}

void TestServerLimits::wizardNameIsTakenUpOnlyAfterALostConnection_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QHostAddress>("from");
    QTest::addColumn<bool>("takenUp");
    const QHostAddress same(QHostAddress::LocalHost);
    QTest::newRow("closed by the client") << int(ClosedByClient) << same << false;
    QTest::newRow("dropped for silence") << int(DroppedForSilence) << same << true;
    QTest::newRow("lost, from another address") << int(DroppedForSilence) << Other << false;
}

// Same arrangement as the reconnect test, but for a join wizard that has stored a profile and not
// logged in.
void TestServerLimits::wizardNameIsTakenUpOnlyAfterALostConnection()
{
    QFETCH(int, how);
    QFETCH(QHostAddress, from);
    QFETCH(bool, takenUp);
    m_server->config.dropAfter = 400ms;
    m_server->config.housekeepingInterval = 50ms;
    QVERIFY(start());
    {
        Peer wizard(m_server->mainPort());
        // The check and the edit together store a profile for "ann" on this connection.
        wizard.send("NM_CHECKUSERNAME", {"ann"});
        wizard.send("NM_EDITUSER", profile("ann", "ann@example.org"));
        QVERIFY(wizard.waitFor("NM_USERDATAUPDATED"));
        end(wizard, how);
    }
    // Taken up, the stored password and names come back; otherwise the reply has the same code and
    // empty fields.
    const QByteArray withPassword = "!<!NM_USERDATA-1\xA6pw\xA6"
                                    "Ann\xA6Lee!>!!#!";
    const QByteArray empty = "!<!NM_USERDATA-1\xA6\xA6\xA6!>!!#!";
    Peer back(m_server->mainPort(), from);
    back.send("NM_LOADUSERDATA-1", {"ann"});
    QVERIFY(back.waitFor(takenUp ? withPassword : empty));
    if (takenUp) {
        // Once only.
        Peer again(m_server->mainPort());
        again.send("NM_LOADUSERDATA-1", {"ann"});
        QVERIFY(again.waitFor(empty));
    }
}

// The test sets the bound to 4096 bytes; for example the "fits only without its head" row has a
// 51-byte head declaring a 4050-byte body, 4101 bytes in all.
void TestServerLimits::webRequestsAreBounded_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status"); // empty: closed without an answer
    // 6000 bytes, past the 4096-byte bound on its own.
    const QByteArray huge(6000, 'x');
    // The declared length alone is past the bound (and past 32 bits), so 413 comes from the head,
    // before any body is read.
    QTest::newRow("body beyond the bound")
        << QByteArray("POST /IntPro.txt HTTP/1.1\r\nContent-Length: 9000000000\r\n\r\n" + huge) << QByteArray("413");
    // 12,000 bytes and never a line end, so the request line alone passes the bound.
    QTest::newRow("request line that never ends") << QByteArray("GET /" + huge + huge) << QByteArray("431");
    QByteArray headers = "GET /IntPro.txt HTTP/1.1\r\n";
    // Each filler line is 13 to 15 bytes, about 5.8 KB in all, past the bound before any blank
    // line ends the head.
    for (int i = 0; i < 400; ++i) {
        headers += "X-Filler: " + QByteArray::number(i) + "\r\n";
    }
    QTest::newRow("endless headers") << headers << QByteArray("431");
    // The head is never finished, so the 400 ms timeout answers 408.
    QTest::newRow("half a request, then silence")
        << QByteArray("GET /IntPro.txt HTTP/1.1\r\nHost: a") << QByteArray("408");
    // Nothing sent: the timeout closes the connection without writing anything.
    QTest::newRow("silence") << QByteArray() << QByteArray();
    // Chunked bodies are refused with 501, not read.
    QTest::newRow("a body in chunks") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                      << QByteArray("501");
    // The body alone fits the bound, not with its head: refused at once, not when the time is up.
    QTest::newRow("body that fits only without its head")
        << QByteArray("POST /IntPro.txt HTTP/1.1\r\nContent-Length: 4050\r\n\r\n" + QByteArray(100, 'b'))
        << QByteArray("413");
    // What a proxy in front could read differently is refused.
    QTest::newRow("two different lengths")
        << QByteArray("GET /IntPro.txt HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd")
        << QByteArray("400");
    // "Content-Length :" with a space is not taken as the length field; the request is refused as
    // a whole.
    QTest::newRow("a space before the colon")
        << QByteArray("GET /IntPro.txt HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc") << QByteArray("400");
    // A continuation line that starts with a space.
    QTest::newRow("a folded line") << QByteArray("GET /IntPro.txt HTTP/1.1\r\nX-A: b\r\n c: d\r\n\r\n")
                                   << QByteArray("400");
    // The NUL is put in with QByteArray(1, '\0'), since a string literal would end at it.
    QTest::newRow("a NUL in a value") << QByteArray("GET /IntPro.txt HTTP/1.1\r\nX-A: b" + QByteArray(1, '\0') +
                                                    "c\r\n\r\n")
                                      << QByteArray("400");
}

void TestServerLimits::webRequestsAreBounded()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    // One service for all the rows.
    if (!m_web) {
        // Made once and kept in m_web, so every row reuses one started service with a 4096-byte
        // bound and a 400 ms timeout.
        m_web = std::make_unique<TestServer>();
        m_web->config.maxWebRequestBytes = 4096;
        m_web->config.webRequestTimeout = 400ms;
        QVERIFY(m_web->start());
    }
    // The shared service is swapped into m_server for this row; the guard swaps it back on every
    // exit, so cleanup resets the unstarted one init made.
    m_server.swap(m_web);
    const auto giveBack = qScopeGuard([&] { m_server.swap(m_web); });
    Peer hostile(m_server->webPort());
    hostile.socket.write(request);
    // Every row ends with the service closing the connection, with or without an answer.
    QVERIFY(hostile.waitClosed());
    if (status.isEmpty()) {
        QVERIFY(hostile.got.isEmpty());
    } else {
        // The trailing space keeps "413" from matching a longer status; on failure the received
        // bytes are printed.
        QVERIFY2(hostile.got.startsWith("HTTP/1.1 " + status + ' '), hostile.got.constData());
    }
    // Others are served all along.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/IntPro.txt")).body, QByteArray("127.0.0.1!#!1.1"));
}

void TestServerLimits::webKeepsAliveUntilAskedToClose()
{
    QVERIFY(start());
    Peer browser(m_server->webPort());
    // Two requests in one write: the second is read only after the first's answer, from the same
    // connection.
    browser.socket.write(
        "GET /IntPro.txt HTTP/1.1\r\nHost: a\r\n\r\nHEAD /postalisting.htm HTTP/1.1\r\nHost: a\r\n\r\n");
    // The second answer's Content-Type is what the test waits for, so both answers have arrived.
    QVERIFY(browser.waitFor("Content-Type: text/html"));
    QCOMPARE(browser.got.count("HTTP/1.1 200 OK"), 2);
    // The first body ends and the next status line follows at once, so the first answer's length
    // was exact.
    QVERIFY(browser.got.contains("\r\n\r\n127.0.0.1!#!1.1HTTP/1.1 200"));
    QVERIFY(browser.isOpen());
    // Cleared so that the 404 below has to be the first thing received.
    browser.got.clear();
    // Connection: close asks the service to answer and then close; its answer carries the same
    // header.
    browser.socket.write("GET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    QVERIFY(browser.waitClosed());
    QVERIFY(browser.got.startsWith("HTTP/1.1 404 Not Found\r\n"));
    QVERIFY(browser.got.contains("\r\nConnection: close\r\n"));
}

void TestServerLimits::webReadersThatDoNotReadAreClosed_data()
{
    QTest::addColumn<int>("requestsPerConnection");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QByteArray>("path");
    // Pages pile up beyond the system's buffers: the answer is not taken in time.
    QTest::newRow("answers not taken in time") << 1000000 << 400 << QByteArray("/postalisting.htm");
    // Small answers that the system's buffers would take for long: the requests of one connection end.
    QTest::newRow("requests of one connection") << 100 << 60000 << QByteArray("/IntPro.txt");
}

void TestServerLimits::webReadersThatDoNotReadAreClosed()
{
    QFETCH(int, requestsPerConnection);
    QFETCH(int, timeoutMs);
    QFETCH(QByteArray, path);
    m_server->config.webRequestTimeout = std::chrono::milliseconds(timeoutMs);
    m_server->config.maxWebRequestsPerConnection = requestsPerConnection;
    QVERIFY(start());
    // Pipelines many requests and never reads an answer.
    Peer reader(m_server->webPort(), QHostAddress(QHostAddress::LocalHost), false);
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n";
    // 8000 pipelined copies, about 296 KB for the 37-byte IntPro request, far beyond both the cap
    // of 100 and the buffers.
    reader.socket.write(request.repeated(8000));
    // The peer does not read, so it learns of the close only from the service's side.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->server().webHost()->connectionCount(), 0, 10000);
    // Draining lets Qt read up to the close, which it could not see while its buffer was full.
    reader.startReading();
    QVERIFY(reader.waitClosed());
    // A fresh client is still served afterwards.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/IntPro.txt")).body, QByteArray("127.0.0.1!#!1.1"));
}

void TestServerLimits::eightAddressesCannotTakeTheWebPort()
{
    QVERIFY(start());
    // With the shipped 256 in all and 16 per address, 8 × 17 = 136 connections stay under the
    // total, so only the per-address bound can refuse any.
    const int perAddress = m_server->config.maxWebConnectionsPerAddress;
    std::vector<std::unique_ptr<Peer>> held;
    // Hosts 2 to 9: eight addresses, each opening one more than its share.
    for (int host = 2; host < 10; ++host) {
        for (int i = 0; i <= perAddress; ++i) {
            held.push_back(
                std::make_unique<Peer>(m_server->webPort(), QHostAddress(QStringLiteral("127.0.0.%1").arg(host))));
        }
    }
    // One more than its share from each address is turned away, and no more.
    QTRY_COMPARE(std::count_if(held.begin(), held.end(), [](const auto& p) { return !p->isOpen(); }), 8);
    Peer browser(m_server->webPort(), QHostAddress(QStringLiteral("127.0.0.10")));
    browser.socket.write("GET /IntPro.txt HTTP/1.1\r\nHost: a\r\n\r\n");
    QVERIFY(browser.waitFor("\r\n\r\n127.0.0.1!#!1.1"));
}

void TestServerLimits::fullWebPortDropsHeadsOfTheBusiestAddresses()
{
    // The shipped bounds (256 in all, 16 per address); nothing is freed by the time limits while the test runs.
    m_server->config.webRequestTimeout = 10min;
    QVERIFY(start());
    // 64 addresses hold unfinished heads, more than the port has room for, and reopen every one dropped.
    Crowd crowd(m_server->webPort(), 64, 5, "GET /IntPro.txt HTTP/1.1\r\nHost: a");
    // The port has to be full before the timing starts.
    QTRY_VERIFY(m_server->server().webHost()->connectionCount() >= m_server->config.maxWebConnections);
    // More than 64 reopenings show the service closing or refusing crowd connections.
    QTRY_VERIFY(crowd.reopened() > 64);
    QElapsedTimer took;
    took.start();
    const auto answered = [&] {
        Peer browser(m_server->webPort(), QHostAddress(QStringLiteral("127.2.0.1")));
        browser.socket.write("GET /IntPro.txt HTTP/1.1\r\nHost: a\r\n\r\n");
        return browser.waitFor("\r\n\r\n127.0.0.1!#!1.1", 1000);
    };
    // Tries until a deadline, since each try takes its own time.
    bool served = false;
    // Tries again until served or until 10 s have passed.
    for (QDeadlineTimer deadline(10s); !served && !deadline.hasExpired();) {
        served = answered();
    }
    QVERIFY(served);
    // Logs the wait, for reading; nothing depends on the figure.
    qInfo("/IntPro.txt answered %lld ms after the first try, with the port full", took.elapsed());
}

void TestServerLimits::webRequestDetails_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // Adds the request line and ends the head with a blank line after `fields`; `fields` must end
    // in "\r\n" or be empty.
    const auto get = [](const QByteArray& target, const QByteArray& fields = "Host: a\r\n") {
        return "GET " + target + " HTTP/1.1\r\n" + fields + "\r\n";
    };
    QTest::newRow("one Host") << get("/IntPro.txt") << 200;
    // HTTP/1.1 without Host is refused.
    QTest::newRow("no Host") << get("/IntPro.txt", "") << 400;
    QTest::newRow("two Hosts") << get("/IntPro.txt", "Host: a\r\nHost: b\r\n") << 400;
    // Under 1.0 a Host is optional, but two of them are still refused.
    QTest::newRow("two Hosts, HTTP/1.0") << QByteArray("GET /IntPro.txt HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n") << 400;
    QTest::newRow("no Host, HTTP/1.0") << QByteArray("GET /IntPro.txt HTTP/1.0\r\n\r\n") << 200;
    // The listing's page and photo are found under their own names only (@ stands for its id).
    QTest::newRow("listing") << get("/listings/@.htm") << 200;
    // "%0A" is an encoded line feed after the real name; it finds nothing rather than the listing.
    QTest::newRow("listing, then a line feed") << get("/listings/@.htm%0A") << 404;
    QTest::newRow("printable, then a line feed") << get("/listings/@-printable.htm%0a") << 404;
    QTest::newRow("photo") << get("/photos/@-1.jpg") << 200;
    QTest::newRow("photo, then a line feed") << get("/photos/@-1.jpg%0A") << 404;
    // Head and body together exactly at the bound (4096 bytes) are served; one byte more is not.
    const QByteArray head = get("/IntPro.txt", "Host: a\r\nX-Pad: ");
    const auto padded = [&](qsizetype size) {
        // Drops the final "\r\n", pads, then ends the field and the head: padded(4096) is 42 +
        // 4050 + 4 = 4096 bytes.
        return head.chopped(2) + QByteArray(size - head.size() - 2, 'p') + "\r\n\r\n";
    };
    QTest::newRow("head at the bound") << padded(4096) << 200;
    QTest::newRow("head past the bound") << padded(4097) << 431;
    const auto withBody = [&](qsizetype size) {
        // A 59-byte head with a four-digit placeholder length, so its size equals that of the real
        // head as long as the length has four digits.
        const QByteArray start = get("/IntPro.txt", "Host: a\r\nContent-Length: 0000\r\n");
        // withBody(4096) declares 4096 − 59 = 4037; withBody(4097) declares 4038 and is one byte
        // over.
        const QByteArray length = QByteArray::number(size - start.size()).rightJustified(4, '0');
        return get("/IntPro.txt", "Host: a\r\nContent-Length: " + length + "\r\n") +
               QByteArray(size - start.size(), 'b');
    };
    QTest::newRow("head and body at the bound") << withBody(4096) << 200;
    QTest::newRow("head and body past the bound") << withBody(4097) << 413;
}

void TestServerLimits::webRequestDetails()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // The same 4096-byte bound as the worked sizes above.
    m_server->config.maxWebRequestBytes = 4096;
    QVERIFY(start());
    qint64 listing = 0;
    addMember(m_server->server(), QStringLiteral("seller"), &listing);
    // Bytes that start like a JPEG, stored in slot 1 so the photo row has something to serve.
    QVERIFY(m_server->server().store().setPhoto(listing, 1, {QByteArray("\xFF\xD8jpeg"), QByteArray("image/jpeg")}));
    // Published, so that the listing pages of the rows exist.
    QVERIFY(m_server->server().store().publish(listing));
    // Every '@' in the row's target becomes the new listing's id.
    request.replace('@', QByteArray::number(listing));
    Peer browser(m_server->webPort());
    browser.socket.write(request);
    // Waits for the end of the answer's head, which every row gets, refusals included.
    QVERIFY2(browser.waitFor("\r\n\r\n"), browser.got.constData());
    QVERIFY2(browser.got.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), browser.got.constData());
}

void TestServerLimits::connectionSlotsPerAddress_data()
{
    QTest::addColumn<int>("port");
    // Indexes into the array of ports the test builds.
    QTest::newRow("main") << 0;
    QTest::newRow("photos") << 1;
    QTest::newRow("web") << 2;
}

void TestServerLimits::connectionSlotsPerAddress()
{
    QFETCH(int, port);
    auto& c = m_server->config;
    // Three per address and five in all, on all three ports alike.
    c.maxMainConnectionsPerAddress = c.maxPhotoConnectionsPerAddress = c.maxWebConnectionsPerAddress = 3;
    c.maxMainConnections = c.maxPhotoConnections = c.maxWebConnections = 5;
    QVERIFY(start());
    const quint16 number = std::array{m_server->mainPort(), m_server->photoPort(), m_server->webPort()}[port];
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Peer>(number));
    }
    // The fourth from the same address is closed at once; another address still gets in.
    Peer fourth(number);
    QVERIFY(fourth.waitClosed());
    // The other address gets two, which brings the port to its total of five.
    Peer other(number, Other);
    Peer otherToo(number, Other);
    // The port is full in all: even a new address is turned away.
    Peer third(number, Other);
    QVERIFY(third.waitClosed());
    QVERIFY(other.isOpen());
    QVERIFY(otherToo.isOpen());
    // Turning newcomers away closes none of those already in.
    QVERIFY(std::all_of(held.begin(), held.end(), [](const auto& p) { return p->isOpen(); }));
}

void TestServerLimits::addressesAreCountedByTheirSlash64_data()
{
    // The address a connection comes from, and the one it is counted under.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("group");
    QTest::newRow("IPv4") << "192.0.2.7"
                          << "192.0.2.7";
    // A mapped IPv4 address is counted as the plain IPv4 one.
    QTest::newRow("IPv4 in IPv6") << "::ffff:192.0.2.7"
                                  << "192.0.2.7";
    // IPv6 keeps its first four groups (64 bits) and zeroes the rest.
    QTest::newRow("IPv6") << "2001:db8:1:2:a:b:c:d"
                          << "2001:db8:1:2::";
    QTest::newRow("IPv6, same /64") << "2001:db8:1:2:ffff::1"
                                    << "2001:db8:1:2::";
    QTest::newRow("IPv6, next /64") << "2001:db8:1:3::1"
                                    << "2001:db8:1:3::";
    // The loopback's first 64 bits are all zero, so it is counted under ::.
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::";
}

void TestServerLimits::addressesAreCountedByTheirSlash64()
{
    QFETCH(QString, address);
    QFETCH(QString, group);
    QCOMPARE(hq::server::addressGroup(QHostAddress(address)), QHostAddress(group));
}

void TestServerLimits::fullMainPortMakesRoomFromTheBusiestAddress_data()
{
    // The port's four connections in the order opened, by the last byte of their address (negative:
    // a member logged in from it); then the newcomer's address and which of the four it displaces.
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<int>("newcomer");
    QTest::addColumn<int>("displaced"); // -1: the newcomer is turned away
    // Four waiting from .2, newcomer from .3: .2's oldest, the first opened, goes.
    QTest::newRow("one address waiting") << QList<int>{2, 2, 2, 2} << 3 << 0;
    // .3 holds three, more than any other: its oldest, opened second, goes.
    QTest::newRow("the busiest address gives its oldest") << QList<int>{2, 3, 3, 3} << 4 << 1;
    QTest::newRow("members are never displaced") << QList<int>{-2, -2, -2, -2} << 3 << -1;
    // The two members from .2 do not count; .3's two waiting ones do, and the older of them goes.
    QTest::newRow("only waiting connections count") << QList<int>{-2, -2, 3, 3} << 4 << 2;
    // .2 and .3 hold two each, and the newcomer comes from .3: nobody is displaced.
    QTest::newRow("nobody waits more than the newcomer's address") << QList<int>{2, 2, 3, 3} << 3 << -1;
}

void TestServerLimits::fullMainPortMakesRoomFromTheBusiestAddress()
{
    QFETCH(QList<int>, held);
    QFETCH(int, newcomer);
    QFETCH(int, displaced);
    // Four in all, so the fifth connection meets a full port.
    m_server->config.maxMainConnections = 4;
    QVERIFY(start());
    std::vector<std::unique_ptr<Peer>> peers;
    for (qsizetype i = 0; i < held.size(); ++i) {
        // The address's last byte is the absolute value; the sign only marks a logged-in member.
        auto& peer = peers.emplace_back(std::make_unique<Peer>(
            m_server->mainPort(), QHostAddress(QStringLiteral("127.0.0.%1").arg(std::abs(held.at(i))))));
        // Each member logs in before the next connection opens, so the order opened holds.
        if (held.at(i) < 0) {
            qint64 listing = 0;
            // A new name per position, since two members may come from one address.
            const QString name = QStringLiteral("member%1").arg(i);
            addMember(m_server->server(), name, &listing);
            peer->send("LOGIN", {name.toLatin1(), "pw"});
            QVERIFY(peer->waitFor("LOGINGOOD"));
        }
    }
    QTRY_COMPARE(m_server->server().mainService()->connectionCount(), 4);
    Peer late(m_server->mainPort(), QHostAddress(QStringLiteral("127.0.0.%1").arg(newcomer)));
    if (displaced < 0) {
        QVERIFY(late.waitClosed());
    } else {
        QVERIFY(peers.at(size_t(displaced))->waitClosed());
        // The newcomer is served, not just let in.
        late.send("NM_LOADPROVSTATE", {"Canada"});
        QVERIFY(late.waitFor("NM_PROVSTATEDATA"));
    }
    for (size_t i = 0; i < peers.size(); ++i) {
        // Only the displaced one is closed; with -1 none of the four is.
        QCOMPARE(peers.at(i)->isOpen(), int(i) != displaced);
    }
}

void TestServerLimits::addressesReconnectingCannotKeepALoginOut()
{
    // An eighth of the shipped bound, so that the crowd opens within the backlog; nothing is freed by
    // the time limits while the test runs.
    m_server->config.maxMainConnections = 128;
    // Neither pings nor drops for silence happen while the test runs.
    m_server->config.pingAfter = m_server->config.dropAfter = 10min;
    QVERIFY(start());
    // 64 addresses keep reopening silent connections, more than the port has room for.
    Crowd crowd(m_server->mainPort(), 64, 3, QByteArray());
    // The port is full before the timing starts.
    QTRY_COMPARE(m_server->server().mainService()->connectionCount(), 128);
    QTRY_VERIFY(crowd.reopened() > 64);
    QElapsedTimer took;
    took.start();
    // The client tries again whenever its connection is refused.
    const auto loggedIn = [&] {
        Peer member(m_server->mainPort(), QHostAddress(QStringLiteral("127.2.0.1")));
        member.send("LOGIN", {Demo, DemoPassword});
        return member.waitFor("LOGINGOOD", 2000);
    };
    bool answered = false;
    for (QDeadlineTimer deadline(10s); !answered && !deadline.hasExpired();) {
        answered = loggedIn();
    }
    QVERIFY(answered);
    qInfo("login answered %lld ms after the first try, with the port full", took.elapsed());
}

void TestServerLimits::silentConnectionsAreDropped()
{
    auto& c = m_server->config;
    c.pingAfter = 10min;
    c.dropAfter = 600ms;
    c.housekeepingInterval = 50ms;
    // A photo connection that sends nothing closes after 300 ms.
    c.photoIdleTimeout = 300ms;
    QVERIFY(start());
    Peer photo(m_server->photoPort());
    // Checked first, before the main port's silence rules are exercised.
    QVERIFY(photo.waitClosed());

    // A client that pings stays while silent ones opened with it and after it are dropped.
    Peer pinging(m_server->mainPort());
    QTimer pinger;
    QObject::connect(&pinger, &QTimer::timeout, [&] { pinging.send("PING"); });
    // A ping every 100 ms, well inside the 600 ms limit.
    pinger.start(100);
    // Opened after the pinging one, yet dropped while it stays.
    Peer silent(m_server->mainPort());
    QVERIFY(silent.waitClosed());
    // Opened after the silent one closed; dropped too.
    Peer later(m_server->mainPort());
    QVERIFY(later.waitClosed());
    QVERIFY(pinging.isOpen());
}

// The two ways slots become wanted: a second connection from one address, or the port past half
// its cap.
enum Pressure
{
    SameAddress,
    PortPastHalf,
};

void TestServerLimits::anonymousConnectionsCloseOnlyWhileSlotsAreWanted_data()
{
    QTest::addColumn<int>("pressure");
    QTest::addColumn<bool>("wizard");
    QTest::newRow("second from the same address") << int(SameAddress) << false;
    QTest::newRow("port past half its cap") << int(PortPastHalf) << false;
    QTest::newRow("wizard, second from the same address") << int(SameAddress) << true;
}

void TestServerLimits::anonymousConnectionsCloseOnlyWhileSlotsAreWanted()
{
    QFETCH(int, pressure);
    QFETCH(bool, wizard);
    auto& c = m_server->config;
    // After 1 s a connection is past its time for logging in or for the wizard, but it closes only
    // while slots are wanted.
    c.loginWithin = c.wizardWithin = 1s;
    c.housekeepingInterval = 50ms;
    // Half of eight is four; a fifth connection puts the port past half.
    c.maxMainConnections = 8;
    QVERIFY(start());
    const auto from = [](int host) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(host)); };
    // Clears `got`, then asks a lookup; an answer proves the connection is still served.
    const auto answers = [](Peer& peer) {
        peer.got.clear();
        peer.send("NM_LOADUSERDATA-1", {"nobody"});
        return peer.waitFor("NM_USERDATA-1");
    };
    std::vector<std::unique_ptr<Peer>> peers;
    // The Peer is owned by `peers`, so the pinger reaches it; the raw pointer stays valid when the
    // vector grows, because only the unique_ptrs move.
    const auto connectFrom = [&](int host) {
        return peers.emplace_back(std::make_unique<Peer>(m_server->mainPort(), from(host))).get();
    };
    QTimer pinger;
    // Pings every peer every 100 ms, so none is closed for silence and any close comes from the
    // time window.
    QObject::connect(&pinger, &QTimer::timeout, [&] {
        for (const auto& p : peers) {
            p->send("PING");
        }
    });
    pinger.start(100);

    // Each alone on its address, at the login window or in the wizard, pinging.
    Peer* lone = connectFrom(1);
    if (wizard) {
        lone->send("NM_CHECKUSERNAME", {"ann"});
        // The wizard row puts `lone` in the wizard before the time starts.
        QVERIFY(lone->waitFor("NM_USEREXSIST-N"));
    }
    Peer* alsoLone = connectFrom(3);
    // The older of two from one address closes once past the time; the other two, older still, stay.
    Peer* older = connectFrom(2);
    Peer* newer = connectFrom(2);
    QVERIFY(older->waitClosed());
    QVERIFY(answers(*lone));
    QVERIFY(answers(*alsoLone));
    QVERIFY(answers(*newer));

    // Slots wanted again: the oldest goes, and only until they are no longer wanted.
    Peer* trigger = connectFrom(pressure == SameAddress ? 1 : 4);
    if (pressure == PortPastHalf) {
        connectFrom(5);
    }
    // `lone` is the oldest past its time, so it goes; that brings the port back to four, or leaves
    // .1 with one, so `alsoLone` stays.
    QVERIFY(lone->waitClosed());
    QVERIFY(answers(*alsoLone));
    QVERIFY(answers(*newer));
    QVERIFY(answers(*trigger));
}

void TestServerLimits::failedLoginsAreThrottled()
{
    auto& c = m_server->config;
    // Two failures are answered at once; from the third on, each answer waits 700 ms.
    c.loginFreeFailures = 2;
    c.loginDelay = 700ms;
    c.loginDelayMax = 700ms;
    QVERIFY(start());
    Peer bystander(m_server->mainPort(), Other);
    // Proves that a held reply has not come: the bystander's answer, asked for later, came first.
    const auto stillHeld = [&](Peer& held, const QByteArray& code, qsizetype seen) {
        // Counts the bystander's answers first, so that only an answer to this new request is
        // awaited.
        const qsizetype before = bystander.count("NM_PROVSTATEDATA");
        bystander.send("NM_LOADPROVSTATE", {"Canada"});
        // The bystander's request leaves after the held one, so if its answer comes first while
        // the held count is unchanged, the held reply is truly waiting.
        return QTest::qWaitFor([&] { return bystander.count("NM_PROVSTATEDATA") > before; }, 5000) &&
               held.count(code) == seen;
    };

    Peer guesser(m_server->mainPort());
    // Three wrong guesses in a row: the third is the one delayed.
    for (int i = 0; i < 3; ++i) {
        guesser.send("LOGIN", {Demo, "guess" + QByteArray::number(i)});
    }
    // Sent behind the third login, so its answer must wait for that login too.
    guesser.send("NM_LOADCOUNTRY");
    QTRY_COMPARE(guesser.count("LOGINBAD"), 2);
    QVERIFY(stillHeld(guesser, "LOGINBAD", 2));
    QVERIFY(guesser.count("NM_COUNTRYDATA") == 0); // held behind the delayed login
    QVERIFY(guesser.waitFor("NM_COUNTRYDATA"));
    QCOMPARE(guesser.count("LOGINBAD"), 3);

    // A new connection does not start afresh: even the right password waits, then gets in; and the
    // address is remembered, for any name.
    guesser.socket.abort();
    Peer again(m_server->mainPort());
    // The right password from the same address still waits out the delay before getting in.
    again.send("LOGIN", {Demo, DemoPassword});
    Peer otherName(m_server->mainPort());
    // A different name from the same address is held too, as the address is what is remembered.
    otherName.send("LOGIN", {"nobody", "x"});
    QVERIFY(stillHeld(again, "LOGINGOOD", 0));
    QCOMPARE(otherName.count("LOGINBAD"), 0);
    QVERIFY(again.waitFor("LOGINGOOD"));
    QVERIFY(otherName.waitFor("LOGINBAD"));
}

void TestServerLimits::unreadRepliesHoldBackRequests()
{
    auto& c = m_server->config;
    // 64 KiB unsent for one connection, 96 KiB for the whole service.
    c.maxPendingReplyBytes = 64 * 1024;
    c.maxTotalPendingReplyBytes = 96 * 1024;
    // Ten minutes, so nothing is dropped for being blocked in the first part.
    c.blockedDropAfter = 10min;
    c.housekeepingInterval = 50ms;
    QVERIFY(start());
    hq::server::MainService* service = m_server->server().mainService();
    // Clients that ask for the country list over and over and read nothing.
    constexpr int Asked = 1500;
    std::vector<std::unique_ptr<Peer>> flooders;
    for (int i = 0; i < 3; ++i) {
        // Non-reading peers, so their answers pile up on the service's side.
        auto peer = std::make_unique<Peer>(m_server->mainPort(), QHostAddress(QHostAddress::LocalHost), false);
        for (int n = 0; n < Asked; ++n) {
            peer->send("NM_LOADCOUNTRY");
        }
        flooders.push_back(std::move(peer));
    }
    Peer bystander(m_server->mainPort(), Other);
    bystander.send("LOGIN", {Demo, DemoPassword});
    QVERIFY(bystander.waitFor("LOGINGOOD"));
    // The system's buffers fill, then the service stops reading them: what it holds stays bounded.
    QTRY_VERIFY(service->unsentReplyBytes() > c.maxTotalPendingReplyBytes / 2);
    // The test's own size for one country-list reply.
    const qint64 countryList = 8 * 1024;
    for (int i = 0; i < 20; ++i) {
        // At most 96 + 3 × 8 = 120 KiB, the total plus one reply per flooder, and checked 20
        // times, 10 ms apart.
        QVERIFY2(service->unsentReplyBytes() <= c.maxTotalPendingReplyBytes + 3 * countryList,
                 qPrintable(QString::number(service->unsentReplyBytes())));
        QTest::qWait(10);
    }
    // Nothing was lost: read at last, every answer comes.
    Peer& reader = *flooders.front();
    // Once the first flooder reads, each of its 1500 answers arrives, so no held request was
    // dropped.
    reader.startReading();
    QTRY_COMPARE_WITH_TIMEOUT(reader.count("NM_COUNTRYDATA"), Asked, 20000);

    // One that stays blocked is closed.
    m_server->stop();
    c.blockedDropAfter = 300ms;
    QVERIFY(start());
    // The old flooders' connections went away with the stopped service.
    flooders.clear();
    for (int i = 0; i < 3; ++i) {
        flooders.push_back(std::make_unique<Peer>(m_server->mainPort(), QHostAddress(QHostAddress::LocalHost), false));
        for (int n = 0; n < Asked; ++n) {
            flooders.back()->send("NM_LOADCOUNTRY");
        }
    }
    // Three stay blocked past 300 ms, so all three are closed.
    QTRY_COMPARE(m_server->server().mainService()->connectionCount(), 0);
}

void TestServerLimits::verificationMailIsLimited()
{
    auto& c = m_server->config;
    // Two mails per connection, three per address per hour, four per hour in all.
    c.maxMailsPerConnection = 2;
    c.maxMailsPerAddressHour = 3;
    c.maxMailsPerHour = 4;
    QVERIFY(start());
    // Stores profiles one after another; each would mail a code.
    int made = 0;
    // Each stored profile would mail a code; waiting for all the stored replies shows a profile is
    // stored even when its mail is not sent.
    const auto join = [&](Peer& wizard, int times) {
        for (int i = 0; i < times; ++i) {
            const QByteArray user = "joiner" + QByteArray::number(++made);
            wizard.send("NM_CHECKUSERNAME", {user});
            wizard.send("NM_EDITUSER", profile(user, user + "@example.org"));
        }
        return QTest::qWaitFor([&] { return wizard.count("NM_USERDATAUPDATED") == times; }, 5000);
    };
    // Counts the verification mails in the test outbox.
    const auto mails = [&] { return m_server->outbox().count(QStringLiteral("VERIFY ")); };
    Peer first(m_server->mainPort());
    // Three profiles on one connection give two mails: the per-connection cap.
    QVERIFY(join(first, 3));
    QCOMPARE(mails(), 2); // per connection
    Peer second(m_server->mainPort());
    // The same address again: one more, bringing the address to three.
    QVERIFY(join(second, 2));
    QCOMPARE(mails(), 3); // per address and hour
    Peer elsewhere(m_server->mainPort(), Other);
    // A new address: one more, bringing the service to its four.
    QVERIFY(join(elsewhere, 2));
    QCOMPARE(mails(), 4); // per hour in all
}

void TestServerLimits::neverVerifiedNamesAreFreed()
{
    // A never-verified name lasts 400 ms, with a check every 50 ms.
    m_server->config.unverifiedLifetime = 400ms;
    m_server->config.housekeepingInterval = 50ms;
    QVERIFY(start());
    Peer wizard(m_server->mainPort());
    wizard.send("NM_CHECKUSERNAME", {"eve"});
    wizard.send("NM_EDITUSER", profile("eve", "eve@example.org"));
    QVERIFY(wizard.waitFor("NM_USERDATAUPDATED"));
    // Stored, never verified, its wizard still open: after its time the name is free for anyone.
    QTRY_VERIFY(!m_server->server().store().memberByName(QStringLiteral("eve")));
    Peer other(m_server->mainPort(), Other);
    other.send("NM_CHECKUSERNAME", {"eve"});
    // Answered as not existing, from a different address than the one that stored it.
    QVERIFY(other.waitFor("NM_USEREXSIST-N"));
    // The demo member, verified long ago, stays.
    QVERIFY(m_server->server().store().memberByName(QString::fromLatin1(Demo)));
}

QByteArray TestServerLimits::uploadFor(Peer& member, qint64 listing, int slot, QByteArray* name)
{
    // The code of the grant reply for this slot, counted before asking so only a new grant is
    // awaited.
    const QByteArray code = "NL_STARTUPLOAD-" + QByteArray::number(slot);
    const qsizetype before = member.count(code);
    member.send("NL_UPLOADPHOTO-" + QByteArray::number(slot), {QByteArray::number(listing), "p.bmp"});
    // Also waits for `got` to end in a full terminator, so the grant frame is complete.
    if (!QTest::qWaitFor([&] { return member.count(code) > before && member.got.endsWith("!>!!#!"); }, 5000)) {
        return {};
    }
    // The last grant frame, with the 6-byte terminator chopped and split on separators: field 0 is
    // the code, 1 the grant id, 2 the name.
    const QList<QByteArray> fields = member.got.mid(member.got.lastIndexOf("!<!" + code)).chopped(6).split('\xA6');
    *name = fields.value(2);
    return fields.value(1);
}

void TestServerLimits::photosAreDecodedOnAWorkerWithinBounds()
{
    QVERIFY(start());
    auto& store = m_server->server().store();
    const qint64 demo = store.memberByName(QString::fromLatin1(Demo))->id;
    const qint64 listing = store.listingsOf(demo).first().id;
    // Slots 1 and 2 of the demo member's first listing start empty.
    store.clearPhoto(listing, 1);
    store.clearPhoto(listing, 2);
    // Room for one more photo of this member, and photos of a small size.
    const int photos = store.photoCountOf(demo);
    // Stopped before the config changes and started again afterward.
    m_server->stop();
    m_server->config.maxPhotosPerMember = photos + 1;
    m_server->config.maxPhotoWidth = 300;
    m_server->config.maxPhotoHeight = 200;
    QVERIFY(start());
    // The store is fetched again from the restarted server rather than through `store`.
    auto& restarted = m_server->server().store();
    Peer member(m_server->mainPort());
    member.send("LOGIN", {Demo, DemoPassword});
    QVERIFY(member.waitFor("LOGINGOOD"));
    // Gets a grant through the main port, then sends the picture through the photo port; true
    // means only that both steps went through.
    const auto upload = [&](int slot, const QByteArray& bmp) {
        QByteArray name;
        const QByteArray id = uploadFor(member, listing, slot, &name);
        return !id.isEmpty() &&
               sendPhoto(m_server->photoPort(), QString::fromLatin1(id), slot, QString::fromLatin1(name), bmp);
    };

    // While the decoder is busy elsewhere, the main port answers and nothing is attached yet.
    hq::server::PhotoReceiver* receiver = m_server->server().photoReceiver();
    QSignalSpy stored(receiver, &hq::server::PhotoReceiver::photoStored);
    // The semaphore starts at zero, so the task below blocks the decoder pool until it is
    // released; the guard releases it on every early exit.
    QSemaphore gate;
    const auto open = qScopeGuard([&gate] { gate.release(); });
    QFuture<void> busy = QtConcurrent::run(&receiver->decoders(), [&gate] { gate.acquire(); });
    // 300 × 200 is exactly at the bound.
    QVERIFY(upload(1, makeBmp(300, 200)));
    member.send("NM_LOADPROVSTATE", {"Canada"});
    QVERIFY(member.waitFor("NM_PROVSTATEDATA"));
    // While the decoders are held, the photo is received but nothing is stored, and the main port
    // still answers.
    QVERIFY(!restarted.photo(listing, 1));
    gate.release();
    busy.waitForFinished();
    QTRY_COMPARE(stored.size(), 1);

    // More pixels than the bound, and a photo beyond the member's bound, are refused; a
    // replacement takes no more room and is taken. The one decoder takes them in turn.
    QVERIFY(upload(1, makeBmp(301, 200)));
    // Slot 2 would be a second photo where only one more fits.
    QVERIFY(upload(2, makeBmp(30, 20)));
    // Replaces slot 1, so it needs no more room.
    QVERIFY(upload(1, makeBmp(40, 30)));
    QTRY_COMPARE(QImage::fromData(restarted.photo(listing, 1)->bytes).size(), QSize(40, 30));
    // Two stored in all: the first and the replacement; the refused ones never emitted
    // photoStored.
    QCOMPARE(stored.size(), 2);
    QVERIFY(!restarted.photo(listing, 2));
}

enum Trickle
{
    TrickledHeader,
    TrickledFile,
    ClientsPace,
};

void TestServerLimits::photoTricklesAreClosed_data()
{
    QTest::addColumn<int>("trickle");
    QTest::newRow("a header a byte at a time") << int(TrickledHeader);
    QTest::newRow("a file a byte at a time") << int(TrickledFile);
    QTest::newRow("the client's pace is kept") << int(ClientsPace);
}

void TestServerLimits::photoTricklesAreClosed()
{
    QFETCH(int, trickle);
    auto& c = m_server->config;
    // The header must be whole within 500 ms, and a file must come at no less than 4096 bytes a
    // second, over a 1 s window.
    c.photoHeaderWithin = 500ms;
    c.photoRateWindow = 1s;
    c.photoMinRate = 4096;
    QVERIFY(start());
    auto& store = m_server->server().store();
    const qint64 listing = store.listingsOf(store.memberByName(QString::fromLatin1(Demo))->id).first().id;
    store.clearPhoto(listing, 1);
    Peer member(m_server->mainPort());
    member.send("LOGIN", {Demo, DemoPassword});
    QVERIFY(member.waitFor("LOGINGOOD"));
    QByteArray name;
    const QByteArray id = uploadFor(member, listing, 1, &name);
    QVERIFY(!id.isEmpty());

    // Each tick sends the next piece: one byte, or the client's 1 KiB every 50 ms.
    const QByteArray header = "OpenFile\xA6" + id +
                              "\xA6"
                              "1\xA6" +
                              name + '\xA6';
    // CloseFile follows the picture and ends the file.
    const QByteArray file = makeBmp(160, 120) + "CloseFile\xA6";
    Peer sender(m_server->photoPort());
    // What the timer still has to send: the header alone, or the file once the header has gone
    // whole.
    QByteArray rest = trickle == TrickledHeader ? header : file;
    qsizetype piece = 1;
    if (trickle != TrickledHeader) {
        sender.socket.write(header);
        // 1024 bytes each 50 ms is about 20 KiB a second, above the minimum; one byte each 20 ms
        // is 50 bytes a second, below it.
        piece = trickle == ClientsPace ? 1024 : 1;
    }
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        sender.socket.write(rest.left(piece));
        // Drops what was just sent, so each tick sends the next piece.
        rest.remove(0, piece);
    });
    // A header byte each 100 ms cannot finish a header of more than five bytes within 500 ms.
    ticks.start(trickle == ClientsPace ? 50 : trickle == TrickledHeader ? 100 : 20);
    if (trickle == ClientsPace) {
        // At the client's pace the photo is stored.
        QTRY_VERIFY_WITH_TIMEOUT(store.photo(listing, 1).has_value(), 10000);
    } else {
        // The trickles are closed, and nothing is stored.
        QVERIFY(sender.waitClosed(5000));
        QVERIFY(!store.photo(listing, 1));
    }
}

void TestServerLimits::runningOutOfDescriptorsNeverStopsAPort()
{
    m_server->config.reservedDescriptors = 16;
    QVERIFY(start());
    // Saved first and restored by the guard on every exit, so a failure cannot leave the test
    // process short of descriptors.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    rlimit low = saved;
    // Eight descriptors free, fewer than the 16 the service keeps in reserve.
    low.rlim_cur = rlim_t(openDescriptors() + 8);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);

    // Within the reserve: the connection is taken and closed at once, not left in the backlog.
    {
        Peer refused(m_server->mainPort());
        QVERIFY(refused.waitClosed());
    }
    // Descriptors come back (the program raises its limit to the hard maximum when it starts): the
    // port answers again.
    if (saved.rlim_max != RLIM_INFINITY) {
        // Only where the hard limit is finite: the call raises the soft limit to it and reports
        // the value reached.
        QCOMPARE(hq::server::raiseDescriptorLimit(), qint64(saved.rlim_max));
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // With descriptors free again, the port serves requests.
    Peer served(m_server->mainPort());
    served.send("NM_LOADPROVSTATE", {"Canada"});
    QVERIFY(served.waitFor("NM_PROVSTATEDATA"));
}

enum Attack
{
    HugeFrame,
    ManySeparators,
    LongPassword,
};

void TestServerLimits::requestsBeforeLoginHoldBoundedMemory_data()
{
    QTest::addColumn<int>("attack");
    QTest::newRow("a frame larger than any request") << int(HugeFrame);
    QTest::newRow("100,000 separators in a frame within the size bound") << int(ManySeparators);
    QTest::newRow("a long password, held behind a delayed login") << int(LongPassword);
}

void TestServerLimits::requestsBeforeLoginHoldBoundedMemory()
{
    QFETCH(int, attack);
    auto& c = m_server->config;
    // One free failure; from the second on, answers for the name wait 1.5 s.
    c.loginFreeFailures = 1;
    c.loginDelay = c.loginDelayMax = 1500ms;
    QVERIFY(start());
    hq::server::MainService* service = m_server->server().mainService();
    // Wrong logins for the name, so that its answers are delayed.
    {
        Peer guesser(m_server->mainPort(), Other);
        guesser.send("LOGIN", {Demo, "a"});
        guesser.send("LOGIN", {Demo, "b"});
        QTRY_COMPARE_WITH_TIMEOUT(guesser.count("LOGINBAD"), 2, 10000);
    }
    // A LOGIN frame with the right name and the payload in its password field.
    QByteArray frame = "!<!LOGIN\xA6" + Demo + "\xA6";
    if (attack == HugeFrame) {
        // 200 KB, past the frame size bound.
        frame += QByteArray(200 * 1000, 'x');
    } else if (attack == ManySeparators) {
        // 100,000 separators: within the size bound, but 100,001 fields if split.
        frame += QByteArray(100 * 1000, '\xA6');
    } else {
        // A 100 KB password, within the bound; the login is held, not refused.
        frame += QByteArray(100 * 1000, 'x');
    }
    frame += "!>!!#!";
    std::vector<std::unique_ptr<Peer>> attackers;
    for (int i = 0; i < 20; ++i) {
        attackers.push_back(
            std::make_unique<Peer>(m_server->mainPort(), QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i))));
        attackers.back()->socket.write(frame);
    }
    Peer bystander(m_server->mainPort(), Other);
    bystander.send("NM_LOADPROVSTATE", {"Canada"});
    // The bystander is served while the frames are being dealt with.
    QVERIFY(bystander.waitFor("NM_PROVSTATEDATA"));
    if (attack != LongPassword) {
        // Closed before the frame is split into fields.
        for (const auto& a : attackers) {
            QVERIFY(a->waitClosed());
        }
        // Nothing of the refused frames is held.
        QCOMPARE(service->heldRequestBytes(), 0);
        return;
    }
    // Held: each keeps only the name and the outcome, not the 100 KB it was sent.
    QTRY_COMPARE(service->connectionCount(), 21);
    QTRY_VERIFY(service->heldRequestBytes() > 0);
    // About 1 KiB each at most, against 2 MB sent.
    QVERIFY2(service->heldRequestBytes() <= 20 * 1024, qPrintable(QString::number(service->heldRequestBytes())));
    // The delay still holds the first one's answer.
    QCOMPARE(attackers.front()->count("LOGINBAD"), 0);
    for (const auto& a : attackers) {
        QVERIFY(a->waitFor("!<!LOGINBAD!>!!#!"));
    }
    // Once answered, nothing more is held.
    QTRY_COMPARE(service->heldRequestBytes(), 0);
}

void TestServerLimits::heldLoginIsAnsweredOnASilentConnection()
{
    // A hold of two seconds or more (a coarse timer, which may fire early) must still end in the answer.
    auto& c = m_server->config;
    // One free failure, then each answer waits 3 s.
    c.loginFreeFailures = 1;
    c.loginDelay = c.loginDelayMax = 3s;
    // No pings, so nothing else arrives on the connection during the hold.
    c.pingAfter = 10min;
    QVERIFY(start());
    Peer guesser(m_server->mainPort());
    guesser.send("LOGIN", {Demo, "a"});
    // The first wrong guess is answered at once.
    QVERIFY(guesser.waitFor("LOGINBAD"));
    // The second is held for 3 s.
    guesser.send("LOGIN", {Demo, "b"});
    // Nothing more is sent on this connection.
    QTRY_COMPARE_WITH_TIMEOUT(guesser.count("LOGINBAD"), 2, 8000);
}

void TestServerLimits::listReaderServesConnectionsInTurn()
{
    constexpr int InFlight = 64;
    // At most 64 list requests in flight.
    m_server->config.maxListRequestsInFlight = InFlight;
    QVERIFY(start());
    auto& store = m_server->server().store();
    const qint64 demo = store.memberByName(QString::fromLatin1(Demo))->id;
    // One transaction for all 3000 inserts.
    QVERIFY(store.transaction());
    for (int i = 0; i < 3000; ++i) {
        const qint64 id =
            store.createListing(demo, QStringLiteral("Vehicles"), QStringLiteral("Cars"), QStringLiteral("Canada"),
                                QStringLiteral("Ontario"), QStringLiteral("Toronto"));
        // A 2000-character memo on each row, so every refresh is slow to build.
        exec(store, QStringLiteral("UPDATE listings SET memo = ? WHERE id = ?"), {QString(2000, u'm'), id});
    }
    QVERIFY(store.commit());
    const hq::server::ListReader* reader = m_server->server().mainService()->listReader();

    Peer heavy(m_server->mainPort());
    heavy.send("LOGIN", {Demo, DemoPassword});
    QVERIFY(heavy.waitFor("LOGINGOOD"));
    Peer other(m_server->mainPort(), Other);
    // A run of slow refreshes in one write, then another connection's refresh: it is answered in
    // turn, not after the whole run.
    constexpr int Sent = 200;
    QByteArray run;
    for (int i = 0; i < Sent; ++i) {
        run += "!<!MAIN_REFRESHLIST\xA6" + Demo + "\xA6!>!!#!";
    }
    heavy.socket.write(run);
    // Pushes the whole run to the service before the other client asks.
    QVERIFY(heavy.socket.waitForBytesWritten(5000));
    // The reader has begun the run.
    QTRY_VERIFY(reader->queued() > 0);
    const qint64 before = reader->answered();
    // The other connection's refresh, with empty fields.
    other.send("MAIN_REFRESHLIST", {"", ""});
    qsizetype mostQueued = 0;
    // Records the largest queue seen while waiting for the other's answer.
    QVERIFY(QTest::qWaitFor(
        [&] {
            mostQueued = std::max(mostQueued, reader->queued());
            return other.got.contains("MAIN_LISTREFRESH");
        },
        20000));
    const qint64 answeredMeanwhile = reader->answered() - before;
    // Fewer than 32 of the run were answered before the other's refresh.
    QVERIFY2(answeredMeanwhile < InFlight / 2, qPrintable(QString::number(answeredMeanwhile)));
    // The heavy connection is not read beyond its requests in flight (the other's one aside).
    QVERIFY2(mostQueued <= InFlight + 1, qPrintable(QString::number(mostQueued)));

    // Closed: what it still had queued is dropped.
    const qint64 atClose = reader->answered();
    // Aborted mid-run.
    heavy.socket.abort();
    // The queue empties.
    QTRY_COMPARE(reader->queued(), 0);
    // A short wait, so any answers still finishing are counted.
    QTest::qWait(100);
    // Fewer than 32 were answered after the close.
    QVERIFY2(reader->answered() - atClose < InFlight / 2, qPrintable(QString::number(reader->answered() - atClose)));
}

void TestServerLimits::listReaderTakesRowsAFewPerTurn()
{
    QVERIFY(start());
    auto& store = m_server->server().store();
    const qint64 demo = store.memberByName(QString::fromLatin1(Demo))->id;
    const qint64 id =
        store.createListing(demo, QStringLiteral("Vehicles"), QStringLiteral("Cars"), QStringLiteral("Canada"),
                            QStringLiteral("Ontario"), QStringLiteral("Toronto"));
    QVERIFY(id > 0);
    // A ListReader of its own, on the store's location, driven directly rather than through the
    // service.
    hq::server::ListReader reader(store.location());
    // Used for both connections below.
    const hq::server::ListSession session{demo, 0};
    // A long run of rows, then another connection's refresh: the rows go a few at a time, and the
    // refresh comes in long before the run is through.
    constexpr int Rows = 9000;
    // 9000 item requests for the same listing, numbered 1 to 9000.
    QList<WireMessage> rows;
    for (int i = 0; i < Rows; ++i) {
        rows << WireMessage({QStringLiteral("MAIN_GETLISTITEM"), QString::number(id), QString::number(i + 1)});
    }
    qint64 answeredWhenRefreshed = -1;
    QByteArray runFrames;
    bool runDone = false;
    // Only their addresses matter: two separate objects stand for two connections, though both
    // hold 0.
    const int heavy = 0;
    const int other = 0;
    // Called once with the frames of the whole run.
    reader.answer(&heavy, session, rows, [&](const QByteArray& frames, const hq::server::ListSession&, bool) {
        runFrames = frames;
        runDone = true;
    });
    reader.answer(&other, session, {WireMessage({QStringLiteral("MAIN_REFRESHLIST"), QString::fromLatin1(Demo), {}})},
                  [&](const QByteArray& frames, const hq::server::ListSession&, bool) {
                      QVERIFY(frames.contains("MAIN_LISTREFRESH"));
                      // How many rows had been answered when the refresh came back.
                      answeredWhenRefreshed = reader.answered();
                  });
    QTRY_VERIFY_WITH_TIMEOUT(runDone, 20000);
    // Each of the 9000 rows has its answer.
    QCOMPARE(runFrames.count("MAIN_PUTLISTITEM"), Rows);
    // The refresh came after at least one row but before half of the run, 4500.
    QVERIFY2(answeredWhenRefreshed > 0 && answeredWhenRefreshed < Rows / 2,
             qPrintable(QString::number(answeredWhenRefreshed)));
}

void TestServerLimits::uploadGrantsAreBounded()
{
    // Four grants per member and six in all.
    m_server->config.maxUploadsPerMember = 4;
    m_server->config.maxOpenUploads = 6;
    QVERIFY(start());
    hq::server::Server& server = m_server->server();
    const qint64 demo = server.store().memberByName(QString::fromLatin1(Demo))->id;
    const QList<hq::server::Listing> listings = server.store().listingsOf(demo);
    // The demo member's first two listings.
    const qint64 a = listings.at(0).id;
    const qint64 b = listings.at(1).id;
    Peer member(m_server->mainPort());
    member.send("LOGIN", {Demo, DemoPassword});
    QVERIFY(member.waitFor("LOGINGOOD"));
    // A grant is held if the id, slot and name match, from 127.0.0.1.
    const auto holds = [&](const QByteArray& id, int slot, const QByteArray& name) {
        return server.uploads()
            .match(QString::fromLatin1(id), slot, QString::fromLatin1(name), QHostAddress(QHostAddress::LocalHost))
            .has_value();
    };
    // A slot asked for again replaces its grant.
    QByteArray name;
    // Eleven grants for slot 1 of the same listing.
    QByteArray first = uploadFor(member, a, 1, &name);
    QByteArray last;
    for (int i = 0; i < 10; ++i) {
        last = uploadFor(member, a, 1, &name);
    }
    // Only the last one is still held.
    QCOMPARE(server.uploads().size(), 1);
    QVERIFY(!holds(first, 1, name));
    QVERIFY(holds(last, 1, name));
    // A member past its bound loses its oldest grants.
    QList<QByteArray> ids;
    // Six grants for distinct slots against a per-member bound of four.
    for (const auto& [listing, slot] : {std::pair{a, 1}, {a, 2}, {a, 3}, {a, 4}, {b, 1}, {b, 2}}) {
        ids << uploadFor(member, listing, slot, &name);
        QVERIFY(!ids.back().isEmpty());
    }
    QCOMPARE(server.uploads().size(), 4);
    // The two oldest, slots 1 and 2 of the first listing, are gone.
    QVERIFY(!holds(ids.at(0), 1, name));
    QVERIFY(!holds(ids.at(1), 2, name));
    QVERIFY(holds(ids.at(2), 3, name));
    QVERIFY(holds(ids.at(5), 2, name));
    // The book in all: another member gets two more, then is refused.
    qint64 bobListing = 0;
    // A second member, with password "pw".
    addMember(server, QStringLiteral("bob"), &bobListing);
    Peer bob(m_server->mainPort(), Other);
    bob.send("LOGIN", {"bob", "pw"});
    QVERIFY(bob.waitFor("LOGINGOOD"));
    // Asks for three slots; four grants are held, so only two more fit within six.
    for (int slot = 1; slot <= 3; ++slot) {
        bob.send("NL_UPLOADPHOTO-" + QByteArray::number(slot), {QByteArray::number(bobListing), "p.bmp"});
    }
    // Answered after the three upload requests, so by then all three have been handled.
    bob.send("NM_LOADPROVSTATE", {"Canada"});
    QVERIFY(bob.waitFor("NM_PROVSTATEDATA"));
    // The prefix counts every slot's grant.
    QCOMPARE(bob.count("NL_STARTUPLOAD-"), 2);
    QCOMPARE(server.uploads().size(), 6);
}

void TestServerLimits::newProfilesAndNeverVerifiedNamesAreBounded()
{
    auto& c = m_server->config;
    // Two profiles per connection, three per address per hour, four never-verified names.
    c.maxProfilesPerConnection = 2;
    c.maxProfilesPerAddressHour = 3;
    c.maxUnverifiedNames = 4;
    QVERIFY(start());
    auto& store = m_server->server().store();
    int made = 0;
    // Tries to store new profiles; returns how many were taken.
    const auto join = [&](Peer& wizard, int times) {
        // Counted before, so only this call's stores are counted.
        const qsizetype before = wizard.count("NM_USERDATAUPDATED");
        for (int i = 0; i < times; ++i) {
            const QByteArray user = "joiner" + QByteArray::number(++made);
            wizard.send("NM_CHECKUSERNAME", {user});
            wizard.send("NM_EDITUSER", profile(user, user + "@example.org"));
        }
        // Answered after every store before it.
        const qsizetype marks = wizard.count("NM_PROVSTATEDATA");
        // Its answer marks that every store sent before it has been dealt with.
        wizard.send("NM_LOADPROVSTATE", {"Canada"});
        if (!QTest::qWaitFor([&] { return wizard.count("NM_PROVSTATEDATA") > marks; }, 5000)) {
            // -1 on timeout, so it cannot match an expected count.
            return qsizetype(-1);
        }
        return wizard.count("NM_USERDATAUPDATED") - before;
    };
    Peer first(m_server->mainPort());
    // Three on one connection: two taken.
    QCOMPARE(join(first, 3), 2); // per connection
    Peer second(m_server->mainPort());
    // The same address again: one taken, bringing the address to three.
    QCOMPARE(join(second, 2), 1); // per address and hour
    Peer elsewhere(m_server->mainPort(), Other);
    QCOMPARE(join(elsewhere, 2), 2);
    // Never-verified rows stay within their bound, the oldest given up first; the demo member stays.
    QSqlQuery q(store.database());
    // Never-verified rows, oldest first.
    QVERIFY(q.exec(QStringLiteral("SELECT username FROM members WHERE verified = 0 ORDER BY id")));
    QStringList left;
    while (q.next()) {
        left << q.value(0).toString();
    }
    QVERIFY2(left.size() <= 4, qPrintable(left.join(u' ')));
    // The oldest, joiner1, gave way.
    QVERIFY(!left.contains(QStringLiteral("joiner1")));
    // The newest stays.
    QVERIFY(left.contains(QStringLiteral("joiner7")));
    QVERIFY(store.memberByName(QString::fromLatin1(Demo)));
}

void TestServerLimits::mailKeepsAShareForNewcomersAndIsLoggedInSummary()
{
    auto& c = m_server->config;
    // High enough never to be the cap here.
    c.maxMailsPerConnection = 10;
    c.maxMailsPerAddressHour = 3;
    c.maxMailsPerHour = 8; // two of them kept for newcomers
    // Profile bounds high enough that every profile is stored.
    c.maxProfilesPerConnection = c.maxProfilesPerAddressHour = 10;
    // Refusals are summed up in one line every 2 s.
    c.refusalSummaryInterval = 2s;
    c.housekeepingInterval = 50ms;
    s_log.clear();
    // Collects every message; the guard puts the previous handler back.
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    QVERIFY(start());
    int made = 0;
    // Each call is a new connection from 127.0.0.host.
    const auto join = [&](int host, int times) {
        Peer wizard(m_server->mainPort(), QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
        for (int i = 0; i < times; ++i) {
            const QByteArray user = "joiner" + QByteArray::number(++made);
            wizard.send("NM_CHECKUSERNAME", {user});
            wizard.send("NM_EDITUSER", profile(user, user + "@example.org"));
        }
        return QTest::qWaitFor([&] { return wizard.count("NM_USERDATAUPDATED") == times; }, 5000);
    };
    const auto mails = [&] { return m_server->outbox().count(QStringLiteral("VERIFY ")); };
    // A burst from three addresses takes the open budget and one mail of the newcomers' share.
    QVERIFY(join(2, 4));
    QVERIFY(join(3, 4));
    QVERIFY(join(4, 4));
    QCOMPARE(mails(), 7);
    // A newcomer still gets its code; then the budget is spent.
    QVERIFY(join(5, 1));
    QCOMPARE(mails(), 8);
    QVERIFY(!lastCodeFor(m_server->outbox(), QStringLiteral("joiner13")).isEmpty());
    // A sixth address is refused: five plus one gives six refusals.
    QVERIFY(join(6, 1));
    QCOMPARE(mails(), 8);
    // Six refusals, one line.
    const auto refusals = [] {
        return std::count_if(s_log.cbegin(), s_log.cend(), [](const QString& l) { return l.contains(u"refused"); });
    };
    // Waits for the summary, up to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(refusals() > 0, 5000);
    // Six refusals give one log line.
    QCOMPARE(refusals(), 1);
    const QString summary =
        *std::find_if(s_log.cbegin(), s_log.cend(), [](const QString& l) { return l.contains(u"refused"); });
    QVERIFY2(summary.contains(u"refused 6 mail(s)"), qPrintable(summary));
}

void TestServerLimits::halfMarkersAreRefusedAndNeverEndAField()
{
    QVERIFY(start());
    auto& store = m_server->server().store();
    const qint64 demo = store.memberByName(QString::fromLatin1(Demo))->id;
    const qint64 listing = store.listingsOf(demo).first().id;
    const QByteArray id = QByteArray::number(listing);
    Peer member(m_server->mainPort());
    member.send("LOGIN", {Demo, DemoPassword});
    QVERIFY(member.waitFor("LOGINGOOD"));

    // Refused when stored, whichever field ends so; each refusal is shown by a later answer.
    const QList<QByteArray> details = {id, "Title", "Desc", "Price", "5", "", "memo", "True", "True", "True"};
    QList<QByteArray> halfTitle = details;
    // Ends in "!<", the first two bytes of the frame opener.
    halfTitle[1] = "Sale!<";
    QList<QByteArray> halfMemo = details;
    // Ends in "!>", the start of the frame end.
    halfMemo[6] = "memo!>";
    QList<QByteArray> profileFields = profile(Demo, "demo@example.org");
    // The right password, so only the last field is in question.
    profileFields[1] = DemoPassword;
    // The last field ends in "!#".
    profileFields[9] = "Unit 5!#";
    member.send("EP_EDITUSER", profileFields);
    member.send("NL_EDITLISTING-1", halfTitle);
    member.send("NL_EDITLISTING-1", halfMemo);
    // Ends its last field in "!#".
    member.send("NL_EDITLISTING-2", {id, "a", "b", "c", "d", "e!#"});
    // A clean edit sent last; its answer shows the others ahead of it were all handled.
    member.send("NL_EDITLISTING-1", details);
    QVERIFY(member.waitFor("NL_USERDATAUPDATED-1"));
    // Exactly one success: the clean edit; the half-marker ones were refused.
    QCOMPARE(member.count("NL_USERDATAUPDATED-1"), 1);
    QCOMPARE(member.count("NL_USERDATAUPDATED-2"), 0);
    QCOMPARE(member.count("EP_USERDATAUPDATED"), 0);
    // The stored title is the clean edit's.
    QCOMPARE(store.listing(listing)->title, QStringLiteral("Title"));

    // Stored before such text was refused: every reply whose last field comes from it still reads
    // as frames, and the reply after it is whole.
    member.socket.disconnectFromHost();
    // Puts such endings into the store directly, past the request-side check.
    QVERIFY(exec(store,
                 QStringLiteral("UPDATE members SET last_name = 'Demo!>', email = 'demo@example.org!<', located_in = "
                                "'Unit 5!#' WHERE id = ?"),
                 {demo}));
    QVERIFY(exec(store, QStringLiteral("UPDATE listings SET category = 'Cars!#', sub_category = 'Vans!<' WHERE id = ?"),
                 {listing}));
    Peer reader(m_server->mainPort());
    reader.send("LOGIN", {Demo, DemoPassword});
    // Two profile loads, each answered with one of the planted fields.
    for (const QByteArray& code : {QByteArray("EP_LOADUSERDATA-1"), QByteArray("EP_LOADUSERDATA-4")}) {
        reader.send(code, {Demo});
    }
    reader.send("EL_LOADLISTING-1", {id});
    reader.send("EL_LOADLISTING-2", {id});
    reader.send("NM_LOADPROVSTATE", {"Canada"});
    QVERIFY(reader.waitFor("NM_PROVSTATEDATA"));
    // The last reply is complete up to its terminator.
    QVERIFY(reader.waitFor("!>!!#!"));
    // Splits the received bytes into frame bodies.
    hq::testsupport::testwire::FrameReader frames;
    QList<QByteArray> bodies = frames.feed(reader.got);
    QVERIFY(frames.malformed().isEmpty());
    // Six bodies: the login, two profile loads, two listing loads and the marker.
    QCOMPARE(bodies.size(), 6);
    // The planted values ending in "!>", "!<" and "!#" come back ending in a bare '!', and each
    // body still ends where its frame does.
    QVERIFY2(bodies.at(0).startsWith("LOGINGOOD\xA6") && bodies.at(0).endsWith("\xA6"
                                                                               "demo@example.org!"),
             bodies.at(0).constData());
    QVERIFY(bodies.at(1).endsWith("\xA6"
                                  "Demo!"));
    QVERIFY(bodies.at(2).endsWith("\xA6Unit 5!"));
    QCOMPARE(bodies.at(3), QByteArray("EL_LISTINGDATA-1\xA6"
                                      "Cars!"));
    QCOMPARE(bodies.at(4), QByteArray("EL_LISTINGDATA-2\xA6Vans!"));
    QVERIFY(bodies.at(5).startsWith("NM_PROVSTATEDATA\xA6"));

    // The join wizard's own replies too.
    Peer wizard(m_server->mainPort());
    // The wizard checks "zed", then loads its data.
    wizard.send("NM_CHECKUSERNAME", {"zed"});
    wizard.send("NM_LOADUSERDATA-1", {"zed"});
    QVERIFY(wizard.waitFor("NM_USERDATA-1"));
    // Plants marker endings in zed's row.
    QVERIFY(exec(store,
                 QStringLiteral("UPDATE members SET last_name = 'Lee!#', located_in = 'Glebe!<' WHERE username = "
                                "'zed'"),
                 {}));
    // Cleared, so only the replies below are split.
    wizard.got.clear();
    wizard.send("NM_LOADUSERDATA-1", {"zed"});
    // Sent with no fields.
    wizard.send("NM_LOADUSERDATA-4");
    wizard.send("NM_LOADPROVSTATE", {"Canada"});
    QVERIFY(wizard.waitFor("NM_PROVSTATEDATA"));
    QVERIFY(wizard.waitFor("!>!!#!"));
    // Reset, since the reader still holds state from the earlier feed.
    frames.reset();
    bodies = frames.feed(wizard.got);
    QVERIFY(frames.malformed().isEmpty());
    // Three bodies: the two loads and the marker.
    QCOMPARE(bodies.size(), 3);
    QVERIFY(bodies.at(0).endsWith("\xA6Lee!"));
    QVERIFY(bodies.at(1).endsWith("\xA6Glebe!"));
}

void TestServerLimits::dataFolderIsMadePrivate()
{
    // Group and others get read and search on the data folder before the service starts.
    QVERIFY(QFile::setPermissions(m_server->dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                           QFileDevice::ExeOther));
    QVERIFY(start());
    const QFileDevice::Permissions mode = QFile::permissions(m_server->dataDir());
    // After start, no group or other bit remains.
    QCOMPARE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                     QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // The owner can still enter the folder.
    QVERIFY(mode & QFileDevice::ExeOwner);
}

// A main with QCoreApplication and no GUI; the sockets and timers need its event loop.
QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
