#pragma once

#include "protocol/countedlist.h"

#include <QString>
#include <QStringList>

class QComboBox;

namespace hq::ui {

using protocol::SelectEntry;

// Empties the list, fills "<Select>" and the entries sorted, in one go, then selects "<Select>",
// which raises the list's Click handling as a choice made from code does.
void fillSortedList(QComboBox* combo, QStringList entries);

// Adds one entry at its sorted place (after "<Select>") without raising anything; returns its index.
int insertSorted(QComboBox* combo, const QString& entry);
// Selects entry, raising Click; an entry the list lacks is added at its sorted place first.
void selectOrAdd(QComboBox* combo, const QString& entry);

} // namespace hq::ui
