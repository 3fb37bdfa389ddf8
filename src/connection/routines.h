#pragma once

#include <QCoroTask>
#include <QString>

namespace hq::connection {

// Waits while the user interface goes on working; events are processed at least once, even for 0.
// Measured on a monotonic clock, so there is no wrap-around to treat.
QCoro::Task<> waitMilliseconds(qint32 milliseconds);

// Places at which pattern occurs in text, overlapping places included.
qint32 countOccurrences(QStringView text, QStringView pattern, bool exact);

// The text after the last folder separator ("/" or "\"); empty when there is none.
QString fileNameFromPath(QStringView path);

} // namespace hq::connection
