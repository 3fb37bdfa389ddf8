/*
 * Builds display text from a member's profile: a welcome line with the full name, and an "in city,
 * province, country" line.
 */
#include "memberprofile.h"

namespace hq::account {

QString welcomeText(const MemberProfile& member)
{
    return QStringLiteral("Welcome ") + member.firstName + u' ' + member.lastName + QStringLiteral(" to Hollowquay!");
}

QString locationText(const MemberProfile& member)
{
    return QStringLiteral("in ") + member.cityTown + QStringLiteral(", ") + member.provState + QStringLiteral(", ") +
           member.country;
}

} // namespace hq::account
