/*
 * Keeps combo-box lists in protocol sort order behind a leading "<Select>" entry. fillSortedList
 * replaces the whole list in one silent model reset and then selects entry 0 so that Click runs
 * once. insertSorted binary-searches one entry's place and inserts it silently, and selectOrAdd
 * pairs it with selectText.
 */
#include "countedlist.h"

#include "controls.h"

#include <QComboBox>
#include <QStringListModel>

namespace hq::ui {

namespace {

QStringListModel* listModel(QComboBox* combo)
{
    auto* model = qobject_cast<QStringListModel*>(combo->model());
    if (!model) {
        model = new QStringListModel(combo);
        combo->setModel(model);
    }
    return model;
}

} // namespace

void fillSortedList(QComboBox* combo, QStringList entries)
{
    protocol::sortListEntries(entries);
    entries.prepend(SelectEntry);
    // One model reset for the whole list: item by item, a list of thousands takes far longer.
    {
        const QSignalBlocker blocker(combo);
        listModel(combo)->setStringList(entries);
        combo->setCurrentIndex(-1);
    }
    selectEntry(combo, 0);
}

int insertSorted(QComboBox* combo, const QString& entry)
{
    // The search starts after "<Select>", so no entry ever sorts in front of it.
    int index = combo->count() > 0 && combo->itemText(0) == SelectEntry ? 1 : 0;
    int last = combo->count();
    while (index < last) {
        const int middle = index + (last - index) / 2;
        // An entry equal to an existing one goes after it. With "<Select>", "a", "c", inserting
        // "b" compares with "c" and then "a", and lands at index 2.
        if (!protocol::listOrderLess(entry, combo->itemText(middle))) {
            index = middle + 1;
        } else {
            last = middle;
        }
    }
    const QSignalBlocker blocker(combo);
    combo->insertItem(index, entry);
    return index;
}

void selectOrAdd(QComboBox* combo, const QString& entry)
{
    if (!selectText(combo, entry)) {
        selectEntry(combo, insertSorted(combo, entry));
    }
}

} // namespace hq::ui
