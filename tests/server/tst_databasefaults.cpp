// What the database does to a cluster of two instances: a PostgreSQL of this test alone, stopped at once
// and started again, and the connections that hear the other instances cut. The instances are reached
// directly on their own ports, so that the test knows which one answers.
#include "seed.h"
#include "store.h"
#include "testclient.h"
#include "testcluster.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// A PostgreSQL that only this test uses (scripts/postgres in a folder of its own), so that stopping it
// hits no other test.
class PrivatePostgres
{
public:
    ~PrivatePostgres() { run(QStringLiteral("stop")); }

    bool run(const QString& verb)
    {
        // Its server runs as another user when the tests run as root, and must reach the folder.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ExeOther |
                                                QFileDevice::ReadOther | QFileDevice::ExeGroup);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(HQ_SOURCE_DIR "/scripts/postgres"), {verb, m_dir.path()});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            return false;
        }
        if (verb == QLatin1String("start")) {
            url = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        }
        return true;
    }

    QString url;

private:
    QTemporaryDir m_dir;
};

// One value read with the test's own short-lived connection, or an invalid one when it cannot be read.
QVariant queryValue(const QString& url, const QString& sql, const QVariantList& values = {})
{
    hq::server::Store store;
    QString error;
    if (!store.openReader(url, &error)) {
        return {};
    }
    QSqlQuery q(store.database());
    q.prepare(sql);
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

// A login with the right password on a fresh connection, kept open when it worked.
bool logIn(quint16 port, std::unique_ptr<TestClient>& client)
{
    client = std::make_unique<TestClient>(port);
    return client->request(QStringLiteral("LOGIN"), {Demo, DemoPassword}, 3000).code() == QLatin1String("LOGINGOOD");
}

} // namespace

class TestDatabaseFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aRestartOfPostgresIsSurvivedByBothInstances();
    void aCutNotificationConnectionIsNoticedAndHeardAgain();

private:
    bool startCluster(LocalCluster& cluster);

    PrivatePostgres m_postgres;
    QString m_haproxy;
};

void TestDatabaseFaults::initTestCase()
{
    m_haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")});
    if (m_haproxy.isEmpty() || !m_postgres.run(QStringLiteral("start")) || m_postgres.url.isEmpty()) {
        if (quickRun()) {
            QSKIP("PostgreSQL or haproxy is not installed; skipped in this quick run");
        }
        QFAIL("PostgreSQL 15 and haproxy are needed (./scripts/install-deps installs them)");
    }
    // The test's server runs without fsync and, by default, commits without waiting for its log; a
    // commit acknowledged must survive the stop, as on a server set up for its data.
    hq::server::Store store;
    QString error;
    QVERIFY2(store.open(m_postgres.url, &error), qPrintable(error));
    QSqlQuery q(store.database());
    QVERIFY(q.exec(QStringLiteral("ALTER DATABASE hollowquay SET synchronous_commit = on")));
}

