#include "ratelimits.h"

#include <QTest>

using namespace hq::server;
using namespace std::chrono_literals;

// The login back-off and the mail and profile quotas on a clock the test turns: no waiting.
class TestRateLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void loginDelayDoublesAfterTheFreeFailuresUpToItsMaximum();
    void loginFailuresCountPerNameAndPerAddress();
    void loginFailuresAreForgottenAfterAQuietTime();
    void memberMailOnceAMinuteForEachKind();
    void mailWithinEachLimitAndTheHourSlides_data();
    void mailWithinEachLimitAndTheHourSlides();
    void mailReserveKeepsAShareForNewcomers();
    void newProfilesPerConnectionAndPerAddressHour();
    void refusalsAreSummedOncePerInterval();

private:
    MemoryRateLimits limits()
    {
        return MemoryRateLimits(m_config, [this] { return m_now; });
    }
    void fail(RateLimits& l, const char* name, const QHostAddress& peer, int times);

    ServerConfig m_config;
    std::chrono::milliseconds m_now{1'000'000};
    const QHostAddress m_peer{QStringLiteral("127.0.0.2")};
    const QHostAddress m_other{QStringLiteral("127.0.0.3")};
};

void TestRateLimits::init()
{
    m_config = ServerConfig{};
    m_now = 1'000'000ms;
}

void TestRateLimits::fail(RateLimits& l, const char* name, const QHostAddress& peer, int times)
{
    for (int i = 0; i < times; ++i) {
        l.loginFailed(QString::fromLatin1(name), peer);
    }
}

void TestRateLimits::loginDelayDoublesAfterTheFreeFailuresUpToItsMaximum()
{
    auto l = limits();
    const QString ann = QStringLiteral("ann");
    fail(l, "ann", m_peer, 2);
    QCOMPARE(l.loginWait(ann, m_peer), 0ms);
    // The third failure makes the next attempt wait: 1 s, then 2 s, 4 s...
    fail(l, "ann", m_peer, 1);
    QCOMPARE(l.loginWait(ann, m_peer), 1s);
    m_now += 400ms;
    QCOMPARE(l.loginWait(ann, m_peer), 600ms);
    m_now += 600ms;
    QCOMPARE(l.loginWait(ann, m_peer), 0ms);
    fail(l, "ann", m_peer, 1);
    QCOMPARE(l.loginWait(ann, m_peer), 2s);
    fail(l, "ann", m_peer, 1);
    QCOMPARE(l.loginWait(ann, m_peer), 4s);
    // However many more, never past the maximum.
    fail(l, "ann", m_peer, 40);
    QCOMPARE(l.loginWait(ann, m_peer), 60s);
    // The name's letter case makes no other name.
    QCOMPARE(l.loginWait(QStringLiteral("ANN"), m_other), 60s);
}

void TestRateLimits::loginFailuresCountPerNameAndPerAddress()
{
    auto l = limits();
    // Three names from one address: the address is held back, the names and other addresses are not.
    fail(l, "ann", m_peer, 1);
    fail(l, "bob", m_peer, 1);
    fail(l, "cy", m_peer, 1);
    QCOMPARE(l.loginWait(QStringLiteral("dee"), m_peer), 1s);
    QCOMPARE(l.loginWait(QStringLiteral("ann"), m_other), 0ms);
    // One name from three addresses: the name is held back everywhere.
    fail(l, "eve", m_other, 1);
    fail(l, "eve", QHostAddress(QStringLiteral("127.0.0.4")), 2);
    QCOMPARE(l.loginWait(QStringLiteral("eve"), QHostAddress(QStringLiteral("127.0.0.5"))), 1s);
    // A right password clears the name's count, not the address's.
    l.loginSucceeded(QStringLiteral("EVE"));
    QCOMPARE(l.loginWait(QStringLiteral("eve"), QHostAddress(QStringLiteral("127.0.0.5"))), 0ms);
    l.loginSucceeded(QStringLiteral("cy"));
    QCOMPARE(l.loginWait(QStringLiteral("cy"), m_peer), 1s);
}

void TestRateLimits::loginFailuresAreForgottenAfterAQuietTime()
{
    // Delays longer than the memory: only forgetting ends the wait.
    m_config.loginDelay = 10min;
    m_config.loginDelayMax = 20min;
    auto l = limits();
    fail(l, "ann", m_peer, 12);
    QVERIFY(l.loginWait(QStringLiteral("ann"), m_peer) > 0ms);
    m_now += m_config.loginFailureMemory - 1ms;
    QVERIFY(l.loginWait(QStringLiteral("ann"), m_peer) > 0ms);
    m_now += 1ms;
    // Forgotten even before housekeeping comes by, and the count starts again from nothing.
    QCOMPARE(l.loginWait(QStringLiteral("ann"), m_peer), 0ms);
    fail(l, "ann", m_peer, 1);
    QCOMPARE(l.loginWait(QStringLiteral("ann"), m_peer), 0ms);
    l.expire();
    fail(l, "ann", m_peer, 1);
    QCOMPARE(l.loginWait(QStringLiteral("ann"), m_peer), 0ms);
}

void TestRateLimits::memberMailOnceAMinuteForEachKind()
{
    auto l = limits();
    QVERIFY(l.allowMemberMail(7, MailKind::Verification));
    QVERIFY(!l.allowMemberMail(7, MailKind::Verification));
    QVERIFY(l.allowMemberMail(7, MailKind::PasswordReset));
    QVERIFY(l.allowMemberMail(8, MailKind::Verification));
    m_now += 59s;
    l.expire();
    QVERIFY(!l.allowMemberMail(7, MailKind::Verification));
    m_now += 1s;
    QVERIFY(l.allowMemberMail(7, MailKind::Verification));
}

