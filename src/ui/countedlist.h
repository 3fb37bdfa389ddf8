#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

namespace hq::connection {
class WireMessage;
}

namespace hq::ui {

// The entry of a drop-down list that stands for no choice.
inline const QString SelectEntry = QStringLiteral("<Select>");

// The entries of a counted list message: field 1 is the count, the entries follow it. A count that
// is not a number is 0; entries are taken only from fields that arrived, whatever the count claims.
QStringList countedListEntries(const connection::WireMessage& message);

// The order of the sorted drop-down lists: letter case ignored, symbols ahead of digits ahead of
// letters, so that "<Select>" stands first.
bool listOrderLess(const QString& left, const QString& right);
void sortListEntries(QStringList& entries);

// Empties the list, fills "<Select>" and the entries sorted, in one go, then selects "<Select>",
// which raises the list's Click handling as a choice made from code does.
void fillSortedList(QComboBox* combo, QStringList entries);
void fillCountedList(QComboBox* combo, const connection::WireMessage& message);

// Adds one entry at its sorted place (after "<Select>") without raising anything; returns its index.
int insertSorted(QComboBox* combo, const QString& entry);

} // namespace hq::ui