bool TestDatabaseFaults::startCluster(LocalCluster& cluster)
{
    // Each cluster makes a key of its own, which the passwords of a database filled before do not open.
    QString error;
    if (!resetTestPostgres(m_postgres.url, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    if (!cluster.start(m_postgres.url, m_haproxy)) {
        qWarning().noquote() << cluster.error;
        return false;
    }
    return true;
}

void TestDatabaseFaults::aRestartOfPostgresIsSurvivedByBothInstances()
{
    LocalCluster cluster;
    QVERIFY(startCluster(cluster));
    const quint16 mainA = cluster.ports.at(3);
    const quint16 webA = cluster.ports.at(5);
    const quint16 mainB = cluster.ports.at(6);
    const quint16 webB = cluster.ports.at(8);
    const qint64 demo =
        queryValue(m_postgres.url, QStringLiteral("SELECT id FROM members WHERE username = ?"), {Demo}).toLongLong();
    const QString listing =
        queryValue(m_postgres.url, QStringLiteral("SELECT MIN(id) FROM listings WHERE member_id = ? AND published = 1"),
                   {demo})
            .toString();
    QVERIFY(demo > 0 && !listing.isEmpty());

    // A member on A stores something, and is told it is stored.
    std::unique_ptr<TestClient> member;
    QVERIFY(logIn(mainA, member));
    const QString title = QStringLiteral("stored before the restart");
    const QStringList edit{listing,
                           QStringLiteral("Pets"),
                           QStringLiteral("<Select>"),
                           title,
                           QStringLiteral("d"),
                           QStringLiteral("Price"),
                           QStringLiteral("5"),
                           QString(),
                           QStringLiteral("m"),
                           QString(),
                           QString(),
                           QString(),
                           QString(),
                           QString(),
                           QStringLiteral("False"),
                           QStringLiteral("False"),
                           QStringLiteral("False")};
    QCOMPARE(member->request(QStringLiteral("EL_EDITLISTING"), edit).code(), QStringLiteral("EL_LISTINGUPDATED"));

    QVERIFY(m_postgres.run(QStringLiteral("crash")));
    // While it is away, the right password is never refused: the request waits a few seconds, then
    // its connection closes without an answer, for the client to connect again.
    TestClient during(mainB);
    during.send(QStringLiteral("LOGIN"), {Demo, DemoPassword});
    member->send(QStringLiteral("PING"));
    QVERIFY(during.waitForDisconnected(15000));
    QVERIFY(!during.next(0));
    // Both say so to the balancer, and a page that cannot be read is not called missing.
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(webA, QStringLiteral("/health")).status, 503, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(webB, QStringLiteral("/health")).status, 503, 5000);
    QCOMPARE(httpGet(webA, QStringLiteral("/listings/%1.htm").arg(listing)).status, 503);
    member->send(QStringLiteral("PING"));

    QVERIFY(m_postgres.run(QStringLiteral("start")));
    // Within 10 s of its return both instances serve again, by themselves.
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(webA, QStringLiteral("/health")).status, 200, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(webB, QStringLiteral("/health")).status, 200, 10000);
    // The member that A held is still A's, and served there.
    const auto data = member->request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo}, 8000);
    QCOMPARE(data.code(), QStringLiteral("EP_USERDATA-1"));
    QCOMPARE(data.field(1), Demo);
    // The right password logs in on B, which A hears of: one instance serves the member.
    std::unique_ptr<TestClient> onB;
    bool inB = false;
    QTRY_VERIFY_WITH_TIMEOUT(inB || (inB = logIn(mainB, onB)), 10000);
    const auto logout = member->next(5000);
    QVERIFY(logout);
    QCOMPARE(logout->code(), QStringLiteral("LOGOUT"));
    // And on A again.
    std::unique_ptr<TestClient> onA;
    QVERIFY(logIn(mainA, onA));
    QCOMPARE(onB->next(5000).value_or(hq::protocol::WireMessage{}).code(), QStringLiteral("LOGOUT"));
    QCOMPARE(queryValue(m_postgres.url,
                        QStringLiteral("SELECT COUNT(*) FROM presence p JOIN instances i ON i.id = p.instance_id "
                                       "WHERE p.member_id = ? AND p.online = 1 AND i.name = '1'"),
                        {demo})
                 .toInt(),
             1);
    QCOMPARE(httpGet(webA, QStringLiteral("/listings/%1.htm").arg(listing)).status, 200);
    // Nothing acknowledged was lost.
    QCOMPARE(
        queryValue(m_postgres.url, QStringLiteral("SELECT title FROM listings WHERE id = ?"), {listing}).toString(),
        title);
}

void TestDatabaseFaults::aCutNotificationConnectionIsNoticedAndHeardAgain()
{
    LocalCluster cluster;
    QVERIFY(startCluster(cluster));
    const quint16 mainA = cluster.ports.at(3);
    const quint16 mainB = cluster.ports.at(6);
    // Both instances' listening connections are ended by the database's administrator.
    QCOMPARE(queryValue(m_postgres.url, QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                                       "WHERE datname = current_database() AND query LIKE 'LISTEN %'"))
                 .toInt(),
             2);
    // A login on A, then one on B: A hears of it (again, or by reading who is online when it listens
    // again), and logs its connection out.
    std::unique_ptr<TestClient> onA;
    QVERIFY(logIn(mainA, onA));
    std::unique_ptr<TestClient> onB;
    QVERIFY(logIn(mainB, onB));
    const auto logout = onA->next(8000);
    QVERIFY(logout);
    QCOMPARE(logout->code(), QStringLiteral("LOGOUT"));
    QVERIFY(onA->waitForDisconnected());
    // B still serves it.
    QCOMPARE(onB->request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo}).field(1), Demo);
}

QTEST_GUILESS_MAIN(TestDatabaseFaults)
#include "tst_databasefaults.moc"
