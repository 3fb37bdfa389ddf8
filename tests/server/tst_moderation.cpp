// Moderation from the command line against a running service: on SQLite in this process, and on
// PostgreSQL with two instances (processes) sharing the database.
#include "admin.h"
#include "seed.h"
#include "testclient.h"
#include "testcluster.h"
#include "testpostgres.h"
#include "testserver.h"
#include "testtool.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The seeded demo member, whose listings and mail the moderation commands act on.
const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// Where the service runs and how the operator's command reaches its database.
struct Target
{
    QList<quint16> mainPorts; // one per instance
    quint16 webPort = 0;
    // Placed after "admin" on every command line; they point the tool at an instance's data
    // directory, and for the cluster at the key file as well.
    QStringList adminOptions;
    // Starts from the caller's environment; the PostgreSQL run adds the database URL to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The file where the service records outgoing mail, read to get the reset code.
    QString outbox;
};

// Each call runs the tool as a separate process with the target's options and environment.
ToolRun admin(const Target& t, const QStringList& command)
{
    return runTool(QStringList{QStringLiteral("admin")} + t.adminOptions + command, t.env);
}

// Uses a fresh connection for each attempt and returns only the reply code, waiting up to 15 s for
// it.
QString login(quint16 port, const QString& password)
{
    TestClient client(port);
    return client.request(QStringLiteral("LOGIN"), {Demo, password}, 15000).code();
}

// Every command once, as an operator would use them on a member who misbehaves.
void moderate(const Target& t)
{
    ToolRun run = admin(t, {QStringLiteral("members")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The leading newline makes the pattern match the start of the demo row.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("\\ndemo +5 yes"))), qPrintable(run.out));

    // The upper-case name is still found, and the output shows the stored lower-case name.
    run = admin(t, {QStringLiteral("member"), QStringLiteral("DEMO")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    for (const char* expected :
         {"Member      demo", "E-mail      ", "Verified    yes", "Suspended   no", "Listings:"}) {
        QVERIFY2(run.out.contains(QLatin1String(expected)), qPrintable(run.out));
    }
    QCOMPARE(run.out.count(QStringLiteral(" published ")), 5);

    // Suspended: the session on the last instance is logged out, and no instance lets the member in.
    {
        // In the two-instance run this session is on the second instance, while the tool is given
        // the first instance's data directory.
        TestClient online(t.mainPorts.constLast());
        QCOMPARE(online.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
        run = admin(t, {QStringLiteral("suspend"), Demo});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // LOGOUT arrives without any request from the client and is followed by the disconnect.
        const auto told = online.next(10000);
        QVERIFY2(told.has_value(), "the suspended member's session is told");
        QCOMPARE(told->code(), QStringLiteral("LOGOUT"));
        QVERIFY(online.waitForDisconnected(10000));
    }
    // Each instance must refuse the suspended member, not only the one that held the session.
    for (const quint16 port : t.mainPorts) {
        QCOMPARE(login(port, DemoPassword), QStringLiteral("LOGINBAD"));
    }
    run = admin(t, {QStringLiteral("member"), Demo});
    QVERIFY(run.out.contains(QLatin1String("Suspended   yes")));
    run = admin(t, {QStringLiteral("unsuspend"), Demo});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(login(t.mainPorts.constFirst(), DemoPassword), QStringLiteral("LOGINGOOD"));

    // A removed listing's page and photo are gone at once.
    QCOMPARE(httpGet(t.webPort, QStringLiteral("/listings/1.htm")).status, 200);
    // Both the listing's page and its photo are served before the removal, so the 404s below come
    // from the command.
    QCOMPARE(httpGet(t.webPort, QStringLiteral("/photos/1-1.jpg")).status, 200);
    run = admin(t, {QStringLiteral("remove-listing"), QStringLiteral("1")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Checked right after the command returns, with no waiting.
    QCOMPARE(httpGet(t.webPort, QStringLiteral("/listings/1.htm")).status, 404);
    QCOMPARE(httpGet(t.webPort, QStringLiteral("/photos/1-1.jpg")).status, 404);

    // A reset sets a one-time password that goes to the outbox; the old one stops working.
    run = admin(t, {QStringLiteral("reset-password"), Demo});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile outbox(t.outbox);
    QVERIFY(outbox.open(QIODevice::ReadOnly));
    const auto match = QRegularExpression(QStringLiteral("RESET  to=<[^>]+> user=demo code=([A-Z0-9]+) "))
                           .match(QString::fromUtf8(outbox.readAll()));
    QVERIFY(match.hasMatch());
    // The new code appears only in the outbox, never in the command's output.
    QVERIFY(!run.out.contains(match.captured(1)));
    QCOMPARE(login(t.mainPorts.constFirst(), DemoPassword), QStringLiteral("LOGINBAD"));
    // The one-time code is accepted on the other instance, and the old password is refused.
    QCOMPARE(login(t.mainPorts.constLast(), match.captured(1)), QStringLiteral("LOGINGOOD"));

    // What is not there is said so, and a name is only ever a value.
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("suspend"), QStringLiteral("nobody")},
          QStringList{QStringLiteral("member"), QStringLiteral("demo' OR '1'='1")},
          QStringList{QStringLiteral("remove-listing"), QStringLiteral("1")},
          QStringList{QStringLiteral("remove-listing"), QStringLiteral("2; DELETE FROM listings")}}) {
        // Each case must exit with 1 and report a missing member or listing. Listing 1 is already
        // removed, and text with quotes or a semicolon is looked up only as a name or ID.
        run = admin(t, wrong);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("no member")) || run.err.contains(QLatin1String("no listing")),
                 qPrintable(run.err));
    }
    // Listing 2 is still served, so the text after its number removed nothing.
    QCOMPARE(httpGet(t.webPort, QStringLiteral("/listings/2.htm")).status, 200);
    // An unknown command exits with 2, a different code from the 1 used for a missing member or
    // listing.
    QCOMPARE(admin(t, {QStringLiteral("frobnicate")}).exitCode, 2);

    // Who did what, in order.
    run = admin(t, {QStringLiteral("audit")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = run.out.trimmed().split(QLatin1Char('\n'));
    const QStringList actions{QStringLiteral("suspend demo"), QStringLiteral("unsuspend demo"),
                              QStringLiteral("remove-listing 1 of demo: "), QStringLiteral("reset-password demo")};
    // Exactly four entries, one for each successful change; the lookups and refused commands above
    // add none.
    QCOMPARE(lines.size(), actions.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Each entry names the acting operator and then the action, and a removal also names the
        // listing's owner.
        QVERIFY2(lines.at(i).contains(QLatin1Char(' ') + hq::server::auditUser() + QLatin1Char(' ') + actions.at(i)),
                 qPrintable(lines.at(i)));
    }
}

} // namespace

