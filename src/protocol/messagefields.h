#pragma once

#include "protocol.h"

#include <initializer_list>
#include <optional>
#include <utility>

// The pieces the messages are written with: how a request and a reply are spelled, family codes and
// their numbers, and the fields that several messages share.
namespace hq::protocol::fields {

using protocol::FieldSeparator;

// A client request: the code always carries its separator, so one without fields ends in it.
QString request(QStringView code, std::initializer_list<QStringView> fields = {});

// A service reply: each field preceded by the separator, nothing after a code without fields.
QString reply(QStringView code, const QStringList& fields = {});

QString countedReply(QStringView code, const QStringList& entries);

QString join(QStringView a, QStringView b);

QString numbered(QStringView familyPrefix, QStringView name, int number);

// The number a code ends in after its prefix and name ("EP_USERDATA-3" -> 3), within 1..last.
std::optional<int> numberAfter(const QString& code, QStringView head, int last);

int numberField(const QString& text);

QString wizardFlag(bool on);

QString editFlag(bool on);

template <typename Family>
std::optional<Family> familyOf(const QString& code, QStringView name, std::initializer_list<Family> families)
{
    for (const Family family : families) {
        if (code.size() == prefix(family).size() + name.size() && code.startsWith(prefix(family)) &&
            QStringView(code).sliced(prefix(family).size()) == name) {
            return family;
        }
    }
    return std::nullopt;
}

inline constexpr std::initializer_list<ProfileFamily> ProfileFamilies{ProfileFamily::NewMember,
                                                                      ProfileFamily::EditProfile};

inline constexpr std::initializer_list<ListingFamily> ListingFamilies{ListingFamily::NewListing,
                                                                      ListingFamily::EditListing};

inline constexpr std::initializer_list<PhotoFamily> PhotoFamilies{PhotoFamily::NewListing, PhotoFamily::ChangePhotos};

// The family and number of a numbered family code such as "CP_STARTUPLOAD-2" or "NL_UPLOADPHOTO-1-DONE".
template <typename Family>
std::optional<std::pair<Family, int>> numberedOf(const QString& code, QStringView name, int last,
                                                 std::initializer_list<Family> families, QStringView tail = {})
{
    if (!code.endsWith(tail)) {
        return std::nullopt;
    }
    const QString head = code.first(code.size() - tail.size());
    for (const Family family : families) {
        if (const auto n = numberAfter(head, join(prefix(family), name), last)) {
            return std::pair{family, *n};
        }
    }
    return std::nullopt;
}

bool is(const WireMessage& m, QStringView code);

QStringView locationName(LocationLevel level, bool request);

QStringList detailsFields(const ListingDetails& d);

void readDetails(const WireMessage& m, qsizetype first, ListingDetails& d);

void readSpecifics(const WireMessage& m, qsizetype first, std::array<QString, SpecificCount>& into);

QStringList specificsFields(const std::array<QString, SpecificCount>& specifics);

QList<TypedText> profileTexts(const MemberProfile& p);

QList<TypedText> detailTexts(const ListingDetails& d);

QList<TypedText> specificTexts(const std::array<QString, SpecificCount>& specifics);

QString requestFrom(QStringView code, const QStringList& fields);

} // namespace hq::protocol::fields
