#include "countedlist.h"

#include "connection/wire.h"
#include "controls.h"

#include <QComboBox>

#include <algorithm>
#include <vector>

namespace hq::ui {

namespace {

char16_t rank(QChar c)
{
    if (c.isLetter()) {
        return 2;
    }
    return c.isDigit() ? 1 : 0;
}

// Each character becomes its rank followed by its case-folded self, so that comparing two keys
// as plain text gives the list order; the entry itself follows, so that entries equal but for case
// keep one order.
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

QStringList countedListEntries(const connection::WireMessage& message)
{
    bool ok = false;
    const qsizetype claimed = message.field(1).toLongLong(&ok);
    const qsizetype arrived = std::max<qsizetype>(message.fieldCount() - 1, 0);
    const qsizetype count = ok ? std::clamp<qsizetype>(claimed, 0, arrived) : 0;
    return message.all().mid(2, count);
}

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
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, index] : keyed) {
        sorted.append(entries[index]);
    }
    entries = std::move(sorted);
}

void fillSortedList(QComboBox* combo, QStringList entries)
{
    sortListEntries(entries);
    entries.prepend(SelectEntry);
    fillSilently(combo, entries);
    selectEntry(combo, 0);
}

void fillCountedList(QComboBox* combo, const connection::WireMessage& message)
{
    fillSortedList(combo, countedListEntries(message));
}

int insertSorted(QComboBox* combo, const QString& entry)
{
    int index = combo->count() > 0 && combo->itemText(0) == SelectEntry ? 1 : 0;
    int last = combo->count();
    while (index < last) {
        const int middle = index + (last - index) / 2;
        if (listOrderLess(combo->itemText(middle), entry)) {
            index = middle + 1;
        } else {
            last = middle;
        }
    }
    const QSignalBlocker blocker(combo);
    combo->insertItem(index, entry);
    return index;
}

} // namespace hq::ui
