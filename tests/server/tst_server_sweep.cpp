#include "mainservice.h"
#include "testserver.h"

#include <QTest>

using namespace hq::server;

// Listings left half-made by a wizard that never came back are freed a day after their creation,
// photos and all; published ones never are. The service's clock is the test's.
class ServerSweep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void halfMadeListingsGoAfterTheirTime();
};

void ServerSweep::halfMadeListingsGoAfterTheirTime()
{
    TestServer service;
    QDateTime now = QDateTime::currentDateTimeUtc();
    service.config.clock = [&now] { return now; };
    service.config.unpublishedLifetime = std::chrono::hours(24);
    QVERIFY2(service.start(), qPrintable(service.lastError));
    Store& store = service.server().store();
    const qint64 member = store.members().byName(QStringLiteral("demo"))->id;
    const int seeded = store.listings().countOf(member);

    const qint64 halfMade = store.listings().create(member, "Vehicles", "Boats", "Canada", "Ontario", "Toronto");
    const qint64 published = store.listings().create(member, "Vehicles", "Boats", "Canada", "Ontario", "Toronto");
    QVERIFY(halfMade > 0 && published > 0);
    QVERIFY(store.listings().setPhoto(halfMade, 1, Photo{QByteArray("BM-photo"), QByteArray("image/bmp")}));
    QVERIFY(store.listings().publish(published));
    MainService* main = service.server().mainService();

    now = now.addSecs(23 * 3600);
    QCOMPARE(main->sweepUnpublished(), 0);
    QVERIFY(store.listings().byId(halfMade));

    now = now.addSecs(3600 + 60);
    QCOMPARE(main->sweepUnpublished(), 1);
    QVERIFY(!store.listings().byId(halfMade));
    QVERIFY(!store.listings().photo(halfMade, 1));
    QVERIFY(store.listings().byId(published));
    QCOMPARE(store.listings().countOf(member), seeded + 1);

    // Published listings stay however old they are.
    now = now.addYears(5);
    QCOMPARE(main->sweepUnpublished(), 0);
    QCOMPARE(store.listings().countOf(member), seeded + 1);
}

QTEST_GUILESS_MAIN(ServerSweep)
#include "tst_server_sweep.moc"
