#pragma once

#include "connection/buildconstants.h"

#include <QString>
#include <QStringList>

namespace hq::connection {

class WireMessage;

// The entry of a sorted drop-down list that stands for no choice.
inline const QString SelectEntry = QString::fromLatin1(NoChoiceEntry);
// A counted list uses slots 2 to N+1 of a 10001-slot table.
inline constexpr qsizetype MaxListEntries = 9999;

// The entries of a counted list message: field 1 is the count, the entries follow it. A count that is
// not a number, or is negative, is 0; entries are taken only from fields that arrived, whatever the
// count claims, and never more than the table holds.
QStringList countedListEntries(const WireMessage& message);

// The order of the sorted drop-down lists: letter case ignored, symbols ahead of digits ahead of
// letters, a name ahead of the longer names it begins, and names equal but for case in one fixed order.
bool listOrderLess(const QString& left, const QString& right);
void sortListEntries(QStringList& entries);
// Where entry goes in a list already in that order.
qsizetype sortedPosition(const QStringList& sorted, const QString& entry);

} // namespace hq::connection
