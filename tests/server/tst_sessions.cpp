#include "sessions.h"

#include <QTest>

using namespace hq::server;
using namespace std::chrono_literals;

// Who is online, lost sessions taken up again, verification grants and a lost wizard's names, on a
// clock the test turns.
class TestSessions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void aSessionMovesAndOnlyItsHolderEndsIt();
    void aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow_data();
    void aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow();
    void departuresCarryTheOnlineAcrossARestart();
    void verificationGrantsAreForTheirAddressAndTime();
    void aLostWizardsNamesAreReclaimedOnceOrGivenUp();

private:
    MemorySessions sessions()
    {
        return MemorySessions(m_config, [this] { return m_now; });
    }

    ServerConfig m_config;
    QDateTime m_now;
    const QHostAddress m_peer{QStringLiteral("127.0.0.2")};
    const QHostAddress m_other{QStringLiteral("127.0.0.3")};
};

void TestSessions::init()
{
    m_config = ServerConfig{};
    m_now = QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::UTC);
}

void TestSessions::aSessionMovesAndOnlyItsHolderEndsIt()
{
    auto s = sessions();
    QVERIFY(!s.holder(5));
    s.begin(5, 1, m_peer);
    QCOMPARE(s.holder(5), ConnectionId(1));
    s.begin(5, 2, m_other);
    QCOMPARE(s.holder(5), ConnectionId(2));
    QCOMPARE(s.onlineCount(), 1);
    // The older connection closing does not end the session that moved on.
    s.end(5, 1, m_peer);
    QCOMPARE(s.holder(5), ConnectionId(2));
    QVERIFY(!s.mayTakeUp(5, m_peer));
    s.end(5, 2, std::nullopt);
    QVERIFY(!s.holder(5));
    QCOMPARE(s.onlineCount(), 0);
}

void TestSessions::aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow_data()
{
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("afterSeconds");
    QTest::addColumn<bool>("takenUp");
    QTest::newRow("lost, same address, in time") << true << QStringLiteral("127.0.0.2") << 59 << true;
    QTest::newRow("lost, as IPv4-mapped IPv6") << true << QStringLiteral("::ffff:127.0.0.2") << 10 << true;
    QTest::newRow("lost, at the window's end") << true << QStringLiteral("127.0.0.2") << 60 << true;
    QTest::newRow("lost, too late") << true << QStringLiteral("127.0.0.2") << 61 << false;
    QTest::newRow("lost, other address") << true << QStringLiteral("127.0.0.3") << 1 << false;
    QTest::newRow("logged out") << false << QStringLiteral("127.0.0.2") << 1 << false;
}

void TestSessions::aLostSessionIsTakenUpOnceFromItsAddressWithinTheWindow()
{
    QFETCH(bool, lost);
    QFETCH(QString, from);
    QFETCH(int, afterSeconds);
    QFETCH(bool, takenUp);
    auto s = sessions();
    s.begin(5, 1, m_peer);
    s.end(5, 1, lost ? std::optional(m_peer) : std::nullopt);
    m_now = m_now.addSecs(afterSeconds);
    QCOMPARE(s.mayTakeUp(5, QHostAddress(from)), takenUp);
    if (takenUp) {
        // Taken up, it is online again and no longer a departure: once only.
        s.begin(5, 2, QHostAddress(from));
        QVERIFY(!s.mayTakeUp(5, QHostAddress(from)));
        s.end(5, 2, std::nullopt);
        QVERIFY(!s.mayTakeUp(5, QHostAddress(from)));
    }
    s.expire();
    QVERIFY(!s.mayTakeUp(5, m_other));
}

void TestSessions::departuresCarryTheOnlineAcrossARestart()
{
    auto before = sessions();
    before.begin(5, 1, m_peer);
    before.begin(6, 2, m_other);
    before.end(6, 2, m_other);
    m_now = m_now.addSecs(30);
    const auto carried = before.departures();
    QCOMPARE(carried.size(), 2);
    QCOMPARE(carried.value(5).when, m_now); // online until now
    QCOMPARE(carried.value(6).when, m_now.addSecs(-30));

    auto after = sessions();
    after.restoreDepartures(carried);
    QVERIFY(after.mayTakeUp(5, m_peer));
    QVERIFY(after.mayTakeUp(6, m_other));
    QVERIFY(!after.mayTakeUp(6, m_peer));
    // The window still counts from the departure.
    m_now = m_now.addSecs(31);
    after.expire();
    QVERIFY(after.mayTakeUp(5, m_peer));
    QVERIFY(!after.mayTakeUp(6, m_other));
}

void TestSessions::verificationGrantsAreForTheirAddressAndTime()
{
    auto s = sessions();
    s.grantVerification(5, m_peer);
    QVERIFY(s.verificationGranted(5, m_peer));
    QVERIFY(!s.verificationGranted(5, m_other));
    QVERIFY(!s.verificationGranted(6, m_peer));
    // Nine wrong codes leave it, the tenth withdraws it.
    for (int i = 0; i < 9; ++i) {
        s.wrongCode(5);
    }
    QVERIFY(s.verificationGranted(5, m_peer));
    s.wrongCode(5);
    QVERIFY(!s.verificationGranted(5, m_peer));
    // A new grant counts afresh, and lasts its lifetime.
    s.grantVerification(5, m_peer);
    s.wrongCode(5);
    m_now = m_now.addMSecs(m_config.grantLifetime.count() - 1);
    QVERIFY(s.verificationGranted(5, m_peer));
    m_now = m_now.addMSecs(1);
    QVERIFY(!s.verificationGranted(5, m_peer));
    s.grantVerification(6, m_peer);
    s.endVerification(6);
    QVERIFY(!s.verificationGranted(6, m_peer));
}

void TestSessions::aLostWizardsNamesAreReclaimedOnceOrGivenUp()
{
    auto s = sessions();
    s.keepReservations({11, 12, 13}, m_peer);
    QVERIFY(!s.reclaimReservation(11, m_other));
    QVERIFY(s.reclaimReservation(11, m_peer));
    QVERIFY(!s.reclaimReservation(11, m_peer));
    QVERIFY(!s.reclaimReservation(14, m_peer));
    m_now = m_now.addSecs(30);
    QVERIFY(s.expire().isEmpty());
    QVERIFY(s.reclaimReservation(12, m_peer));
    m_now = m_now.addSecs(30);
    QVERIFY(!s.reclaimReservation(13, m_peer));
    // Those nobody took back are handed over to be given up, once.
    QCOMPARE(s.expire(), QList<qint64>{13});
    QVERIFY(s.expire().isEmpty());
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
