// The member let loose: a random walk through the windows of the whole client against the reference
// service, with the seed of the day (HQ_WALK_SEED to repeat one, HQ_WALK_SECONDS for its length),
// and the walks it found failing, reduced to their steps.

#include "walker.h"

#include <QFile>
#include <QTest>

using namespace hq;

class TestWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomWalk();
    void replays_data();
    void replays();
};

void TestWalk::randomWalk()
{
    bool ok = false;
    int seconds = qEnvironmentVariable("HQ_WALK_SECONDS").toInt(&ok);
    if (!ok || seconds <= 0) {
        seconds = 60;
    }
    // A trail file of steps (one a line, as the walk writes it) is replayed instead, under its seed.
    const QString replay = qEnvironmentVariable("HQ_WALK_REPLAY");
    QStringList steps;
    quint64 seed = walk::seedOfTheDay();
    if (!replay.isEmpty()) {
        QFile file(replay);
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(replay));
        steps = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!steps.isEmpty() && steps.first().startsWith(QLatin1String("seed "))) {
            const QString first = steps.takeFirst();
            seed = QStringView(first).mid(5).toULongLong();
        }
    }
    walk::Walker walker(seed);
    QVERIFY2(walker.setUp(), qPrintable(walker.failure()));
    const bool passed =
        (replay.isEmpty() ? walker.runRandom(std::chrono::seconds(seconds)) : walker.replay(steps)) && walker.finish();
    if (!passed || qEnvironmentVariableIsSet("HQ_WALK_VERBOSE")) {
        qWarning().noquote() << walker.report();
    }
    QVERIFY2(passed, qPrintable(QStringLiteral("seed %1: %2").arg(walker.seed()).arg(walker.failure())));
    qInfo().noquote() << QStringLiteral("walk seed %1: %2 steps").arg(walker.seed()).arg(walker.steps().size());
}

void TestWalk::replays_data()
{
    QTest::addColumn<QStringList>("steps");

    // Not a fault: the way through the wizard, with a photo, that the walk takes by chance.
    QTest::newRow("a listing posted with a photo") << QStringList{"type frmClient/txtUsername clear :demo",
                                                                  "type frmClient/txtPassword clear enter :demo1234",
                                                                  "click frmMain/cmdAdd",
                                                                  "pick frmNewListing/cboCategory 1",
                                                                  "pick frmNewListing/cboSubCategory 1",
                                                                  "click frmNewListing/cmdNext",
                                                                  "type frmNewListing/txtTitle :Oak table",
                                                                  "type frmNewListing/txtDescription :Solid",
                                                                  "type frmNewListing/txtMemo :Good as new",
                                                                  "type frmNewListing/txtPrice :120",
                                                                  "click frmNewListing/cmdNext",
                                                                  "wait 300",
                                                                  "?type frmNewListing/txtSpecific1 :Blue",
                                                                  "?type frmNewListing/txtSpecific2 :Blue",
                                                                  "?type frmNewListing/txtSpecific3 :Blue",
                                                                  "?type frmNewListing/txtSpecific4 :Blue",
                                                                  "?type frmNewListing/txtSpecific5 :Blue",
                                                                  "click frmNewListing/cmdNext",
                                                                  "click frmNewListing/cmdBrowse_1 file=small.png",
                                                                  "click frmNewListing/cmdNext",
                                                                  "click frmNewListing/cmdNext"};
    // Not a fault: a member who joined and has not verified yet, through the verification window with
    // the code the service holds, to My Listings; and an import posted from a file.
    QTest::newRow("a member verified, then an import posted")
        << QStringList{"login walkerjoined",
                       "type frmEverify/txtCode clear :@code",
                       "click frmEverify/cmdVerify",
                       "click frmMain/cmdImport",
                       "click frmImport/cmdOpen file=listings.csv",
                       "click frmImport/cmdPostAll",
                       "wait 3000"};
    // An upload keeps the window's buttons disabled for as long as the photo takes at the protocol's
    // pace: a window whose progress moves is at work, not stuck.
    QTest::newRow("photos changed at the protocol's pace")
        << QStringList{"login",
                       "click frmMain/cmdEdit",
                       "click frmEditListing/cmdPhotos",
                       "click frmChangePhotos/cmdBrowse_1 file=camera.jpg",
                       "click frmChangePhotos/cmdBrowse_2 file=small.jpg",
                       "click frmChangePhotos/cmdUpload",
                       "wait 4000"};
}

void TestWalk::replays()
{
    QFETCH(QStringList, steps);
    walk::Walker walker(1);
    QVERIFY2(walker.setUp(), qPrintable(walker.failure()));
    const bool passed = walker.replay(steps) && walker.finish();
    if (!passed || qEnvironmentVariableIsSet("HQ_WALK_VERBOSE")) {
        qWarning().noquote() << walker.report();
    }
    QVERIFY2(passed, qPrintable(walker.failure()));
}

QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
