/*
 * Converts a member profile to and from the JSON object kept as a draft's fields. Eight text
 * fields are copied by name, and the password is not among them. Reading never fails: a key that
 * is missing or not a string leaves that field empty.
 */
#include "draftcontent.h"

#include <QJsonArray>

namespace hq::drafts {

namespace {

// QJsonValue::toString returns an empty string for an absent key or a non-string value, so a
// partial object still gives a profile.
QString text(const QJsonObject& fields, const char* name)
{
    return fields.value(QLatin1String(name)).toString();
}

} // namespace

QJsonObject profileToJson(const protocol::MemberProfile& profile)
{
    return QJsonObject{
        {QStringLiteral("firstName"), profile.firstName}, {QStringLiteral("lastName"), profile.lastName},
        {QStringLiteral("country"), profile.country},     {QStringLiteral("provState"), profile.provState},
        {QStringLiteral("cityTown"), profile.cityTown},   {QStringLiteral("locatedIn"), profile.locatedIn},
        {QStringLiteral("email"), profile.email},         {QStringLiteral("phone"), profile.phone},
    };
}

protocol::MemberProfile profileFromJson(const QJsonObject& fields)
{
    protocol::MemberProfile profile;
    profile.firstName = text(fields, "firstName");
    profile.lastName = text(fields, "lastName");
    profile.country = text(fields, "country");
    profile.provState = text(fields, "provState");
    profile.cityTown = text(fields, "cityTown");
    profile.locatedIn = text(fields, "locatedIn");
    profile.email = text(fields, "email");
    profile.phone = text(fields, "phone");
    return profile;
}

} // namespace hq::drafts
