#pragma once

#include "connection/session.h"

#include <QString>
#include <QStringList>

namespace hq::account {

using connection::MemberProfile;

// The two windows that edit a profile speak the same messages under their own prefix.
enum class ProfileFamily
{
    NewMember,   // "NM_": the wizard
    EditProfile, // "EP_": the edit profile window
};

QString familyPrefix(ProfileFamily family);
// The family's request code with its first separator: familyRequest(EditProfile, u"LOADCOUNTRY") is "EP_LOADCOUNTRY¦".
QString familyRequest(ProfileFamily family, QStringView name);
// The family's inbound code, e.g. "EP_COUNTRYDATA".
QString familyReply(ProfileFamily family, QStringView name);

// Input limits of the profile boxes.
inline constexpr int UsernameMaxLength = 50;
inline constexpr int PasswordMaxLength = 20;
inline constexpr int NameMaxLength = 100;
inline constexpr int EmailMaxLength = 225;
inline constexpr int PhoneMaxLength = 10;
inline constexpr int LocatedInMaxLength = 225;

// The ten fields in the order they travel in the store message.
QStringList wireFields(const MemberProfile& profile);

// The store message (NM_EDITUSER or EP_EDITUSER) with the ten fields.
QString storeBody(ProfileFamily family, const MemberProfile& profile);

// "Welcome <first> <last> to Hollowquay!" and "in <city>, <province>, <country>".
QString welcomeText(const MemberProfile& member);
QString locationText(const MemberProfile& member);

} // namespace hq::account
