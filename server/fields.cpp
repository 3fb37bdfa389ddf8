/*
 * Shapes text for reply fields and reads values the client sends: text is made frame-safe or
 * encodable, lists get a count, and flags and ids are parsed strictly. Each function stands alone,
 * and none keeps state between calls.
 */
#include "fields.h"

#include "protocol/textcodec.h"
#include "protocol/wire.h"

namespace hq::server {

QStringList countedList(const QStringList& names)
{
    // The count is of the entries kept, so 10000 names give "9999" and then 9999 entries; an empty
    // list gives just "0".
    constexpr qsizetype MaxEntries = 9999;
    const QStringList kept = names.mid(0, MaxEntries);
    return QStringList{QString::number(kept.size())} + kept;
}

QString wireSafe(QString text)
{
    text.replace(protocol::FieldSeparator, QLatin1Char('|'));
    static const QString Markers[] = {QStringLiteral("!<!"), QStringLiteral("!>!"), QStringLiteral("!#!")};
    // Removing a marker can join its neighbours into a new one, so passes repeat until one changes
    // nothing: "!!<!<!" loses its middle marker to become "!<!", and the next pass leaves "".
    bool changed = true;
    while (changed) {
        changed = false;
        for (const QString& marker : Markers) {
            if (text.contains(marker)) {
                text.remove(marker);
                changed = true;
            }
        }
        // Chopping one character breaks the half marker; the next pass checks whether that exposed
        // another.
        if (endsInHalfMarker(text)) {
            text.chop(1);
            changed = true;
        }
    }
    return text;
}

bool endsInHalfMarker(const QString& text)
{
    return text.endsWith(QLatin1String("!<")) || text.endsWith(QLatin1String("!>")) ||
           text.endsWith(QLatin1String("!#"));
}

QString encodableName(const QString& name)
{
    // Text that is already field-safe is only trimmed; the slower path below also collapses inner
    // whitespace.
    if (protocol::isFieldSafe(name)) {
        return name.trimmed();
    }
    QString out;
    for (const QChar c : name) {
        if (protocol::isEncodable(c) && c != protocol::FieldSeparator) {
            out += c;
            continue;
        }
        // A character that cannot travel is decomposed and keeps only its encodable non-mark
        // parts: when é is not encodable it becomes e, and a character with no encodable part
        // disappears.
        const QString parts = QString(c).normalized(QString::NormalizationForm_D);
        for (const QChar part : parts) {
            if (part.category() != QChar::Mark_NonSpacing && protocol::isEncodable(part) &&
                part != protocol::FieldSeparator) {
                out += part;
            }
        }
    }
    // Recomposes whatever decomposed parts remain, then trims and collapses runs of whitespace.
    return out.normalized(QString::NormalizationForm_C).simplified();
}

std::optional<bool> parseFlag(const QString& text)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool ok = false;
    // Any decimal whole number is accepted, signed too: "2" and "-1" are true, "0" is false, and
    // "yes" gives no value.
    const qlonglong number = text.toLongLong(&ok);
    if (ok) {
        return number != 0;
    }
    return std::nullopt;
}

bool isPriceMethod(const QString& method)
{
    return method == QLatin1String("Price") || method == QLatin1String("Each") || method == QLatin1String("Swap") ||
           method == QLatin1String("Please Contact");
}

namespace {

QString amount(const QString& text)
{
    QString t = text.trimmed();
    // Only a bare number gets the dollar sign: "12" gives "$12", ".5" gives "$.5", and "$12" or
    // "free" stays as it is.
    if (!t.isEmpty() && (t.front().isDigit() || t.front() == QLatin1Char('.'))) {
        return QLatin1Char('$') + t;
    }
    return t;
}

} // namespace

QString priceText(const QString& method, const QString& price, const QString& each)
{
    if (method == QLatin1String("Price")) {
        return amount(price);
    }
    if (method == QLatin1String("Each")) {
        const QString a = amount(each);
        // An empty amount gives an empty text rather than " each".
        return a.isEmpty() ? QString() : a + QStringLiteral(" each");
    }
    if (method == QLatin1String("Swap")) {
        return QStringLiteral("For swap");
    }
    if (method == QLatin1String("Please Contact")) {
        return QStringLiteral("Please contact");
    }
    return QString();
}

std::optional<qint64> parseId(const QString& text)
{
    // Eighteen digits always stay below the largest qint64, so the conversion below cannot
    // overflow.
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const qint64 id = text.toLongLong();
    // Zero, in any number of digits, is not an id.
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace hq::server
