/*
 * Maps each family to its code prefix and reads values that several messages share. These are
 * counted list entries, display flags, the web host's service document and the first typed text
 * ending in half a marker. prefix for PublishFamily chooses among three prefixes, while the other
 * overloads choose between two. No function here keeps state between calls.
 */
#include "protocol.h"

#include <algorithm>

namespace hq::protocol {

QStringView prefix(ProfileFamily family)
{
    // Any value other than NewMember maps to "EP_".
    return family == ProfileFamily::NewMember ? code::NewMemberPrefix : code::EditProfilePrefix;
}

QStringView prefix(ListingFamily family)
{
    return family == ListingFamily::NewListing ? code::NewListingPrefix : code::EditListingPrefix;
}

QStringView prefix(PhotoFamily family)
{
    return family == PhotoFamily::NewListing ? code::NewListingPrefix : code::ChangePhotosPrefix;
}

QStringView prefix(PublishFamily family)
{
    switch (family) {
    case PublishFamily::NewListing:
        return code::NewListingPrefix;
    case PublishFamily::EditListing:
        return code::EditListingPrefix;
    case PublishFamily::ChangePhotos:
        return code::ChangePhotosPrefix;
    }
    // Reached only for a value outside the three enumerators, and gives an empty prefix.
    return {};
}

QStringList countedListEntries(const WireMessage& message)
{
    bool ok = false;
    const qlonglong claimed = message.field(1).trimmed().toLongLong(&ok);
    const qsizetype arrived = std::max<qsizetype>(message.fieldCount() - 1, 0);
    // For example, "3" with five entries gives three, while "-2", "x" or a blank gives none, and
    // "20000" is cut to 9999. mid also stops at the list's end, so a count above what arrived
    // returns only the entries present.
    const qsizetype count = ok && claimed > 0 ? qsizetype(std::min<qlonglong>(claimed, MaxListEntries)) : 0;
    return message.all().mid(2, std::min(count, arrived));
}

bool readFlag(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool ok = false;
    // Numbers count too: "-1" (the wizard's true) is true, while "0" and "0.0" are false. Empty or
    // other text fails to parse and is false.
    const double number = word.toDouble(&ok);
    return ok && number != 0.0;
}

QString ServiceDocument::encode() const
{
    return serverAddress + QLatin1String(FrameSeparator) + version;
}

std::optional<ServiceDocument> ServiceDocument::decode(const QString& text)
{
    // Parts past the second are ignored.
    const QStringList parts = text.split(QLatin1String(FrameSeparator));
    if (parts.size() < 2) {
        return std::nullopt;
    }
    return ServiceDocument{parts.at(0), parts.at(1)};
}

std::optional<TypedText> firstHalfMarkerText(const QList<TypedText>& texts)
{
    for (const TypedText& typed : texts) {
        // List order decides which text is reported.
        if (!halfMarkerEnding(typed.text).isEmpty()) {
            return typed;
        }
    }
    return std::nullopt;
}

} // namespace hq::protocol