class TestModeration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onSqlite();
    void onPostgresWithTwoInstances();
};

void TestModeration::onSqlite()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.lastError));
    Target t;
    t.mainPorts = {server.mainPort()};
    t.webPort = server.webPort();
    // The tool finds the SQLite database through the server's data directory.
    t.adminOptions = {QStringLiteral("--data"), server.dataDir()};
    t.outbox = server.dataDir() + QStringLiteral("/outbox.log");
    moderate(t);
}

void TestModeration::onPostgresWithTwoInstances()
{
    QString url;
    HQ_REQUIRE_POSTGRES(url);
    // /usr/sbin is searched as well, since haproxy is often installed there outside a user's PATH.
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")});
    if (haproxy.isEmpty()) {
        if (quickRun()) {
            QSKIP("haproxy is not installed (Debian: haproxy); skipped in this quick run");
        }
        QFAIL("haproxy is not installed (Debian: haproxy; ./scripts/install-deps installs it)");
    }
    LocalCluster cluster;
    QVERIFY2(cluster.start(url, haproxy), qPrintable(cluster.error));
    Target t;
    t.mainPorts = {cluster.ports.at(3), cluster.ports.at(6)};
    t.webPort = cluster.ports.at(5);
    const QString firstData = cluster.dir.filePath(QStringLiteral("instance1"));
    // The tool uses the first instance's data directory and the cluster's key file.
    t.adminOptions = {QStringLiteral("--data"), firstData, QStringLiteral("--key-file"),
                      cluster.dir.filePath(QStringLiteral("secret.key"))};
    // Through this variable the tool reaches the same PostgreSQL database that both instances
    // share.
    t.env.insert(QStringLiteral("HOLLOWQUAY_DATABASE"), url);
    t.outbox = firstData + QStringLiteral("/outbox.log");
    moderate(t);
}

QTEST_GUILESS_MAIN(TestModeration)
#include "tst_moderation.moc"
