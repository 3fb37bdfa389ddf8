// Several instances behind a balancer: the PROXY protocol header that names each client, and a real
// HAProxy (the shipped configuration) in front of two instances that share a private PostgreSQL.
#include "listen.h"
#include "seed.h"
#include "testclient.h"
#include "testcluster.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using hq::server::Listener;

namespace {

const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// Any reply whose code starts with NM_USEREXSIST counts, whatever follows it, so this checks only
// that the connection is served, not whether the name is taken.
bool answers(TestClient& client)
{
    return client.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("somebody")})
        .code()
        .startsWith(QLatin1String("NM_USEREXSIST"));
}

QByteArray header(const char* source)
{
    return QByteArray("PROXY TCP4 ") + source + " 127.0.0.1 40000 420\r\n";
}

} // namespace

class TestCluster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void balancerNamesEachClient();
    void connectionsFromTheBalancerNeedAValidHeader_data();
    void connectionsFromTheBalancerNeedAValidHeader();
    void instancesStartingTogetherFillTheDatabaseOnce();
    void twoInstancesBehindHaproxy();

private:
    std::unique_ptr<TestServer> proxiedServer();
};

// Listener::setTrustedProxies is called statically, so a list set by proxiedServer would otherwise
// carry over into the next test.
void TestCluster::cleanup()
{
    Listener::setTrustedProxies({});
}

// Trusting localhost means every test connection must open with a header. Allowing one main
// connection per address lets a second client that names the same address be refused. On a failed
// start the error is logged and null is returned, which the callers' QVERIFY(server) catches.
std::unique_ptr<TestServer> TestCluster::proxiedServer()
{
    Listener::setTrustedProxies({QHostAddress(QHostAddress::LocalHost)});
    auto server = std::make_unique<TestServer>();
    server->config.maxMainConnectionsPerAddress = 1;
    if (!server->start()) {
        qWarning().noquote() << server->lastError;
        return nullptr;
    }
    return server;
}

// The slots per address count the client that the balancer names, not the balancer.
void TestCluster::balancerNamesEachClient()
{
    const auto server = proxiedServer();
    QVERIFY(server);
    TestClient first(server->mainPort());
    first.sendRaw(header("10.0.0.1"));
    QVERIFY(answers(first));
    TestClient sameClient(server->mainPort());
    sameClient.sendRaw(header("10.0.0.1"));
    QVERIFY(sameClient.waitForDisconnected());
    // The header and the first request in one piece: the request is still read.
    TestClient otherClient(server->mainPort());
    // The header and a framed request go out in one write. Bytes that are already buffered after
    // the header's line must still be read as the first request.
    otherClient.sendRaw(header("10.0.0.2") + hq::testsupport::testwire::frame(hq::testsupport::testwire::body(
                                                 QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("x")})));
    // Refusing sameClient must not touch the slot that first already holds.
    QVERIFY2(first.isConnected(), "the first client keeps its connection");
    const auto reply = otherClient.next();
    QVERIFY(reply.has_value());
    QVERIFY2(reply->code().startsWith(QLatin1String("NM_USEREXSIST")), qPrintable(reply->code()));
}

void TestCluster::connectionsFromTheBalancerNeedAValidHeader_data()
{
    QTest::addColumn<QByteArray>("start");
    // The empty row sends no header at all, so the connection's first bytes are a plain request.
    QTest::newRow("none") << QByteArray();
    QTest::newRow("not an address") << QByteArray("PROXY TCP4 10.0.0.x 127.0.0.1 40000 420\r\n");
    // TCP6 is named while both addresses are IPv4.
    QTest::newRow("family mismatch") << QByteArray("PROXY TCP6 10.0.0.1 127.0.0.1 40000 420\r\n");
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << QByteArray("PROXY TCP4 10.0.0.1 127.0.0.1 70000 420\r\n");
    // 200 digits with no "\r\n", so the line never ends.
    QTest::newRow("endless line") << QByteArray("PROXY TCP4 ") + QByteArray(200, '1');
}

void TestCluster::connectionsFromTheBalancerNeedAValidHeader()
{
    QFETCH(QByteArray, start);
    const auto server = proxiedServer();
    QVERIFY(server);
    TestClient client(server->mainPort());
    QVERIFY(client.socket().waitForConnected(5000));
    if (!start.isEmpty()) {
        client.sendRaw(start);
    }
    // A normal request follows whatever start was sent; it must never be answered.
    client.send(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("somebody")});
    // Closed without an answer: after the header's time when none comes, at once otherwise.
    QVERIFY(client.waitForDisconnected(15000));
    // The zero wait only looks at what was already received before the close.
    QVERIFY(!client.next(0).has_value());
}

