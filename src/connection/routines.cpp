#include "routines.h"

#include <QCoroTimer>

#include <chrono>

namespace hq::connection {

QCoro::Task<> waitMilliseconds(qint32 milliseconds)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(std::max<qint32>(0, milliseconds)));
}

qint32 countOccurrences(QStringView text, QStringView pattern, bool exact)
{
    if (text.isEmpty() || pattern.isEmpty() || pattern.size() > text.size()) {
        return 0;
    }
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qint32 count = 0;
    for (qsizetype from = 0; (from = text.indexOf(pattern, from, cs)) >= 0; ++from) {
        ++count;
    }
    return count;
}

QString fileNameFromPath(QStringView path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : path.sliced(cut + 1).toString();
}

} // namespace hq::connection
