// What instances keep about members and connections, on both databases from one table of cases. Two
// stores on one database stand for two instances; times are given, never waited for.
#include "sharedstate.h"
#include "store.h"
#include "testpostgres.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <atomic>
#include <barrier>

using hq::server::Store;
using hq::server::UploadGrant;

namespace {

// Every time below is in milliseconds from this one: T0 + 60'000 is a minute later, and the test's
// Hour is 3'600'000.
constexpr qint64 T0 = 1'000'000'000'000; // any moment; the store takes the caller's clock
const QString Here = QStringLiteral("10.0.0.1");
const QString Elsewhere = QStringLiteral("10.0.0.2");
// Quotes, a statement end, an SQL comment, both placeholder styles and a backslash; used as name,
// peer and key, it must come back from either backend exactly as it was stored.
const QString Hostile = QStringLiteral("o'brien\"); DROP TABLE presence; -- ? $1 \\");

} // namespace

class TestMemberState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // Each _data function only adds the two backend rows, so every such test runs once on SQLite
    // and once on PostgreSQL.
    void aLostSessionIsTakenUpOnceFromItsAddressInItsTime_data() { backends(); }
    void aLostSessionIsTakenUpOnceFromItsAddressInItsTime();
    void theSessionsOfAnInstanceThatHasGoneAreTakenUp_data() { backends(); }
    void theSessionsOfAnInstanceThatHasGoneAreTakenUp();
    void aReservedNameOutlivesItsConnectionAndItsInstance_data() { backends(); }
    void aReservedNameOutlivesItsConnectionAndItsInstance();
    void uploadGrantsAreSharedAndBounded_data() { backends(); }
    void uploadGrantsAreSharedAndBounded();
    void verifyGrantsCountWrongCodes_data() { backends(); }
    void verifyGrantsCountWrongCodes();
    void loginFailuresCountUntilForgotten_data() { backends(); }
    void loginFailuresCountUntilForgotten();
    void quotasCountEveryInstanceInTheirWindow_data() { backends(); }
    void quotasCountEveryInstanceInTheirWindow();
    void instancesDecidingAtOnceKeepTheMailBudget_data() { backends(); }
    void instancesDecidingAtOnceKeepTheMailBudget();
    void sweepingRemovesOnlyWhatHasExpired_data() { backends(); }
    void sweepingRemovesOnlyWhatHasExpired();
    void notificationsReachEveryInstanceIntact_data() { backends(); }
    void notificationsReachEveryInstanceIntact();
    // These two end PostgreSQL server connections on purpose, so they have no SQLite row and open
    // their stores themselves.
    void aCutListenerIsNoticedAtOnceAndListensAgain();
    void aLostConnectionIsNoticedAndTakenBackWithItsLock();

private:
    static void backends();
    // A fresh database of the current row, opened in each store as an instance of its own.
    void openShared(std::initializer_list<Store*> stores);
    static int rows(Store& store, const char* table);

    // Holds the SQLite files; m_files numbers them, so each call of openShared starts on an empty
    // database: state1.sqlite, state2.sqlite and so on.
    QTemporaryDir m_dir;
    int m_files = 0;
    // Set only once openShared reaches its end, because a failing QVERIFY or a skip inside it
    // returns from openShared alone.
    bool m_opened = false;
};

void TestMemberState::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestMemberState::backends()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestMemberState::openShared(std::initializer_list<Store*> stores)
{
    QFETCH(bool, postgres);
    m_opened = false;
    // On PostgreSQL the macro below gives location the server database to use instead.
    QString location = m_dir.filePath(QStringLiteral("state%1.sqlite").arg(++m_files));
    if (postgres) {
        HQ_REQUIRE_POSTGRES(location); // fails, or skips a quick run, when there is none
    }
    // Stores are registered in list order as instance1, instance2, all at T0, so the first store
    // passed is always instance1.
    int n = 0;
    for (Store* store : stores) {
        QString error;
        QVERIFY2(store->open(location, &error), qPrintable(error));
        QVERIFY2(store->registerInstance(QStringLiteral("instance%1").arg(++n), T0, &error), qPrintable(error));
    }
    m_opened = true;
}

// Leaves the test too when openShared stopped early, whether through a failure or a skip.
#define OPEN_SHARED(...)                                                                                               \
    openShared({__VA_ARGS__});                                                                                         \
    if (!m_opened)                                                                                                     \
        return;

