// Who is online, lost sessions taken up again, verification grants and a lost wizard's names, as the
// service keeps them: in the database that the instances share, on both databases from one table of
// cases. Two stores on one database stand for two instances; the clock is the test's.
#include "sharedstate.h"
#include "store.h"
#include "testpostgres.h"

#include <QTemporaryDir>
#include <QTest>

using namespace hq::server;
using namespace std::chrono_literals;

class TestSessions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void aSessionMovesAndOnlyItsHolderEndsIt_data() { backends(); }
    void aSessionMovesAndOnlyItsHolderEndsIt();
    void aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow_data();
    void aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow();
    void theOnlineOfAStoppedInstanceAreTakenUpFromTheirAddress_data() { backends(); }
    void theOnlineOfAStoppedInstanceAreTakenUpFromTheirAddress();
    void verificationGrantsAreForTheirAddressAndTime_data() { backends(); }
    void verificationGrantsAreForTheirAddressAndTime();
    void aLostWizardsNamesAreReclaimedOnceOrGivenUp_data() { backends(); }
    void aLostWizardsNamesAreReclaimedOnceOrGivenUp();

private:
    static void backends();
    // A fresh database of the current row; each store opened on it is an instance of its own.
    void freshDatabase();
    bool open(Store& store);
    std::unique_ptr<SharedSessions> sessions(Store& store)
    {
        return std::make_unique<SharedSessions>(m_config, store, [this] { return m_now; });
    }

    QTemporaryDir m_dir;
    int m_files = 0;
    QString m_location;
    ServerConfig m_config;
    qint64 m_now = 0;
    const QHostAddress m_peer{QStringLiteral("127.0.0.2")};
    const QHostAddress m_other{QStringLiteral("127.0.0.3")};
};

#define FRESH_DATABASE()                                                                                               \
    freshDatabase();                                                                                                   \
    if (m_location.isEmpty())                                                                                          \
        return;

void TestSessions::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestSessions::init()
{
    m_config = ServerConfig{};
    // A little ahead of the wall clock, which stamps when a name was reserved.
    m_now = QDateTime::currentMSecsSinceEpoch() + 5000;
}

void TestSessions::backends()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestSessions::freshDatabase()
{
    QFETCH(bool, postgres);
    m_location.clear();
    QString location = m_dir.filePath(QStringLiteral("sessions%1.sqlite").arg(++m_files));
    if (postgres) {
        HQ_REQUIRE_POSTGRES(location);
    }
    m_location = location;
}