// Both find the database empty; one fills it and makes the key, the other waits and takes both.
void TestCluster::instancesStartingTogetherFillTheDatabaseOnce()
{
    QString url;
    HQ_REQUIRE_POSTGRES(url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two threads start full servers at the same time. They use separate data folders but the same
    // database and the same key file, so each one must cope with the other's first start.
    QList<QFuture<QString>> starts;
    for (int i = 0; i < 2; ++i) {
        // dir is captured by reference. It outlives the threads because every result is awaited
        // below before the function returns.
        starts << QtConcurrent::run([&dir, url, i] {
            hq::server::ServerConfig config = TestServer::defaultConfig();
            config.dataDir = dir.filePath(QStringLiteral("instance%1").arg(i));
            config.database = url;
            config.keyFile = dir.filePath(QStringLiteral("secret.key"));
            hq::server::Server server(config);
            QString error;
            const bool ok = server.start(&error);
            server.stop();
            // An empty string stands for success, so QCOMPARE against QString() prints the start
            // error when there is one.
            return ok ? QString() : error;
        });
    }
    for (auto& start : starts) {
        QCOMPARE(start.result(), QString());
    }
    hq::server::Store store;
    QString error;
    QVERIFY2(store.open(url, &error), qPrintable(error));
    QSqlQuery q(store.database());
    // Exactly one member means the seed ran once. Listings owned by demo show that the seed
    // finished.
    QVERIFY(q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM members), (SELECT COUNT(*) FROM listings WHERE "
                                  "member_id = (SELECT id FROM members WHERE username = 'demo'))")) &&
            q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.value(1).toInt() > 0);
    // The demo member's password opens with the one key that both used.
    TestServer again;
    again.config.database = url;
    again.config.keyFile = dir.filePath(QStringLiteral("secret.key"));
    QVERIFY2(again.start(), qPrintable(again.lastError));
    TestClient client(again.mainPort());
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
}

void TestCluster::twoInstancesBehindHaproxy()
{
    QString url;
    HQ_REQUIRE_POSTGRES(url);
    // Looks on PATH and also in /usr/sbin, which is often missing from a non-root PATH.
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")});
    if (haproxy.isEmpty()) {
        // A quick run skips when haproxy is missing; any other run fails so the gap is noticed.
        if (quickRun()) {
            QSKIP("haproxy is not installed (Debian: haproxy); skipped in this quick run");
        }
        QFAIL("haproxy is not installed (Debian: haproxy; ./scripts/install-deps installs it)");
    }
    LocalCluster cluster;
    QVERIFY2(cluster.start(url, haproxy), qPrintable(cluster.error));
    // As this test uses them, index 0 is the balancer's main port and 2 its web port. Indexes 3
    // and 6 are the two instances' own main ports, and 5 and 8 their own web ports.
    const QList<quint16>& ports = cluster.ports;
    std::array<QProcess, 2>& instances = cluster.instances;
    const quint16 balancerMain = ports.at(0);
    const quint16 balancerWeb = ports.at(2);

    // Clients are sent to the balancer, and any instance serves any photo from the shared database.
    QCOMPARE(httpGet(balancerWeb, QStringLiteral("/IntPro.txt")).body,
             QByteArray("127.0.0.1!#!") + hq::protocol::ProtocolVersion);
    const QByteArray photo = httpGet(ports.at(5), QStringLiteral("/photos/1-1.jpg")).body;
    // \xff\xd8 is the start-of-image marker that every JPEG opens with.
    QVERIFY(photo.startsWith("\xff\xd8"));
    QCOMPARE(httpGet(ports.at(8), QStringLiteral("/photos/1-1.jpg")).body, photo);
    // Two requests through the balancer. Whichever instance serves each one must return the same
    // bytes.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(httpGet(balancerWeb, QStringLiteral("/photos/1-1.jpg")).body, photo);
    }

    {
        TestClient client(balancerMain);
        QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    }
    // A second login on the other instance logs the older connection out, as one instance does.
    {
        TestClient onFirst(ports.at(3));
        QCOMPARE(onFirst.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
        TestClient onSecond(ports.at(6));
        QCOMPARE(onSecond.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
        // Up to 10 s for the LOGOUT, which the first instance learns of from the other one.
        const auto out = onFirst.next(10000);
        QVERIFY2(out.has_value(), "the older connection is told");
        QCOMPARE(out->code(), QStringLiteral("LOGOUT"));
        QVERIFY(onFirst.waitForDisconnected(10000));
        QVERIFY(answers(onSecond));
    }
    // Either instance gone, the balancer sends new connections to the other.
    for (int gone = 0; gone < 2; ++gone) {
        // The test waits for the process to end before probing, so every try below runs with the
        // instance really gone.
        instances[size_t(gone)].kill();
        instances[size_t(gone)].waitForFinished();
        // The lambda runs again on each try with a new client and a 2 s request timeout. A
        // connection that the balancer still sends to the dead instance simply fails that try.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                TestClient client(balancerMain);
                return client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}, 2000).code() ==
                       QLatin1String("LOGINGOOD");
            }(),
            20000);
        if (gone == 0) {
            // Back again, and the other one goes.
            QProcess& p = instances[0];
            // The process restarts with its old program and arguments. Instance 1 is killed only
            // after this one's web port answers 200, so one instance is always up.
            p.start(p.program(), p.arguments());
            QTRY_COMPARE_WITH_TIMEOUT(httpGet(ports.at(5), QStringLiteral("/IntPro.txt")).status, 200, 60000);
        }
    }
}

QTEST_GUILESS_MAIN(TestCluster)
#include "tst_cluster.moc"
