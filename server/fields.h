#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hq::server {

// Text that can travel in a reply field: no separator and no frame marker, even one that a
// joined frame could have produced, and no half of a marker at its end, where the frame's own
// marker would complete it.
QString wireSafe(QString text);

// "!<", "!>" or "!#" at the end: stored text that would break the frame it is last in.
bool endsInHalfMarker(const QString& text);

// A name from outside data made encodable for the wire: accents dropped where the code page lacks
// the letter, anything else that cannot travel removed.
QString encodableName(const QString& name);

// A display flag as either client encoding sends it: "True"/"False" in any letter case, or a
// decimal number (zero is false).
std::optional<bool> parseFlag(const QString& text);

inline QString flagText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool isPriceMethod(const QString& method);

// The price as the My Listings column and the pages read it.
QString priceText(const QString& method, const QString& price, const QString& each);

// A list reply: the count, then the entries, capped to what one client message can carry.
QStringList countedList(const QStringList& names);

// A listing id as the client sends it: decimal digits only.
std::optional<qint64> parseId(const QString& text);

} // namespace hq::server
