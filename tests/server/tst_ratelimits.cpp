#include "sharedstate.h"
#include "store.h"
#include "testpostgres.h"

#include <QTemporaryDir>
#include <QTest>

using namespace hq::server;
using namespace std::chrono_literals;

// The login back-off and the mail and profile quotas as the service counts them, in the database that
// the instances share, on both databases; on a clock the test turns: no waiting.
class TestRateLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void loginDelayDoublesAfterTheFreeFailuresUpToItsMaximum_data() { backends(); }
    void loginDelayDoublesAfterTheFreeFailuresUpToItsMaximum();
    void loginFailuresCountPerNameAndPerAddress_data() { backends(); }
    void loginFailuresCountPerNameAndPerAddress();
    void loginFailuresAreForgottenAfterAQuietTime_data() { backends(); }
    void loginFailuresAreForgottenAfterAQuietTime();
    void memberMailOnceAMinuteForEachKind_data() { backends(); }
    void memberMailOnceAMinuteForEachKind();
    void mailWithinEachLimitAndTheHourSlides_data();
    void mailWithinEachLimitAndTheHourSlides();
    void mailReserveKeepsAShareForNewcomers_data() { backends(); }
    void mailReserveKeepsAShareForNewcomers();
    void newProfilesPerConnectionAndPerAddressHour_data() { backends(); }
    void newProfilesPerConnectionAndPerAddressHour();
    void refusalsAreSummedOncePerInterval_data() { backends(); }
    void refusalsAreSummedOncePerInterval();

private:
    static void backends();
    // The limits of an instance on a fresh database of the current row; null when there is none.
    std::unique_ptr<SharedRateLimits> limits();
    void fail(RateLimits& l, const char* name, const QHostAddress& peer, int times);

    QTemporaryDir m_dir;
    int m_files = 0;
    Store m_store;
    ServerConfig m_config;
    std::chrono::milliseconds m_now{1'000'000};
    const QHostAddress m_peer{QStringLiteral("127.0.0.2")};
    const QHostAddress m_other{QStringLiteral("127.0.0.3")};
};

#define LIMITS(name)                                                                                                   \
    const auto name##Owned = limits();                                                                                 \
    if (!name##Owned)                                                                                                  \
        return;                                                                                                        \
    SharedRateLimits& name = *name##Owned;

void TestRateLimits::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestRateLimits::init()
{
    m_config = ServerConfig{};
    m_now = 1'000'000ms;
}

void TestRateLimits::backends()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

std::unique_ptr<SharedRateLimits> TestRateLimits::limits()
{
    QFETCH(bool, postgres);
    QString location = m_dir.filePath(QStringLiteral("limits%1.sqlite").arg(++m_files));
    bool ready = false;
    [&] {
        if (postgres) {
            HQ_REQUIRE_POSTGRES(location);
        }
        QString error;
        QVERIFY2(m_store.open(location, &error), qPrintable(error));
        ready = true;
    }();
    if (!ready) {
        return nullptr;
    }
    return std::make_unique<SharedRateLimits>(m_config, m_store, [this] { return qint64(m_now.count()); });
}

void TestRateLimits::fail(RateLimits& l, const char* name, const QHostAddress& peer, int times)
{
    for (int i = 0; i < times; ++i) {
        l.loginFailed(QString::fromLatin1(name), peer);
    }
}

void TestRateLimits::loginDelayDoublesAfterTheFreeFailuresUpToItsMaximum()
{
    LIMITS(l);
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
    LIMITS(l);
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
    LIMITS(l);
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
    LIMITS(l);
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
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<int>("perConnection");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("perHour");
    QTest::addColumn<bool>("newConnections"); // each mail from a connection of its own
    QTest::addColumn<bool>("otherAddresses"); // each mail from an address of its own
    QTest::addColumn<int>("allowed");
    for (const bool postgres : {false, true}) {
        const char* db = postgres ? "postgresql" : "sqlite";
        QTest::addRow("%s, per connection", db) << postgres << 3 << 100 << 100 << false << false << 3;
        QTest::addRow("%s, per address and hour", db) << postgres << 100 << 4 << 100 << true << false << 4;
        // Two of them kept for newcomers, and every address here is one.
        QTest::addRow("%s, per hour in all", db) << postgres << 100 << 100 << 8 << true << true << 8;
    }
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
    LIMITS(l);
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
    LIMITS(l);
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
    LIMITS(l);
    ConnectionQuota first;
    QVERIFY(l.allowNewProfile(m_peer, first));
    QVERIFY(l.allowNewProfile(m_peer, first));
    QVERIFY(!l.allowNewProfile(m_peer, first));
    ConnectionQuota second;
    QVERIFY(l.allowNewProfile(m_peer, second));
    QVERIFY(!l.allowNewProfile(m_peer, second));
    ConnectionQuota elsewhere;
    QVERIFY(l.allowNewProfile(m_other, elsewhere));
    // A profile counts for an hour from when it was stored.
    m_now += 1h - 1ms;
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
    LIMITS(l);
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
