#include "memberprofile.h"

#include "connection/wire.h"

namespace hq::account {

QString familyPrefix(ProfileFamily family)
{
    return family == ProfileFamily::NewMember ? QStringLiteral("NM_") : QStringLiteral("EP_");
}

QString familyRequest(ProfileFamily family, QStringView name)
{
    return familyPrefix(family) + name.toString() + connection::FieldSeparator;
}

QString familyReply(ProfileFamily family, QStringView name)
{
    return familyPrefix(family) + name.toString();
}

QStringList wireFields(const MemberProfile& profile)
{
    return {profile.username,  profile.password, profile.firstName, profile.lastName, profile.country,
            profile.provState, profile.cityTown, profile.email,     profile.phone,    profile.locatedIn};
}

QString storeBody(ProfileFamily family, const MemberProfile& profile)
{
    return connection::makeBody(familyRequest(family, u"EDITUSER"), wireFields(profile));
}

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