// Gives -1 when the query fails; the table name is pasted into the statement, so callers pass only
// fixed names.
int TestMemberState::rows(Store& store, const char* table)
{
    QSqlQuery q(store.database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next() ? q.value(0).toInt()
                                                                                                   : -1;
}

void TestMemberState::aLostSessionIsTakenUpOnceFromItsAddressInItsTime()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    const qint64 member = a.members().reserveName(Hostile);
    // Online on A with Hostile as its peer; B reads the same row, so its presence names A's
    // instance and a live one.
    QVERIFY(a.memberState().setOnline(member, Hostile, T0));
    auto p = b.memberState().presence(member, T0);
    QVERIFY(p && p->online && p->instanceAlive);
    QCOMPARE(p->instanceId, a.instanceId());
    QCOMPARE(p->peer, Hostile);
    // Online on a live instance: no RECONNECT takes it, from anywhere.
    QVERIFY(!b.memberState().takeUpSession(member, Hostile, T0 + 1));
    // Only the instance that holds it can let it go.
    QVERIFY(!b.memberState().setDeparted(member, T0 + 60'000));
    QVERIFY(!b.memberState().clearOnline(member));
    // The time given to setDeparted is when the session ends: it can be taken up before T0 +
    // 60'000 and not at that moment or after.
    QVERIFY(a.memberState().setDeparted(member, T0 + 60'000));
    // Taking up needs the address the session was held from; Elsewhere is refused even within the
    // time.
    QVERIFY(!b.memberState().takeUpSession(member, Elsewhere, T0 + 2));
    QVERIFY(!b.memberState().takeUpSession(member, Hostile, T0 + 60'000)); // its time is over
    QVERIFY(b.memberState().takeUpSession(member, Hostile, T0 + 59'999));
    QVERIFY(!a.memberState().takeUpSession(member, Hostile, T0 + 59'999)); // once only: B has it now
    // Taken up by B, the session is online again, so it is still there at T0 + 70'000, past its
    // old end.
    p = a.memberState().presence(member, T0 + 70'000);
    QVERIFY(p && p->online);
    QCOMPARE(p->instanceId, b.instanceId());
    // A logout there ends it; a second login anywhere moves it.
    QVERIFY(a.memberState().setOnline(member, Here, T0 + 80'000));
    QCOMPARE(b.memberState().presence(member, T0 + 80'000)->instanceId, a.instanceId());
    QVERIFY(!b.memberState().clearOnline(member));
    QVERIFY(a.memberState().clearOnline(member));
    // Cleared, the member has no presence row at all, not an offline one.
    QVERIFY(!b.memberState().presence(member, T0 + 80'000));
}

void TestMemberState::theSessionsOfAnInstanceThatHasGoneAreTakenUp()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    const qint64 member = a.members().reserveName(QStringLiteral("member"));
    const qint64 other = a.members().reserveName(QStringLiteral("other"));
    QVERIFY(a.memberState().setOnline(member, Here, T0));
    QVERIFY(a.memberState().setOnline(other, Here, T0));
    QVERIFY(a.isInstanceAlive(a.instanceId()));
    QVERIFY(b.isInstanceAlive(b.instanceId()));
    QVERIFY(b.isInstanceAlive(a.instanceId()));
    // As when the instance is killed: on PostgreSQL its connection ends with it; on SQLite, as when
    // the one instance of a file starts again, the ids of the run before are not alive.
    const qint64 gone = a.instanceId();
    a.close();
    // Liveness is read from the database, so B may see the change only after a while; the wait
    // allows ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!b.isInstanceAlive(gone), 10000);
    // Presence still shows the session, but its instance is no longer alive.
    QVERIFY(!b.memberState().presence(member, T0)->instanceAlive);
    QVERIFY(!b.memberState().takeUpSession(member, Elsewhere, T0 + 1));
    // With its holder gone, the session can be taken up at once from its own address, without any
    // departure time, while Elsewhere is still refused.
    QVERIFY(b.memberState().takeUpSession(member, Here, T0 + 1));
    // The sweep gives the rest the time of a lost connection, from when it found them.
    b.sweepMemberState(T0 + 5'000, 60'000);
    const auto p = b.memberState().presence(other, T0 + 5'000);
    QVERIFY(p && !p->online);
    // other's end is the sweep time plus the 60'000 given: T0 + 5'000 + 60'000 = T0 + 65'000, and
    // at that moment it is already gone.
    QCOMPARE(p->expiresAt, T0 + 65'000);
    QVERIFY(!b.memberState().presence(other, T0 + 65'000));
    // member, taken up by B on a live instance, is left alone by the sweep.
    QVERIFY(b.memberState().presence(member, T0 + 65'000)->online);
    // The sweep also removed A's instance row, so only B's is left.
    QSqlQuery q(b.database());
    QVERIFY(q.exec(QStringLiteral("SELECT id FROM instances")) && q.next());
    QCOMPARE(q.value(0).toLongLong(), b.instanceId());
    QVERIFY(!q.next());
}

void TestMemberState::aReservedNameOutlivesItsConnectionAndItsInstance()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    // Three names held by A: one to be left and taken up, one orphaned when A closes, and one left
    // and never taken up.
    const qint64 lost = a.members().reserveName(QStringLiteral("lost"));
    const qint64 killed = a.members().reserveName(QStringLiteral("killed"));
    const qint64 left = a.members().reserveName(QStringLiteral("left"));
    for (const qint64 id : {lost, killed, left}) {
        QVERIFY(a.memberState().holdReservation(id, Here, T0));
    }
    QVERIFY(!b.memberState().takeUpReservation(lost, Here, T0)); // held by a live instance
    // B cannot leave a hold that is A's; A leaves lost until T0 + 60'000 and left until T0 +
    // 10'000.
    QVERIFY(!b.memberState().leaveReservation(lost, T0 + 60'000));
    QVERIFY(a.memberState().leaveReservation(lost, T0 + 60'000));
    QVERIFY(a.memberState().leaveReservation(left, T0 + 10'000));
    // As with sessions, a left name is taken up only from the address it was held from, and by one
    // instance only.
    QVERIFY(!b.memberState().takeUpReservation(lost, Elsewhere, T0 + 1));
    QVERIFY(b.memberState().takeUpReservation(lost, Here, T0 + 1));
    QVERIFY(!a.memberState().takeUpReservation(lost, Here, T0 + 2));

    const qint64 gone = a.instanceId();
    a.close();
    QTRY_VERIFY_WITH_TIMEOUT(!b.isInstanceAlive(gone), 10000);
    // killed was never left, but its holder is gone, so B takes it up.
    QVERIFY(b.memberState().takeUpReservation(killed, Here, T0 + 3));
    // A name left and not taken up in its time is given up; the others stay the wizards'.
    b.sweepMemberState(T0 + 10'000, 60'000);
    // Reserved a moment ago, a name may be about to be held: it stays.
    QCOMPARE(b.memberState().deleteUnheldReservations(QDateTime::currentDateTimeUtc().addSecs(-60)), 0);
    // The sweep gave up left, whose time ended at exactly T0 + 10'000; deleteUnheldReservations
    // then deletes its member row, the only unheld one, going by the wall clock rather than the
    // test's times, so a cutoff one second ahead takes in names made just now.
    QCOMPARE(b.memberState().deleteUnheldReservations(QDateTime::currentDateTimeUtc().addSecs(1)), 1);
    QVERIFY(!b.members().byId(left));
    QVERIFY(b.members().byId(lost) && b.members().byId(killed));
    // Dropping the hold on killed makes its name the next unheld one.
    QVERIFY(b.memberState().dropReservation(killed));
    QCOMPARE(b.memberState().deleteUnheldReservations(QDateTime::currentDateTimeUtc().addSecs(1)), 1);
    QVERIFY(!b.members().byId(killed));
    // Stored members are never given up this way.
    QVERIFY(b.members().storeProfile(lost, {}, QByteArray("sealed")));
    QVERIFY(b.memberState().dropReservation(lost));
    QCOMPARE(b.memberState().deleteUnheldReservations(QDateTime::currentDateTimeUtc().addSecs(1)), 0);
}

void TestMemberState::uploadGrantsAreSharedAndBounded()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    const qint64 member = a.members().reserveName(QStringLiteral("poster"));
    const qint64 listing =
        a.listings().create(member, QStringLiteral("Cars"), QStringLiteral("Sedans"), QStringLiteral("Canada"),
                            QStringLiteral("Ontario"), QStringLiteral("Ajax"));
    // Every grant here is for Hostile's name, the poster's listing and Here, and expires ten
    // minutes after the time it is made.
    const auto grant = [&](const QString& id, int slot, qint64 at) {
        return UploadGrant{id, Hostile, listing, member, slot, Here, at + 600'000};
    };
    // The last three arguments are the bound per member (3), the bound over all grants (100) and
    // the time now.
    QVERIFY(a.grants().addUploadGrant(grant(QStringLiteral("g1"), 1, T0), 3, 100, T0));
    // Another instance finds it, with all it states.
    auto found = b.grants().uploadGrant(QStringLiteral("g1"), T0 + 1);
    QVERIFY(found);
    QCOMPARE(found->name, Hostile);
    QCOMPARE(found->peer, Here);
    QCOMPARE(found->listingId, listing);
    QCOMPARE(found->memberId, member);
    QCOMPARE(found->slot, 1);
    // A grant lapses at its expiry time itself, and grant ids are matched with case.
    QVERIFY(!b.grants().uploadGrant(QStringLiteral("g1"), T0 + 600'000)); // expired
    QVERIFY(!b.grants().uploadGrant(QStringLiteral("G1"), T0 + 1));
    // A new grant for the slot replaces the one before it.
    QVERIFY(a.grants().addUploadGrant(grant(QStringLiteral("g2"), 1, T0 + 10), 3, 100, T0 + 10));
    QVERIFY(!b.grants().uploadGrant(QStringLiteral("g1"), T0 + 11));
    // Past the member's bound, its oldest goes.
    QVERIFY(b.grants().addUploadGrant(grant(QStringLiteral("g3"), 2, T0 + 20), 3, 100, T0 + 20));
    QVERIFY(b.grants().addUploadGrant(grant(QStringLiteral("g4"), 3, T0 + 30), 3, 100, T0 + 30));
    QVERIFY(b.grants().addUploadGrant(grant(QStringLiteral("g5"), 4, T0 + 40), 3, 100, T0 + 40));
    // g2, g3, g4 and g5 make four for the poster against a bound of 3, so g2, the oldest, is gone
    // and three remain.
    QVERIFY(!a.grants().uploadGrant(QStringLiteral("g2"), T0 + 41));
    QCOMPARE(a.grants().uploadGrantCount(T0 + 41), 3);
    // A full book makes none.
    const qint64 other = a.members().reserveName(QStringLiteral("other"));
    const qint64 otherListing =
        a.listings().create(other, QStringLiteral("Cars"), QStringLiteral("Sedans"), QStringLiteral("Canada"),
                            QStringLiteral("Ontario"), QStringLiteral("Ajax"));
    // With the total bound now 3 and three grants stored, the other member's grant is refused;
    // once g5 is removed, leaving two, the same grant fits.
    QVERIFY(!a.grants().addUploadGrant(
        UploadGrant{QStringLiteral("g6"), {}, otherListing, other, 1, Here, T0 + 600'000}, 3, 3, T0 + 50));
    QVERIFY(a.grants().removeUploadGrant(QStringLiteral("g5")));
    // A second removal reports false, since there is nothing left to remove.
    QVERIFY(!b.grants().removeUploadGrant(QStringLiteral("g5")));
    QVERIFY(a.grants().addUploadGrant(UploadGrant{QStringLiteral("g6"), {}, otherListing, other, 1, Here, T0 + 600'000},
                                      3, 3, T0 + 50));
    // Grants go with their listing.
    QVERIFY(a.listings().remove(otherListing));
    QVERIFY(!b.grants().uploadGrant(QStringLiteral("g6"), T0 + 51));
}

void TestMemberState::verifyGrantsCountWrongCodes()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    const qint64 member = a.members().reserveName(QStringLiteral("newcomer"));
    // countWrongCode gives the count after adding one, or 0 when the member has no live grant.
    QCOMPARE(b.grants().countWrongCode(member, T0), 0);
    // The time given is when the grant expires: at T0 + 1000 it is gone and counts nothing.
    QVERIFY(a.grants().setVerifyGrant(member, Here, T0 + 1000));
    QCOMPARE(b.grants().countWrongCode(member, T0), 1);
    QCOMPARE(a.grants().countWrongCode(member, T0), 2);
    QCOMPARE(b.grants().verifyGrant(member, T0)->wrongCodes, 2);
    QCOMPARE(b.grants().verifyGrant(member, T0)->peer, Here);
    QVERIFY(!b.grants().verifyGrant(member, T0 + 1000));
    QCOMPARE(b.grants().countWrongCode(member, T0 + 1000), 0);
    // A new right password starts afresh.
    QVERIFY(b.grants().setVerifyGrant(member, Elsewhere, T0 + 5000));
    // Setting the grant again, from the other instance, replaced the count of 2 with 0.
    QCOMPARE(a.grants().verifyGrant(member, T0 + 1000)->wrongCodes, 0);
    QVERIFY(a.grants().dropVerifyGrant(member));
    QVERIFY(!b.grants().verifyGrant(member, T0 + 1000));
}

void TestMemberState::loginFailuresCountUntilForgotten()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    const QString name = QStringLiteral("name");
    // The arguments are kind, key, now and when the failure is forgotten; the result is the count
    // for that kind and key, shared by both instances.
    QCOMPARE(a.throttles().addLoginFailure(name, Hostile, T0, T0 + 900'000), 1);
    QCOMPARE(b.throttles().addLoginFailure(name, Hostile, T0 + 1, T0 + 900'001), 2);
    QCOMPARE(a.throttles().addLoginFailure(QStringLiteral("address"), Hostile, T0 + 1, T0 + 900'001), 1); // kinds apart
    QCOMPARE(b.throttles().loginNotBefore(name, Hostile, T0 + 2), 0);
    // A wait set on A holds on B too; another key has none.
    QVERIFY(a.throttles().setLoginNotBefore(name, Hostile, T0 + 4000));
    QCOMPARE(b.throttles().loginNotBefore(name, Hostile, T0 + 2), T0 + 4000);
    QCOMPARE(b.throttles().loginNotBefore(name, QStringLiteral("O'BRIEN"), T0 + 2), 0);
    // Forgotten: it counts afresh, and its wait goes.
    QCOMPARE(b.throttles().loginNotBefore(name, Hostile, T0 + 900'001), 0);
    // The second failure was to be forgotten at T0 + 900'001, exactly now, so none remain and the
    // count starts at 1.
    QCOMPARE(b.throttles().addLoginFailure(name, Hostile, T0 + 900'001, T0 + 1'800'001), 1);
    QCOMPARE(a.throttles().loginNotBefore(name, Hostile, T0 + 900'002), 0);
    QCOMPARE(a.throttles().addLoginFailure(name, Hostile, T0 + 900'002, T0 + 1'800'002), 2);
    // Clearing removes the count at once, before its forget time.
    QVERIFY(b.throttles().clearLoginFailures(name, Hostile));
    QCOMPARE(a.throttles().addLoginFailure(name, Hostile, T0 + 900'003, T0 + 1'800'003), 1);
}

void TestMemberState::quotasCountEveryInstanceInTheirWindow()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    const QString kind = QStringLiteral("mail");
    constexpr qint64 Hour = 3'600'000;
    // The arguments are kind, key, limit, start of the window, now, and when the event is
    // forgotten; three events from two instances fill the limit of 3 for mail from Here.
    QVERIFY(a.throttles().takeQuota(kind, Here, 3, T0 - Hour, T0, T0 + Hour));
    QVERIFY(b.throttles().takeQuota(kind, Here, 3, T0 + 1 - Hour, T0 + 1, T0 + 1 + Hour));
    QVERIFY(a.throttles().takeQuota(kind, Here, 3, T0 + 2 - Hour, T0 + 2, T0 + 2 + Hour));
    // A fourth within the hour is refused, while another key or another kind is counted apart.
    QVERIFY(!b.throttles().takeQuota(kind, Here, 3, T0 + 3 - Hour, T0 + 3, T0 + 3 + Hour));
    QVERIFY(b.throttles().takeQuota(kind, Elsewhere, 3, T0 + 3 - Hour, T0 + 3, T0 + 3 + Hour));
    QVERIFY(b.throttles().takeQuota(QStringLiteral("other"), Here, 3, T0 + 3 - Hour, T0 + 3, T0 + 3 + Hour));
    QCOMPARE(a.throttles().quotaCount(kind, Here, T0 + 3 - Hour), 3);
    QCOMPARE(a.throttles().lastQuotaEvent(kind, Here, T0 + 3 - Hour), T0 + 2);
    QCOMPARE(a.throttles().lastQuotaEvent(kind, QStringLiteral("nobody"), T0 - Hour), 0);
    // An hour after the first, one is free again.
    QVERIFY(a.throttles().takeQuota(kind, Here, 3, T0, T0 + Hour, T0 + 2 * Hour));
    // Only events after the window's start count: the event at T0 fell outside a window starting
    // at T0, leaving two and room for the one just taken; counting from T0 now finds T0 + 1, T0 +
    // 2 and T0 + Hour.
    QCOMPARE(b.throttles().quotaCount(kind, Here, T0), 3);
    QVERIFY(b.throttles().addQuotaEvent(kind, Here, T0 + Hour, T0 + 2 * Hour)); // counted whatever the bound
    // Four now from T0, one over the limit, since addQuotaEvent does not check it.
    QCOMPARE(a.throttles().quotaCount(kind, Here, T0), 4);
}

void TestMemberState::instancesDecidingAtOnceKeepTheMailBudget()
{
    QFETCH(bool, postgres);
    if (!postgres) {
        QSKIP("one instance only on SQLite: the data folder's lock keeps a second out");
    }
    QString location;
    HQ_REQUIRE_POSTGRES(location);
    // Only the hourly bound of 10 should decide: nothing is held in reserve, and the
    // per-connection bound is far above what one round asks.
    hq::server::ServerConfig config;
    config.maxMailsPerHour = 10;
    config.mailReservePercent = 0;
    config.maxMailsPerConnection = 1000;
    // Rounds an hour and more apart, each a new budget that both spend at once, so that the two meet
    // at its bound again and again.
    constexpr int Rounds = 12;
    constexpr qint64 Apart = 2 * 3'600'000;
    // Counts mails allowed on both threads; it must end at 12 rounds times 10, so in no round did
    // the two together pass the bound.
    std::atomic<int> allowed = 0;
    std::barrier together(2);
    // Each instance on a thread of its own, as a process would be, with its own database connection.
    const auto instance = [&](int n) {
        Store store;
        QString error;
        const bool opened =
            store.open(location, &error) && store.registerInstance(QStringLiteral("instance%1").arg(n), T0, &error);
        qint64 now = T0;
        hq::server::SharedRateLimits limits(config, store, [&now] { return now; });
        for (int round = 0; round < Rounds; ++round) {
            // Both threads begin each round together; the loop reaches the barrier even when
            // opening failed, so the other thread never waits alone.
            together.arrive_and_wait();
            // Rounds two hours apart: each round's mails have left the hour before the next one
            // starts.
            now = T0 + round * Apart;
            hq::server::ConnectionQuota quota;
            for (int i = 0; opened && i < 2 * config.maxMailsPerHour; ++i) {
                if (limits.allowMail(QHostAddress(QStringLiteral("10.%1.%2.%3").arg(n).arg(round).arg(i)), quota)) {
                    ++allowed;
                }
            }
        }
        return error;
    };
    QFuture<QString> first = QtConcurrent::run(instance, 1);
    QFuture<QString> second = QtConcurrent::run(instance, 2);
    QCOMPARE(first.result(), QString());
    QCOMPARE(second.result(), QString());
    // 12 × 10 = 120 allowed out of 480 tries.
    QCOMPARE(allowed.load(), Rounds * config.maxMailsPerHour);
}

void TestMemberState::sweepingRemovesOnlyWhatHasExpired()
{
    Store a;
    OPEN_SHARED(&a);
    const qint64 member = a.members().reserveName(QStringLiteral("member"));
    const qint64 listing =
        a.listings().create(member, QStringLiteral("Cars"), QStringLiteral("Sedans"), QStringLiteral("Canada"),
                            QStringLiteral("Ontario"), QStringLiteral("Ajax"));
    // Each kind of row twice: one ends at T0 + 100, the other later.
    for (const qint64 until : {T0 + 100, T0 + 200}) {
        // Each until gets its own member, holding one row of each of six kinds, all ending at
        // until.
        const qint64 id = a.members().reserveName(QStringLiteral("m%1").arg(until));
        QVERIFY(a.memberState().setOnline(id, Here, T0));
        QVERIFY(a.memberState().setDeparted(id, until));
        QVERIFY(a.memberState().holdReservation(id, Here, T0));
        QVERIFY(a.memberState().leaveReservation(id, until));
        QVERIFY(a.grants().setVerifyGrant(id, Here, until));
        // int(until - T0) / 100 gives slots 1 and 2; the bounds of 8 and 100 keep both grants.
        QVERIFY(a.grants().addUploadGrant(
            UploadGrant{QStringLiteral("u%1").arg(until), {}, listing, member, int(until - T0) / 100, Here, until}, 8,
            100, T0));
        // The key is the number itself, so the two failures are counted apart and each count is 1.
        QCOMPARE(a.throttles().addLoginFailure(QStringLiteral("name"), QString::number(until), T0, until), 1);
        QVERIFY(a.throttles().addQuotaEvent(QStringLiteral("mail"), Here, T0, until));
    }
    // Online here, alive: never swept.
    QVERIFY(a.memberState().setOnline(member, Here, T0));
    QVERIFY(a.memberState().holdReservation(member, Here, T0));
    // The sweep returns how many rows it removed: none ends before T0 + 100, and at T0 + 100 one
    // of each kind goes, 6 in all, so rows end at their time itself.
    QCOMPARE(a.sweepMemberState(T0 + 99, 60'000), 0);
    QCOMPARE(a.sweepMemberState(T0 + 100, 60'000), 6);
    // Presence and reservations keep the T0 + 200 row and the poster's own live one; the other
    // kinds keep only the T0 + 200 row.
    const std::pair<const char*, int> left[] = {{"presence", 2},      {"name_reservations", 2}, {"verify_grants", 1},
                                                {"upload_grants", 1}, {"login_failures", 1},    {"quota_events", 1}};
    for (const auto& [table, count] : left) {
        QVERIFY2(rows(a, table) == count, table);
    }
    // Another 6 at T0 + 200; the poster stays online however late it is asked, and keeps its
    // reservation.
    QCOMPARE(a.sweepMemberState(T0 + 200, 60'000), 6);
    QVERIFY(a.memberState().presence(member, T0 + 10'000'000)->online);
    QCOMPARE(rows(a, "name_reservations"), 1);
}

void TestMemberState::notificationsReachEveryInstanceIntact()
{
    Store a, b;
    OPEN_SHARED(&a, &b);
    QObject contextA, contextB;
    QStringList heardA, heardB;
    // Each subscription ties its callback to a context object; both instances listen on hq_member,
    // and B on hq_other as well.
    QVERIFY(a.subscribe(QStringLiteral("hq_member"), &contextA, [&](const QString& p) { heardA << p; }));
    QVERIFY(b.subscribe(QStringLiteral("hq_member"), &contextB, [&](const QString& p) { heardB << p; }));
    QStringList other;
    QVERIFY(b.subscribe(QStringLiteral("hq_other"), &contextB, [&](const QString& p) { other << p; }));
    // Hostile with an é checks that quoting and non-ASCII text arrive unchanged.
    const QString payload = Hostile + QString(QChar(0x00e9));
    QVERIFY(a.notify(QStringLiteral("hq_member"), payload));
    QVERIFY(b.notify(QStringLiteral("hq_member"), QStringLiteral("second")));
    // Each instance hears its own notification as well as the other's, in the order they were
    // sent.
    QTRY_COMPARE_WITH_TIMEOUT(heardB, (QStringList{payload, QStringLiteral("second")}), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(heardA, (QStringList{payload, QStringLiteral("second")}), 10000);
    // A subscriber gone hears nothing, and nothing else is heard.
    auto heardByGone = std::make_shared<bool>(false);
    {
        // brief is destroyed at the end of this block, ending its subscription; the flag lives in
        // a shared pointer, so a late call would not write to a dead stack variable.
        QObject brief;
        QVERIFY(
            a.subscribe(QStringLiteral("hq_member"), &brief, [heardByGone](const QString&) { *heardByGone = true; }));
    }
    QVERIFY(a.notify(QStringLiteral("hq_member"), QStringLiteral("third")));
    // Waiting until both have heard "third" means it was delivered before the flag is checked.
    QTRY_COMPARE_WITH_TIMEOUT(heardA.size(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(heardB.size(), 3, 10000);
    QVERIFY(!*heardByGone);
    QVERIFY(other.isEmpty());
}

void TestMemberState::aCutListenerIsNoticedAtOnceAndListensAgain()
{
    QString location;
    // PostgreSQL only, as it ends a server connection; the stores are not registered as instances,
    // and only a listens.
    HQ_REQUIRE_POSTGRES(location);
    Store a, b;
    QString error;
    QVERIFY2(a.open(location, &error) && b.open(location, &error), qPrintable(error));
    int lost = 0;
    a.setOnLost([&] { ++lost; });
    QObject context;
    QStringList heard;
    QVERIFY(a.subscribe(QStringLiteral("hq_member"), &context, [&](const QString& p) { heard << p; }));
    QVERIFY(a.isListening());
    QSqlQuery q(b.database());
    // From b's connection, ends every server process whose last statement began with LISTEN, here
    // a's listener.
    QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                  "current_database() AND query LIKE 'LISTEN %'")));
    // Nothing is sent: the cut alone is noticed.
    QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 5000);
    // Losing only the listener leaves a unhealthy but still available for queries, and onLost ran
    // once.
    QVERIFY(!a.isListening());
    QVERIFY(!a.isHealthy());
    QVERIFY(a.isAvailable());
    // listenAgain restores health, and the subscription made before hears again without
    // subscribing anew.
    QVERIFY2(a.listenAgain(&error), qPrintable(error));
    QVERIFY(a.isHealthy());
    QVERIFY(b.notify(QStringLiteral("hq_member"), QStringLiteral("after")));
    QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{QStringLiteral("after")}, 10000);
    // Listening again does not run onLost a second time.
    QCOMPARE(lost, 1);
}

void TestMemberState::aLostConnectionIsNoticedAndTakenBackWithItsLock()
{
    QString location;
    HQ_REQUIRE_POSTGRES(location);
    Store a, b;
    QString error;
    QVERIFY2(a.open(location, &error) && b.open(location, &error), qPrintable(error));
    QVERIFY2(a.registerInstance(QStringLiteral("a"), T0, &error), qPrintable(error));
    QVERIFY2(b.registerInstance(QStringLiteral("b"), T0, &error), qPrintable(error));
    const qint64 member = a.members().reserveName(QStringLiteral("member"));
    QVERIFY(a.memberState().setOnline(member, Here, T0));
    int lost = 0;
    a.setOnLost([&] { ++lost; });
    QSqlQuery pid(a.database());
    // The process id of a's own connection, ended from b below.
    QVERIFY(pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next());
    QSqlQuery q(b.database());
    QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid.value(0).toLongLong())));
    // The other instance sees it gone; its first statement after notices, and the next fail at once.
    QTRY_VERIFY_WITH_TIMEOUT(!b.isInstanceAlive(a.instanceId()), 10000);
    // Read before a has run a statement since the cut: the next two statements each fail and add
    // one to failures.
    const quint64 failures = a.failures();
    // The first statement after the cut fails and runs onLost; from then on a is unavailable and
    // byId fails too, with onLost still at 1.
    QVERIFY(!a.memberState().presence(member, T0));
    QCOMPARE(lost, 1);
    QVERIFY(!a.isAvailable());
    QVERIFY(!a.members().byId(member));
    QCOMPARE(a.failures(), failures + 2);
    QCOMPARE(lost, 1);
    // The other instance sweeps what it held meanwhile; taken back, it holds its lock and members again.
    b.sweepMemberState(T0 + 10, 60'000);
    // reconnect keeps a's instance id, which B sees alive again.
    QVERIFY2(a.reconnect(&error), qPrintable(error));
    QVERIFY(a.isAvailable());
    QVERIFY(b.isInstanceAlive(a.instanceId()));
    // reclaimPresence puts member online on a again, so onlineHere lists it and B cannot take it
    // up.
    QVERIFY(a.memberState().reclaimPresence(member, Here, T0 + 20));
    QCOMPARE(a.memberState().onlineHere(), QList<qint64>{member});
    QVERIFY(!b.memberState().takeUpSession(member, Here, T0 + 30));
    // One that another instance took up meanwhile is not taken back.
    QVERIFY(a.memberState().setDeparted(member, T0 + 60'000));
    // Departed on a until T0 + 60'000, the session is taken up by B at T0 + 40, so a's reclaim
    // after that is refused and a holds no one.
    QVERIFY(b.memberState().takeUpSession(member, Here, T0 + 40));
    QVERIFY(!a.memberState().reclaimPresence(member, Here, T0 + 50));
    QVERIFY(a.memberState().onlineHere().isEmpty());
}

QTEST_GUILESS_MAIN(TestMemberState)
#include "tst_memberstate.moc"
