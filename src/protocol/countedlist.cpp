#include "countedlist.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace hq::protocol {

namespace {

// Ranks start at 1 so that the end of a name (0) sorts ahead of any character that would follow it.
char16_t rank(QChar c)
{
    if (c.isLetter()) {
        return 3;
    }
    return c.isDigit() ? 2 : 1;
}

// Each character becomes its rank followed by its case-folded self, so that comparing two keys as
// plain text gives the list order; the name itself follows, so that names equal but for case keep
// one order. Sorting by keys made once is far quicker on long lists than comparing character by
// character at every step.
QString sortKey(const QString& entry)
{
    QString key(entry.size() * 3 + 1, Qt::Uninitialized);
    QChar* out = key.data();
    for (const QChar c : entry) {
        *out++ = QChar(rank(c));
        *out++ = c.toCaseFolded();
    }
    *out++ = QChar(0);
    std::copy(entry.begin(), entry.end(), out);
    return key;
}

} // namespace

bool listOrderLess(const QString& left, const QString& right)
{
    return sortKey(left) < sortKey(right);
}

void sortListEntries(QStringList& entries)
{
    std::vector<std::pair<QString, qsizetype>> keyed;
    keyed.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        keyed.emplace_back(sortKey(entries[i]), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, index] : keyed) {
        sorted.append(entries[index]);
    }
    entries = std::move(sorted);
}

qsizetype sortedPosition(const QStringList& sorted, const QString& entry)
{
    const QString key = sortKey(entry);
    return std::upper_bound(sorted.begin(), sorted.end(), key,
                            [](const QString& wanted, const QString& listed) { return wanted < sortKey(listed); }) -
           sorted.begin();
}

} // namespace hq::protocol