bool TestSessions::open(Store& store)
{
    QString error;
    if (!store.open(m_location, &error) || !store.registerInstance(QStringLiteral("instance"), m_now, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return true;
}

void TestSessions::aSessionMovesAndOnlyItsHolderEndsIt()
{
    FRESH_DATABASE();
    Store storeA, storeB;
    QVERIFY(open(storeA) && open(storeB));
    const auto a = sessions(storeA);
    const auto b = sessions(storeB);
    QList<std::pair<qint64, ConnectionId>> movedFromA;
    a->setOnMovedAway([&](qint64 member, ConnectionId connection) { movedFromA.append({member, connection}); });
    const qint64 five = storeA.members().reserveName(QStringLiteral("five"));
    QVERIFY(!a->holder(five));
    a->begin(five, 1, m_peer);
    QCOMPARE(a->holder(five), ConnectionId(1));
    a->begin(five, 2, m_other);
    QCOMPARE(a->holder(five), ConnectionId(2));
    QCOMPARE(a->onlineCount(), 1);
    // The older connection closing does not end the session that moved on, here or anywhere.
    a->end(five, 1, m_peer);
    QCOMPARE(a->holder(five), ConnectionId(2));
    QVERIFY(!a->mayTakeUp(five, m_peer));
    QVERIFY(!b->mayTakeUp(five, m_other));
    // A login on the other instance moves it there, and this one hears of it.
    b->begin(five, 7, m_peer);
    QTRY_COMPARE_WITH_TIMEOUT(movedFromA, (QList<std::pair<qint64, ConnectionId>>{{five, 2}}), 10000);
    QVERIFY(!a->holder(five));
    QCOMPARE(b->holder(five), ConnectionId(7));
    a->end(five, 2, std::nullopt);
    QVERIFY(storeA.memberState().presence(five, m_now));
    b->end(five, 7, std::nullopt);
    QVERIFY(!b->holder(five));
    QCOMPARE(b->onlineCount(), 0);
    QVERIFY(!storeA.memberState().presence(five, m_now));
}

void TestSessions::aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("afterSeconds");
    QTest::addColumn<bool>("takenUp");
    for (const bool postgres : {false, true}) {
        const char* db = postgres ? "postgresql" : "sqlite";
        const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s, %s", db, name) << postgres; };
        row("lost, same address, in time") << true << QStringLiteral("127.0.0.2") << 59 << true;
        row("lost, as IPv4-mapped IPv6") << true << QStringLiteral("::ffff:127.0.0.2") << 10 << true;
        row("lost, at the window's end") << true << QStringLiteral("127.0.0.2") << 60 << false;
        row("lost, other address") << true << QStringLiteral("127.0.0.3") << 1 << false;
        row("logged out") << false << QStringLiteral("127.0.0.2") << 1 << false;
    }
}

void TestSessions::aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow()
{
    QFETCH(bool, lost);
    QFETCH(QString, from);
    QFETCH(int, afterSeconds);
    QFETCH(bool, takenUp);
    FRESH_DATABASE();
    Store storeA, storeB;
    QVERIFY(open(storeA) && open(storeB));
    const auto a = sessions(storeA);
    const auto b = sessions(storeB);
    const qint64 five = storeA.members().reserveName(QStringLiteral("five"));
    a->begin(five, 1, m_peer);
    a->end(five, 1, lost ? std::optional(m_peer) : std::nullopt);
    m_now += afterSeconds * 1000;
    // Whichever instance the client comes back to.
    QCOMPARE(b->mayTakeUp(five, QHostAddress(from)), takenUp);
    QCOMPARE(a->mayTakeUp(five, QHostAddress(from)), takenUp);
    if (takenUp) {
        // Taken up, it is online again and no longer lost: once only.
        b->begin(five, 2, QHostAddress(from));
        QVERIFY(!a->mayTakeUp(five, QHostAddress(from)));
        QVERIFY(!b->mayTakeUp(five, QHostAddress(from)));
        b->end(five, 2, std::nullopt);
        QVERIFY(!a->mayTakeUp(five, QHostAddress(from)));
    }
    a->expire();
    QVERIFY(!b->mayTakeUp(five, m_other));
}

void TestSessions::theOnlineOfAStoppedInstanceAreTakenUpFromTheirAddress()
{
    FRESH_DATABASE();
    auto before = std::make_unique<Store>();
    QVERIFY(open(*before));
    // Members with a stored profile: the sweep gives up names that never had one.
    const qint64 online = before->members().reserveName(QStringLiteral("online"));
    const qint64 lost = before->members().reserveName(QStringLiteral("lost"));
    QVERIFY(before->members().storeProfile(online, {}, QByteArray("sealed")) &&
            before->members().storeProfile(lost, {}, QByteArray("s")));
    {
        const auto s = sessions(*before);
        s->begin(online, 1, m_peer);
        s->begin(lost, 2, m_other);
        s->end(lost, 2, m_other);
    }
    m_now += 30'000;
    const qint64 gone = before->instanceId();
    before.reset();

    Store after;
    QVERIFY(open(after));
    const auto s = sessions(after);
    QTRY_VERIFY_WITH_TIMEOUT(!after.isInstanceAlive(gone), 10000);
    QVERIFY(!s->mayTakeUp(online, m_other));
    QVERIFY(!s->mayTakeUp(lost, m_peer));
    QVERIFY(s->mayTakeUp(online, m_peer));
    QVERIFY(s->mayTakeUp(lost, m_other));
    // The lost one's window still counts from its loss.
    m_now += 30'000;
    s->expire();
    QVERIFY(!s->mayTakeUp(lost, m_other));
    QVERIFY(s->mayTakeUp(online, m_peer));
}

void TestSessions::verificationGrantsAreForTheirAddressAndTime()
{
    FRESH_DATABASE();
    Store storeA, storeB;
    QVERIFY(open(storeA) && open(storeB));
    const auto a = sessions(storeA);
    const auto b = sessions(storeB);
    const qint64 five = storeA.members().reserveName(QStringLiteral("five"));
    const qint64 six = storeA.members().reserveName(QStringLiteral("six"));
    a->grantVerification(five, m_peer);
    QVERIFY(b->verificationGranted(five, m_peer));
    QVERIFY(!b->verificationGranted(five, m_other));
    QVERIFY(!b->verificationGranted(six, m_peer));
    // Nine wrong codes leave it, the tenth withdraws it, wherever they are given.
    for (int i = 0; i < 9; ++i) {
        (i % 2 == 0 ? a : b)->wrongCode(five);
    }
    QVERIFY(a->verificationGranted(five, m_peer));
    QVERIFY(b->verificationGranted(five, m_peer));
    b->wrongCode(five);
    QVERIFY(!a->verificationGranted(five, m_peer));
    QVERIFY(!b->verificationGranted(five, m_peer));
    // A new grant counts afresh, and lasts its lifetime.
    a->grantVerification(five, m_peer);
    b->wrongCode(five);
    m_now += m_config.grantLifetime.count() - 1;
    QVERIFY(b->verificationGranted(five, m_peer));
    m_now += 1;
    QVERIFY(!b->verificationGranted(five, m_peer));
    a->grantVerification(six, m_peer);
    b->endVerification(six);
    QVERIFY(!a->verificationGranted(six, m_peer));
}

void TestSessions::aLostWizardsNamesAreReclaimedOnceOrGivenUp()
{
    FRESH_DATABASE();
    Store storeA, storeB;
    QVERIFY(open(storeA) && open(storeB));
    const auto a = sessions(storeA);
    const auto b = sessions(storeB);
    QList<qint64> names;
    for (const char* name : {"n11", "n12", "n13", "n14"}) {
        names << storeA.members().reserveName(QString::fromLatin1(name));
    }
    a->keepReservations({names[0], names[1], names[2]}, m_peer);
    QVERIFY(!b->reclaimReservation(names[0], m_other));
    QVERIFY(b->reclaimReservation(names[0], m_peer));
    QVERIFY(!a->reclaimReservation(names[0], m_peer));
    QVERIFY(!b->reclaimReservation(names[3], m_peer));
    m_now += 30'000;
    a->expire();
    QVERIFY(a->reclaimReservation(names[1], m_peer));
    m_now += 30'000;
    QVERIFY(!b->reclaimReservation(names[2], m_peer));
    // The name nobody took back in time is given up; those taken back stay their wizards'.
    a->expire();
    QVERIFY(!storeB.members().byId(names[2]));
    QVERIFY(storeB.members().byId(names[0]));
    QVERIFY(storeB.members().byId(names[1]));
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
