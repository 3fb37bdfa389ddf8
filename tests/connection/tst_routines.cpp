/*
 * Tests three helpers: countOccurrences, fileNameFromPath and the coroutine waitMilliseconds. The
 * loggedWait coroutine wraps one wait in log entries, so a test can see where the wait falls
 * relative to queued calls and timer ticks. Each wait test starts the coroutine, checks that it
 * has not finished on the spot, and then drives it with QCoro::waitFor, which runs an event loop
 * until the task ends.
 */
#include <connection/routines.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace hq::connection;
using namespace Qt::StringLiterals;

namespace {

// Logs around one wait; parameters live in the coroutine frame, so nothing dangles while it waits.
QCoro::Task<> loggedWait(qint32 milliseconds, QStringList* log, const int* ticks, int* ticksAtResume)
{
    log->append(u"waiting"_s);
    co_await waitMilliseconds(milliseconds);
    log->append(u"resumed"_s);
    // ticks is read only when ticksAtResume is given, so callers may pass nullptr for both.
    if (ticksAtResume) {
        *ticksAtResume = *ticks;
    }
}

} // namespace

class TestRoutines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countOccurrences_data();
    void countOccurrences();
    void fileNameFromPath_data();
    void fileNameFromPath();
    void waitZeroProcessesEvents_data();
    void waitZeroProcessesEvents();
    void waitKeepsTheUserInterfaceWorking();
};

void TestRoutines::countOccurrences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("count");

    QTest::newRow("empty text") << QString() << u"@"_s << false << 0;
    QTest::newRow("two separators") << u"a!#!b!#!"_s << u"!#!"_s << false << 2;
    // Matches may overlap: in "!#!#!" the pattern "!#!" starts at index 0 and index 2, giving 2;
    // in "aaaa" the pattern "aa" starts at 0, 1 and 2, giving 3.
    QTest::newRow("overlapping") << u"!#!#!"_s << u"!#!"_s << false << 2;
    QTest::newRow("overlapping run") << u"aaaa"_s << u"aa"_s << true << 3;
    // With exact false, case is ignored: "aAa" holds three matches of "a", while exact matching
    // finds two.
    QTest::newRow("letter case ignored") << u"aAa"_s << u"a"_s << false << 3;
    QTest::newRow("letter case exact") << u"aAa"_s << u"a"_s << true << 2;
    QTest::newRow("pattern longer than text") << u"ab"_s << u"abc"_s << false << 0;
    QTest::newRow("whole text") << u"abc"_s << u"abc"_s << true << 1;
    QTest::newRow("e-mail") << u"me@example.co.uk"_s << u"."_s << false << 2;
    // Case folding reaches letters beyond ASCII: É and é count as matches when exact is false.
    QTest::newRow("code page letters, case ignored") << u"ÉéÉ"_s << u"é"_s << false << 3;
}

void TestRoutines::countOccurrences()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, exact);
    QFETCH(int, count);
    QCOMPARE(hq::connection::countOccurrences(text, pattern, exact), count);
}

void TestRoutines::fileNameFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    // The name is whatever follows the last slash or backslash, whichever of the two comes later
    // in the path.
    QTest::newRow("backslashes") << u"C:\\Photos\\car.jpg"_s << u"car.jpg"_s;
    QTest::newRow("slashes") << u"/home/ann/Photos/car.jpg"_s << u"car.jpg"_s;
    QTest::newRow("slash after backslash") << u"C:\\Photos/car.jpg"_s << u"car.jpg"_s;
    QTest::newRow("backslash after slash") << u"/home/ann\\car.jpg"_s << u"car.jpg"_s;
    // A path with no separator, or one that ends in a separator, yields an empty string rather
    // than the input.
    QTest::newRow("bare name") << u"photo.jpg"_s << QString();
    QTest::newRow("trailing backslash") << u"C:\\Photos\\"_s << QString();
    QTest::newRow("trailing slash") << u"/home/ann/"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("name with spaces") << u"/a b/my car.jpeg"_s << u"my car.jpeg"_s;
}

void TestRoutines::fileNameFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(hq::connection::fileNameFromPath(path), name);
}

void TestRoutines::waitZeroProcessesEvents_data()
{
    QTest::addColumn<qint32>("milliseconds");
    // Both zero and negative waits must still suspend.
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestRoutines::waitZeroProcessesEvents()
{
    QFETCH(qint32, milliseconds);
    QStringList log;
    // Queued before the wait starts, so it runs on the first pass of the event loop; the expected
    // log puts it between "waiting" and "resumed".
    QMetaObject::invokeMethod(
        this, [&log] { log << u"event"_s; }, Qt::QueuedConnection);

    QCoro::Task<> wait = loggedWait(milliseconds, &log, nullptr, nullptr);
    // Even a wait of nothing goes through the event loop, so it cannot finish on the spot.
    QVERIFY(!wait.isReady());
    QCoro::waitFor(wait);
    QCOMPARE(log, (QStringList{u"waiting"_s, u"event"_s, u"resumed"_s}));
}

void TestRoutines::waitKeepsTheUserInterfaceWorking()
{
    int ticks = 0;
    // A 10 ms ticker would fire about 20 times over a 200 ms wait if events keep flowing; the
    // check below asks for at least 5.
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();

    QStringList log;
    int ticksAtResume = -1;
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> wait = loggedWait(200, &log, &ticks, &ticksAtResume);
    QVERIFY(!wait.isReady());
    QCoro::waitFor(wait);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(log, (QStringList{u"waiting"_s, u"resumed"_s}));
    // The wait must not end before its time is up.
    QVERIFY2(elapsed >= 200, qPrintable(QString::number(elapsed)));
    // The timer went on firing while the caller waited.
    QVERIFY2(ticksAtResume >= 5, qPrintable(QString::number(ticksAtResume)));
}

QTEST_GUILESS_MAIN(TestRoutines)
#include "tst_routines.moc"
