/*
 * Builds the main window's two translated greeting lines from a profile's name fields and its
 * city, province and country.
 */
#include "memberprofile.h"

#include <QCoreApplication>

namespace hq::account {

QString welcomeText(const MemberProfile& member)
{
    return QCoreApplication::translate("hq::account::MemberProfile", "Welcome %1 %2 to Hollowquay!")
        .arg(member.firstName, member.lastName);
}

QString locationText(const MemberProfile& member)
{
    return QCoreApplication::translate("hq::account::MemberProfile", "in %1, %2, %3")
        .arg(member.cityTown, member.provState, member.country);
}

} // namespace hq::account
