// The service's metrics as Prometheus reads them: the text checked by promtool, and a real
// prometheus server scraping a running service.
#include "metrics.h"
#include "seed.h"
#include "testclient.h"
#include "testcluster.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using hq::server::parseMetricsAddress;

namespace {

// The seeded demo member's credentials, turned into QString once for the client's request
// arguments.
const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// The value of one sample in the text, or -1 when it is not there.
double sample(const QByteArray& text, const QByteArray& series)
{
    // Takes the first line whose text, labels included, is followed directly by a space, so
    // `hollowquay_logins_total{outcome="good"}` never picks up a series that merely starts with
    // it; for `hollowquay_online_members 1` the rest, "1", parses to 1.0.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(series + ' ')) {
            return line.mid(series.size() + 1).toDouble();
        }
    }
    // Callers test for >= 0 to tell a series that is exported from one that is absent.
    return -1;
}

QString tool(const QString& name)
{
    // Empty when the program is not on PATH; the tests then skip in a quick run and fail
    // otherwise.
    return QStandardPaths::findExecutable(name);
}

} // namespace

// Each test function runs against its own freshly started service with metrics switched on.
class TestMetrics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void addressesTakePortsAndBracketedIpv6_data();
    void addressesTakePortsAndBracketedIpv6();
    void countsWhatClientsCausedAndPromtoolAcceptsIt();
    void onlyMetricsIsServedAndOnlyOnItsOwnPort();
    void prometheusScrapesALoginCounter();

private:
    std::unique_ptr<TestServer> m_server;
    QByteArray scrape();
};

void TestMetrics::init()
{
    // Metrics must be enabled in the config before start, or no metrics listener is opened and the
    // check below fails.
    m_server = std::make_unique<TestServer>();
    m_server->config.metrics = true;
    QVERIFY2(m_server->start(), qPrintable(m_server->lastError));
    QVERIFY(m_server->server().metricsPort() != 0);
}

void TestMetrics::cleanup()
{
    // Destroying the server here lets the next init start a new one.
    m_server.reset();
}

// Returns only the body; tests that need the status or content type call httpGet themselves.
QByteArray TestMetrics::scrape()
{
    return httpGet(m_server->server().metricsPort(), QStringLiteral("/metrics")).body;
}

void TestMetrics::addressesTakePortsAndBracketedIpv6_data()
{
    // expectedAddress and expectedPort are read only for rows where parsing should succeed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expectedAddress");
    QTest::addColumn<int>("expectedPort");
    // "[::1]:9420" yields "::1" and 9420. Without brackets, "::1:9420" is refused because the last
    // colon cannot be told apart from the address's own colons. 70000 is refused because it is
    // above the quint16 maximum of 65535, and a host name is refused.
    QTest::newRow("v4") << "127.0.0.1:9420" << true << "127.0.0.1" << 9420;
    QTest::newRow("v6") << "[::1]:9420" << true << "::1" << 9420;
    QTest::newRow("v6 without brackets") << "::1:9420" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    QTest::newRow("port too large") << "127.0.0.1:70000" << false << "" << 0;
    QTest::newRow("a name") << "localhost:9420" << false << "" << 0;
}

void TestMetrics::addressesTakePortsAndBracketedIpv6()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QHostAddress address;
    quint16 port = 0;
    // The address and port outputs are compared only when the parse reports success.
    QCOMPARE(parseMetricsAddress(text, &address, &port), ok);
    if (ok) {
        QFETCH(QString, expectedAddress);
        QFETCH(int, expectedPort);
        QCOMPARE(address.toString(), expectedAddress);
        QCOMPARE(int(port), expectedPort);
    }
}

void TestMetrics::countsWhatClientsCausedAndPromtoolAcceptsIt()
{
    // Counters are compared as differences from this snapshot, so anything counted before the test
    // does not matter.
    const QByteArray before = scrape();
    const QByteArray good = "hollowquay_logins_total{outcome=\"good\"}";
    const QByteArray bad = "hollowquay_logins_total{outcome=\"bad\"}";
    const QByteArray accountRequests = "hollowquay_request_duration_seconds_count{family=\"account\"}";
    const QByteArray listRequests = "hollowquay_request_duration_seconds_count{family=\"lists\"}";
    // The good-login series already exists before any login, so its labelled counter is exported
    // from zero.
    QVERIFY(sample(before, good) >= 0);

    // The wrong password and then the right one add one bad login and one good login, and count as
    // two requests of the account family.
    TestClient client(m_server->mainPort());
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, QStringLiteral("wrong")}).code(),
             QStringLiteral("LOGINBAD"));
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    // Sent together, list requests are answered as one run; each still counts.
    for (int i = 0; i < 3; ++i) {
        // All three requests are sent before any reply is read.
        client.send(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()});
    }
    for (int i = 0; i < 3; ++i) {
        const auto reply = client.next();
        QVERIFY(reply.has_value());
        QCOMPARE(reply->code(), QStringLiteral("MAIN_LISTREFRESH"));
    }

    // Fetched directly rather than through scrape(), because the status and content type are
    // checked as well.
    const HttpResult result = httpGet(m_server->server().metricsPort(), QStringLiteral("/metrics"));
    QCOMPARE(result.status, 200);
    // Version 0.0.4 is the Prometheus text exposition format that promtool and the server expect.
    QVERIFY(result.contentType.startsWith("text/plain; version=0.0.4"));
    const QByteArray& after = result.body;
    QCOMPARE(sample(after, good) - sample(before, good), 1.0);
    QCOMPARE(sample(after, bad) - sample(before, bad), 1.0);
    QCOMPARE(sample(after, accountRequests) - sample(before, accountRequests), 2.0);
    QCOMPARE(sample(after, listRequests) - sample(before, listRequests), 3.0);
    // Gauges are compared as absolute values: the one client connection is still open and its
    // member is still logged in.
    QCOMPARE(sample(after, "hollowquay_open_connections{port=\"main\"}"), 1.0);
    QCOMPARE(sample(after, "hollowquay_online_members"), 1.0);
    // The logins and list requests went to the database, so the statement timing count must have
    // grown.
    QVERIFY(sample(after, "hollowquay_database_statement_duration_seconds_count") >
            sample(before, "hollowquay_database_statement_duration_seconds_count"));
    // The whole line is matched, labels and the value 1 included, with SQLite as the database of
    // this in-process server.
    QVERIFY(after.contains("hollowquay_build_info{version=\"" + QByteArray(hq::protocol::ProtocolVersion) +
                           "\",database=\"sqlite\",instance=\"\"} 1\n"));

    const QString promtool = tool(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        if (quickRun()) {
            QSKIP("promtool is not installed (Debian: prometheus); skipped in this quick run");
        }
        QFAIL("promtool is not installed (Debian: prometheus; ./scripts/install-deps installs it)");
    }
    QProcess check;
    // "promtool check metrics" reads the exposition text from stdin, and closing the write channel
    // gives it end of input so it can finish.
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    check.write(after);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    // On failure, promtool's own output becomes the test message.
    QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError());
}

