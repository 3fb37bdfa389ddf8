// The loss of an instance: two instances on a private PostgreSQL behind a real HAProxy (the shipped
// configuration); the one that holds a member is killed, and the member's client carries on at the other.
#include "seed.h"
#include "store.h"
#include "testclient.h"
#include "testcluster.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// One value that the test reads from the shared database with its own statement.
QVariant queryValue(hq::server::Store& store, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(store.database());
    q.prepare(sql);
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

// Tries until one try succeeds or the time is up; a try may take long itself, which QTRY_* does not count.
bool retryFor(std::chrono::milliseconds time, const std::function<bool()>& attempt)
{
    for (QDeadlineTimer deadline(time);;) {
        if (attempt()) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(100);
    }
}

} // namespace

class TestFailover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledInstancesMemberCarriesOnAtTheOther();
};

void TestFailover::aKilledInstancesMemberCarriesOnAtTheOther()
{
    QString url;
    HQ_REQUIRE_POSTGRES(url);
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")});
    if (haproxy.isEmpty()) {
        if (quickRun()) {
            QSKIP("haproxy is not installed (Debian: haproxy); skipped in this quick run");
        }
        QFAIL("haproxy is not installed (Debian: haproxy; ./scripts/install-deps installs it)");
    }
    LocalCluster cluster;
    QVERIFY2(cluster.start(url, haproxy), qPrintable(cluster.error));
    const QList<quint16>& ports = cluster.ports;
    std::array<QProcess, 2>& instances = cluster.instances;
    const quint16 balancerMain = ports.at(0);
    const quint16 balancerPhoto = ports.at(1);

    hq::server::Store store;
    QString error;
    QVERIFY2(store.open(url, &error), qPrintable(error));
    const qint64 demo =
        queryValue(store, QStringLiteral("SELECT id FROM members WHERE username = ?"), {Demo}).toLongLong();
    const qint64 listing =
        queryValue(store, QStringLiteral("SELECT MIN(id) FROM listings WHERE member_id = ?"), {demo}).toLongLong();
    QVERIFY(demo > 0 && listing > 0);
    const auto instanceOf = [&](qint64 member) {
        return queryValue(store,
                          QStringLiteral("SELECT i.name FROM presence p JOIN instances i ON i.id = p.instance_id WHERE "
                                         "p.member_id = ? AND p.online = 1"),
                          {member})
            .toString();
    };

    // The member logs in through the balancer, starts a photo upload, and a join wizard reserves a name.
    auto member = std::make_unique<TestClient>(balancerMain);
    QCOMPARE(member->request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    const QString first = instanceOf(demo);
    QVERIFY2(first == QLatin1String("1") || first == QLatin1String("2"), qPrintable(first));
    const auto grant =
        member->request(QStringLiteral("CP_UPLOADPHOTO-1"), {QString::number(listing), QStringLiteral("kept.bmp")});
    QCOMPARE(grant.code(), QStringLiteral("CP_STARTUPLOAD-1"));
    auto wizard = std::make_unique<TestClient>(balancerMain);
    const QString newName = QStringLiteral("failover_newcomer");
    QCOMPARE(wizard->request(QStringLiteral("NM_CHECKUSERNAME"), {newName}).code(), QStringLiteral("NM_USEREXSIST-N"));
    const qint64 reserved =
        queryValue(store, QStringLiteral("SELECT id FROM members WHERE username = ?"), {newName}).toLongLong();
    QVERIFY(reserved > 0);

    // The instance that holds them is killed; nothing of it says goodbye.
    const int killedInstance = first.toInt();
    QProcess& killed = instances[size_t(killedInstance - 1)];
    killed.kill();
    QVERIFY(killed.waitForFinished());
    member.reset();
    wizard.reset();
    // Until the balancer has marked it down, it may still send a connection there.
    QVERIFY(retryFor(30s, [&] { return cluster.balancerSees(killedInstance, false); }));
    QVERIFY(retryFor(30s, [&] { return cluster.balancerSees(3 - killedInstance, true); }));

    // The client's reconnection lands on the other instance, which takes its session up. A client
    // whose connection is closed tries again; one that is only slow to be answered waits, since
    // closing a connection that worked would be a logout. The waits are long for a busy machine.
    const auto reconnect = [&] {
        member = std::make_unique<TestClient>(balancerMain);
        member->send(QStringLiteral("RECONNECT"), {Demo});
        const auto reply = member->request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo}, 20000);
        return reply.code() == QLatin1String("EP_USERDATA-1") && reply.field(1) == Demo;
    };
    QVERIFY(retryFor(60s, reconnect));
    QVERIFY(instanceOf(demo) != first);
    QVERIFY(!instanceOf(demo).isEmpty());

    // The photo that the killed instance granted arrives at the other one.
    const QByteArray before =
        store.listings().photo(listing, 1) ? store.listings().photo(listing, 1)->bytes : QByteArray();
    // A photo connection refused on the way is sent again with the same grant, as the client does.
    const auto arrived = [&] {
        return store.listings().photo(listing, 1) && store.listings().photo(listing, 1)->bytes != before;
    };
    const auto send = [&] {
        return sendPhoto(balancerPhoto, grant.field(1), 1, grant.field(2), makeBmp(40, 30)) &&
               QTest::qWaitFor(arrived, 20000);
    };
    QVERIFY(retryFor(60s, send));
    QVERIFY(!store.grants().uploadGrant(grant.field(1), QDateTime::currentMSecsSinceEpoch()));

    // The wizard's name is still its own from the same address.
    std::unique_ptr<TestClient> wizardAgain;
    const auto checkName = [&] {
        wizardAgain = std::make_unique<TestClient>(balancerMain);
        return wizardAgain->request(QStringLiteral("NM_CHECKUSERNAME"), {newName}, 20000).code() ==
               QLatin1String("NM_USEREXSIST-N");
    };
    QVERIFY(retryFor(60s, checkName));
    QCOMPARE(queryValue(store, QStringLiteral("SELECT id FROM members WHERE username = ?"), {newName}).toLongLong(),
             reserved);
}

QTEST_GUILESS_MAIN(TestFailover)
#include "tst_failover.moc"
