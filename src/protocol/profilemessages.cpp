// The profile families' messages (NM_, EP_) and the new member wizard's own.
#include "messagefields.h"
#include "protocol.h"

namespace hq::protocol {

using namespace fields;

QString LoadCountry::code(ProfileFamily family)
{
    // Each family code is the prefix followed by the name, for example "EP_LOADCOUNTRY".
    return join(prefix(family), code::LoadCountry);
}

QString LoadProvState::code(ProfileFamily family)
{
    return join(prefix(family), code::LoadProvState);
}

QString LoadCityTown::code(ProfileFamily family)
{
    return join(prefix(family), code::LoadCityTown);
}

QString LocationData::code(ProfileFamily family, LocationLevel level)
{
    // Built from the level's reply name, so Country gives "NM_COUNTRYDATA" or "EP_COUNTRYDATA".
    return join(prefix(family), locationName(level, false));
}

QString LoadUserData::code(ProfileFamily family, int chunk)
{
    // The chunk is not range-checked here; LoadUserData::decode reads back only chunks 1 to
    // ProfileChunkCount.
    return numbered(prefix(family), code::LoadUserData, chunk);
}

QString UserData::code(ProfileFamily family, int chunk)
{
    return numbered(prefix(family), code::UserData, chunk);
}

QString EditUser::code(ProfileFamily family)
{
    return join(prefix(family), code::EditUser);
}

QString UserDataUpdated::code(ProfileFamily family)
{
    return join(prefix(family), code::UserDataUpdated);
}

QString CallTermsOfUse::encode() const
{
    return request(code::CallTermsOfUse);
}

QString TermsOfUse::encode() const
{
    return reply(code::TermsOfUse, {text});
}

QString CheckUsername::encode() const
{
    return request(code::CheckUsername, {username});
}

QString UsernameFree::encode() const
{
    return reply(code::UsernameFree);
}

QString UsernameTaken::encode() const
{
    return reply(code::UsernameTaken);
}

QString DeleteUser::encode() const
{
    return request(code::DeleteUser, {username});
}

std::optional<CallTermsOfUse> CallTermsOfUse::decode(const WireMessage& m)
{
    return is(m, code::CallTermsOfUse) ? std::optional<CallTermsOfUse>(CallTermsOfUse{}) : std::nullopt;
}

std::optional<TermsOfUse> TermsOfUse::decode(const WireMessage& m)
{
    return is(m, code::TermsOfUse) ? std::optional<TermsOfUse>(TermsOfUse{m.field(1)}) : std::nullopt;
}

std::optional<CheckUsername> CheckUsername::decode(const WireMessage& m)
{
    return is(m, code::CheckUsername) ? std::optional<CheckUsername>(CheckUsername{m.field(1)}) : std::nullopt;
}

std::optional<UsernameFree> UsernameFree::decode(const WireMessage& m)
{
    return is(m, code::UsernameFree) ? std::optional<UsernameFree>(UsernameFree{}) : std::nullopt;
}

std::optional<UsernameTaken> UsernameTaken::decode(const WireMessage& m)
{
    return is(m, code::UsernameTaken) ? std::optional<UsernameTaken>(UsernameTaken{}) : std::nullopt;
}

std::optional<DeleteUser> DeleteUser::decode(const WireMessage& m)
{
    return is(m, code::DeleteUser) ? std::optional<DeleteUser>(DeleteUser{m.field(1)}) : std::nullopt;
}

QString LoadCountry::encode() const
{
    // With no fields, the body is the family code and its separator.
    return request(LoadCountry::code(family));
}

QString LoadProvState::encode() const
{
    return request(LoadProvState::code(family), {country});
}

QString LoadCityTown::encode() const
{
    // Country first, then province or state, which is the order LoadCityTown::decode reads them.
    return request(LoadCityTown::code(family), {country, provState});
}

QString LocationData::encode() const
{
    // countedReply caps the entries and counts them, so the count sent always equals the entries
    // sent.
    return countedReply(LocationData::code(family, level), entries);
}

QString LoadUserData::encode() const
{
    const QString code = LoadUserData::code(family, chunk);
    // For example, the wizard's chunk 3 is "NM_LOADUSERDATA-3" and a separator. The edit window's
    // chunk 3 is "EP_LOADUSERDATA-3", a separator and the username.
    if (chunk > 1 && family == ProfileFamily::NewMember) {
        return request(code);
    }
    return request(code, {username});
}

QString UserData::encode() const
{
    const MemberProfile& p = profile;
    const QString code = UserData::code(family, chunk);
    // Each chunk writes only its own fields, in the order UserData::decode reads them.
    switch (chunk) {
    case 1:
        if (family == ProfileFamily::EditProfile) {
            return reply(code, {p.username, p.password, p.firstName, p.lastName});
        }
        return reply(code, {p.password, p.firstName, p.lastName});
    case 2:
        return reply(code, {p.country});
    case 3:
        return reply(code, {p.provState});
    // Any chunk other than 1 to 3 is written as chunk 4, not only 4 itself.
    default:
        return reply(code, {p.cityTown, p.email, p.phone, p.locatedIn});
    }
}

QString EditUser::encode() const
{
    const MemberProfile& p = profile;
    // All ten fields go in MemberProfile's declaration order, which EditUser::decode relies on.
    return request(EditUser::code(family), {p.username, p.password, p.firstName, p.lastName, p.country, p.provState,
                                            p.cityTown, p.email, p.phone, p.locatedIn});
}

QString UserDataUpdated::encode() const
{
    return reply(UserDataUpdated::code(family));
}

std::optional<LoadCountry> LoadCountry::decode(const WireMessage& m)
{
    // Needs the exact prefix plus name with nothing after it. Any number of fields decodes.
    const auto family = familyOf(m.code(), code::LoadCountry, ProfileFamilies);
    return family ? std::optional<LoadCountry>(LoadCountry{*family}) : std::nullopt;
}

std::optional<LoadProvState> LoadProvState::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadProvState, ProfileFamilies);
    return family ? std::optional<LoadProvState>(LoadProvState{*family, m.field(1)}) : std::nullopt;
}