void TestMetrics::onlyMetricsIsServedAndOnlyOnItsOwnPort()
{
    const quint16 metricsPort = m_server->server().metricsPort();
    // Only /metrics is answered; any other path returns 404 even on the metrics port.
    QCOMPARE(httpGet(metricsPort, QStringLiteral("/")).status, 404);
    QCOMPARE(httpGet(metricsPort, QStringLiteral("/IntPro.txt")).status, 404);
    // A query string does not change which path is matched.
    QCOMPARE(httpGet(metricsPort, QStringLiteral("/metrics?x=1")).status, 200);
    // The public web host has no metrics.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/metrics")).status, 404);
    // Anything but a read is refused, and a request that is no HTTP gets an answer and the close.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, metricsPort);
    QVERIFY(socket.waitForConnected(5000));
    // A well-formed POST must be answered with 405, not served and not silently dropped.
    socket.write("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    // Waits until either the answer arrives or the socket closes, whichever comes first.
    QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 405"));
    QTcpSocket junk;
    junk.connectToHost(QHostAddress::LocalHost, metricsPort);
    QVERIFY(junk.waitForConnected(5000));
    // Bytes that are not HTTP must end with the service closing the connection.
    junk.write("\x01\x02 nonsense\r\n\r\n");
    QTRY_VERIFY(junk.state() == QAbstractSocket::UnconnectedState);
}

void TestMetrics::prometheusScrapesALoginCounter()
{
    const QString prometheus = tool(QStringLiteral("prometheus"));
    if (prometheus.isEmpty()) {
        if (quickRun()) {
            QSKIP("prometheus is not installed (Debian: prometheus); skipped in this quick run");
        }
        QFAIL("prometheus is not installed (Debian: prometheus; ./scripts/install-deps installs it)");
    }
    QTemporaryDir dir;
    // One free port for Prometheus's own web listener, which the query below is sent to.
    const QList<quint16> ports = freePorts(1);
    QVERIFY(dir.isValid() && ports.size() == 1);
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Scraping every second keeps the wait for the first sample short.
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: hollowquay\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                     .arg(m_server->server().metricsPort())
                     .toUtf8());
    config.close();

    QProcess server;
    // Merged channels let the whole Prometheus log be shown if the wait times out.
    server.setProcessChannelMode(QProcess::MergedChannels);
    // The database goes into the temporary directory, so each run starts with no stored samples.
    server.start(prometheus, {QStringLiteral("--config.file=") + config.fileName(),
                              QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(ports.at(0))});
    QVERIFY(server.waitForStarted(10000));
    // The guard stops Prometheus even when a check returns early: terminate first, then kill if it
    // has not exited within 10 s.
    const auto stop = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    });

    {
        // Scoped so the client disconnects after logging in; the counter keeps the login
        // afterwards.
        TestClient client(m_server->mainPort());
        QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    }
    // The PromQL selector contains braces and quotes, so it is percent-encoded to fit in the query
    // parameter.
    const QByteArray query = QUrl::toPercentEncoding(QStringLiteral("hollowquay_logins_total{outcome=\"good\"}"));
    const auto scraped = [&] {
        const HttpResult r =
            httpGet(ports.at(0), QStringLiteral("/api/v1/query?query=%1").arg(QString::fromLatin1(query)));
        const QJsonArray result = QJsonDocument::fromJson(r.body)
                                      .object()[QStringLiteral("data")]
                                      .toObject()[QStringLiteral("result")]
                                      .toArray();
        // The query API returns data.result as an array of samples, each with value [timestamp,
        // "number as string"], so element 1 is read as a string and then parsed. The value is -1
        // while nothing has been scraped yet.
        return result.isEmpty() ? -1.0 : result.at(0)[QStringLiteral("value")].toArray().at(1).toString().toDouble();
    };
    // Started and scraped within the bound; the service answers the scrapes meanwhile.
    QTRY_VERIFY2_WITH_TIMEOUT(scraped() >= 1.0, server.readAll().constData(), 60000);
}

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
