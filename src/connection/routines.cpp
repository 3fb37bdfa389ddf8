/*
 * Helpers for waiting, counting substrings and taking file names from paths.
 */
#include "routines.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>

namespace hq::connection {

QCoro::Task<> waitMilliseconds(qint32 milliseconds)
{
    // Coarse timers may fire up to 5% early; the wait must not end before its time.
    using namespace std::chrono;
    const auto until = steady_clock::now() + std::chrono::milliseconds(std::max<qint32>(0, milliseconds));
    // Each pass waits for the time still left, rounded up; a timer that fires early, say at 97 of
    // 100 ms, starts another pass of 3 ms.
    do {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(ceil<std::chrono::milliseconds>(std::max(until - steady_clock::now(), steady_clock::duration{})));
        co_await timer;
    } while (steady_clock::now() < until);
}

qint32 countOccurrences(QStringView text, QStringView pattern, bool exact)
{
    if (text.isEmpty() || pattern.isEmpty() || pattern.size() > text.size()) {
        return 0;
    }
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qint32 count = 0;
    // Searching again one past each hit counts overlaps: "aa" in "aaa" is found at 0 and 1, giving
    // 2.
    for (qsizetype from = 0; (from = text.indexOf(pattern, from, cs)) >= 0; ++from) {
        ++count;
    }
    return count;
}

QString fileNameFromPath(QStringView path)
{
    // lastIndexOf gives -1 for an absent separator, so the later of the two wins: "a/b\c" gives
    // "c".
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : path.sliced(cut + 1).toString();
}

} // namespace hq::connection