std::optional<LoadCityTown> LoadCityTown::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadCityTown, ProfileFamilies);
    return family ? std::optional<LoadCityTown>(LoadCityTown{*family, m.field(1), m.field(2)}) : std::nullopt;
}

std::optional<LocationData> LocationData::decode(const WireMessage& m)
{
    // The levels are tried in order, and the first whose reply name matches the code decides the
    // level. The Load request names are never matched here.
    for (const LocationLevel level : {LocationLevel::Country, LocationLevel::ProvState, LocationLevel::CityTown}) {
        if (const auto family = familyOf(m.code(), locationName(level, false), ProfileFamilies)) {
            // Entries go through countedListEntries, so a bad count yields an empty list rather
            // than a failure.
            return LocationData{*family, level, countedListEntries(m)};
        }
    }
    return std::nullopt;
}

std::optional<LoadUserData> LoadUserData::decode(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::LoadUserData, ProfileChunkCount, ProfileFamilies);
    if (!numbered) {
        return std::nullopt;
    }
    // Field 1 is read even for the wizard's chunks 2 to 4, where it is absent and so empty.
    return LoadUserData{numbered->first, numbered->second, m.field(1)};
}

std::optional<UserData> UserData::decode(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::UserData, ProfileChunkCount, ProfileFamilies);
    if (!numbered) {
        return std::nullopt;
    }
    UserData data{numbered->first, numbered->second, {}};
    MemberProfile& p = data.profile;
    // numberedOf passes only chunks 1 to ProfileChunkCount, so the default branch is chunk 4.
    switch (data.chunk) {
    case 1: {
        // The edit window's reply names the member first; the wizard's starts with the password.
        qsizetype field = 1;
        if (data.family == ProfileFamily::EditProfile) {
            p.username = m.field(field++);
        }
        p.password = m.field(field++);
        p.firstName = m.field(field++);
        // lastName is field 3 for NM_ and field 4 for EP_, because of the extra username field.
        p.lastName = m.field(field);
        break;
    }
    case 2:
        p.country = m.field(1);
        break;
    case 3:
        p.provState = m.field(1);
        break;
    default:
        p.cityTown = m.field(1);
        p.email = m.field(2);
        p.phone = m.field(3);
        p.locatedIn = m.field(4);
        break;
    }
    return data;
}

std::optional<EditUser> EditUser::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::EditUser, ProfileFamilies);
    if (!family) {
        return std::nullopt;
    }
    // Fields 1 to 10 fill MemberProfile in declaration order, mirroring EditUser::encode.
    return EditUser{*family,
                    {m.field(1), m.field(2), m.field(3), m.field(4), m.field(5), m.field(6), m.field(7), m.field(8),
                     m.field(9), m.field(10)}};
}

std::optional<UserDataUpdated> UserDataUpdated::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::UserDataUpdated, ProfileFamilies);
    return family ? std::optional<UserDataUpdated>(UserDataUpdated{*family}) : std::nullopt;
}

QList<TypedText> CheckUsername::typedTexts() const
{
    // The username is listed here, unlike in profileTexts.
    return {{u"txtUsername", username}};
}

QList<TypedText> DeleteUser::typedTexts() const
{
    return {{u"txtUsername", username}};
}

QList<TypedText> EditUser::typedTexts() const
{
    // profileTexts leaves out the username as well as the country, province or state, and city or
    // town.
    return profileTexts(profile);
}

} // namespace hq::protocol