void TestRateLimits::mailWithinEachLimitAndTheHourSlides_data()
{
    QTest::addColumn<int>("perConnection");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("perHour");
    QTest::addColumn<bool>("newConnections"); // each mail from a connection of its own
    QTest::addColumn<bool>("otherAddresses"); // each mail from an address of its own
    QTest::addColumn<int>("allowed");
    QTest::newRow("per connection") << 3 << 100 << 100 << false << false << 3;
    QTest::newRow("per address and hour") << 100 << 4 << 100 << true << false << 4;
    // Two of them kept for newcomers, and every address here is one.
    QTest::newRow("per hour in all") << 100 << 100 << 8 << true << true << 8;
}

void TestRateLimits::mailWithinEachLimitAndTheHourSlides()
{
    QFETCH(int, perConnection);
    QFETCH(int, perAddress);
    QFETCH(int, perHour);
    QFETCH(bool, newConnections);
    QFETCH(bool, otherAddresses);
    QFETCH(int, allowed);
    m_config.maxMailsPerConnection = perConnection;
    m_config.maxMailsPerAddressHour = perAddress;
    m_config.maxMailsPerHour = perHour;
    auto l = limits();
    ConnectionQuota shared;
    int host = 10;
    const auto send = [&] {
        ConnectionQuota own;
        const QHostAddress peer = otherAddresses ? QHostAddress(QStringLiteral("127.0.1.%1").arg(++host)) : m_peer;
        return l.allowMail(peer, newConnections ? own : shared);
    };
    int sent = 0;
    for (int i = 0; i < 20; ++i) {
        sent += send() ? 1 : 0;
        m_now += 1s;
    }
    QCOMPARE(sent, allowed);
    if (!newConnections) {
        QCOMPARE(shared.mails, allowed);
    }
    // Just over an hour after the first mail, the hourly limits give room again; a connection's never does.
    m_now += 1h - 20s + 1ms;
    l.expire();
    QCOMPARE(send(), newConnections);
}

void TestRateLimits::mailReserveKeepsAShareForNewcomers()
{
    m_config.maxMailsPerConnection = 100;
    m_config.maxMailsPerAddressHour = 3;
    m_config.maxMailsPerHour = 8; // the last two kept for newcomers
    auto l = limits();
    ConnectionQuota q;
    const auto from = [](int host) { return QHostAddress(QStringLiteral("127.0.2.%1").arg(host)); };
    int sent = 0;
    for (int host = 1; host <= 3; ++host) {
        for (int i = 0; i < 4; ++i) {
            sent += l.allowMail(from(host), q) ? 1 : 0;
        }
    }
    // Six from the open budget, one of the share: the first address that was refused nothing.
    QCOMPARE(sent, 7);
    // An address that was refused this hour gets none of the share; a newcomer gets one, once.
    ConnectionQuota fresh;
    QVERIFY(!l.allowMail(from(1), fresh));
    QVERIFY(l.allowMail(from(9), fresh));
    QVERIFY(!l.allowMail(from(10), fresh));
}

void TestRateLimits::newProfilesPerConnectionAndPerAddressHour()
{
    m_config.maxProfilesPerConnection = 2;
    m_config.maxProfilesPerAddressHour = 3;
    auto l = limits();
    ConnectionQuota first;
    QVERIFY(l.allowNewProfile(m_peer, first));
    QVERIFY(l.allowNewProfile(m_peer, first));
    QVERIFY(!l.allowNewProfile(m_peer, first));
    ConnectionQuota second;
    QVERIFY(l.allowNewProfile(m_peer, second));
    QVERIFY(!l.allowNewProfile(m_peer, second));
    ConnectionQuota elsewhere;
    QVERIFY(l.allowNewProfile(m_other, elsewhere));
    m_now += 1h;
    ConnectionQuota later;
    QVERIFY(!l.allowNewProfile(m_peer, later));
    m_now += 1ms;
    l.expire();
    QVERIFY(l.allowNewProfile(m_peer, later));
}

void TestRateLimits::refusalsAreSummedOncePerInterval()
{
    m_config.refusalSummaryInterval = 1min;
    m_config.maxMailsPerConnection = 0;
    m_config.maxProfilesPerConnection = 0;
    auto l = limits();
    ConnectionQuota q;
    m_now += 1min;
    // Nothing refused: no summary.
    QVERIFY(!l.takeSummary());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!l.allowMail(m_peer, q));
    }
    QVERIFY(!l.allowNewProfile(m_peer, q));
    l.refusedUpload();
    l.gaveUpNames(4);
    // Within the interval the counts wait.
    m_now += 59s;
    QVERIFY(!l.takeSummary());
    m_now += 1s;
    const auto summary = l.takeSummary();
    QVERIFY(summary);
    QCOMPARE(summary->mails, 3);
    QCOMPARE(summary->profiles, 1);
    QCOMPARE(summary->uploads, 1);
    QCOMPARE(summary->namesGivenUp, 4);
    m_now += 1min;
    QVERIFY(!l.takeSummary());
}

QTEST_GUILESS_MAIN(TestRateLimits)
#include "tst_ratelimits.moc"
