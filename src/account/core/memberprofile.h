#pragma once

#include "connection/session.h"

#include <QString>
#include <QStringList>

namespace hq::account {

using protocol::MemberProfile;

// The two windows that edit a profile speak the same messages under their own prefix.
using protocol::ProfileFamily;

// Input limits of the profile boxes.
inline constexpr int UsernameMaxLength = 50;
inline constexpr int PasswordMaxLength = 20;
inline constexpr int NameMaxLength = 100;
inline constexpr int EmailMaxLength = 225;
inline constexpr int PhoneMaxLength = 10;
inline constexpr int LocatedInMaxLength = 225;

// "Welcome <first> <last> to Hollowquay!" and "in <city>, <province>, <country>".
QString welcomeText(const MemberProfile& member);
QString locationText(const MemberProfile& member);

} // namespace hq::account
