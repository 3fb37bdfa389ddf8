#pragma once

#include "protocol/buildconstants.h"
#include "protocol/protocol.h"

#include <QString>
#include <QStringList>

namespace hq::protocol {

// The entry of a sorted drop-down list that stands for no choice.
inline const QString SelectEntry = QString::fromLatin1(NoChoiceEntry);

using protocol::countedListEntries;
using protocol::MaxListEntries;

// The order of the sorted drop-down lists: letter case ignored, symbols ahead of digits ahead of
// letters, a name ahead of the longer names it begins, and names equal but for case in one fixed order.
bool listOrderLess(const QString& left, const QString& right);
void sortListEntries(QStringList& entries);
// Where entry goes in a list already in that order.
qsizetype sortedPosition(const QStringList& sorted, const QString& entry);

} // namespace hq::protocol
