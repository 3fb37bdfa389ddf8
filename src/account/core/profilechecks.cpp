/*
 * Checks a profile form before it is stored, in a fixed order: location lists, empty fields,
 * password confirmation, then address format. It stops at the first failure, which names its
 * message and the input to focus. It also holds the per-character rules used by the key filters.
 */
#include "profilechecks.h"

#include "connection/routines.h"

#include <QCoreApplication>

namespace hq::account {

QString emailFormatMessage()
{
    return QCoreApplication::translate("hq::account::ProfileChecks",
                                       "E-mail must be in the proper format. (eg. someone@example.com)");
}

bool isEmailFormatValid(const QString& email)
{
    if (connection::countOccurrences(email, u"@", false) != 1) {
        return false;
    }
    const QString domain = email.mid(email.indexOf(u'@') + 1);
    return connection::countOccurrences(domain, u".", false) == 1;
}

std::optional<ProfileCheckFailure> checkProfile(const ProfileEntry& entry)
{
    const MemberProfile& p = entry.profile;
    // A location list left on its placeholder entry sends the focus to Country, whichever of the
    // three lists it was.
    if (p.country == NoChoice || p.provState == NoChoice || p.cityTown == NoChoice) {
        return ProfileCheckFailure{
            QCoreApplication::translate("hq::account::ProfileChecks", "You must fill in all of the fields."),
            ProfileInput::Country};
    }
    // This only applies when a confirmation exists, which means the wizard; the edit window passes
    // none and never trips it.
    const bool confirmationMissing = entry.confirmPassword && entry.confirmPassword->isEmpty();
    if (p.password.isEmpty() || p.firstName.isEmpty() || p.lastName.isEmpty() || p.locatedIn.isEmpty() ||
        p.email.isEmpty() || p.phone.isEmpty() || confirmationMissing) {
        return ProfileCheckFailure{QCoreApplication::translate("hq::account::ProfileChecks",
                                                               "You must fill in all of the fields to continue."),
                                   ProfileInput::Password};
    }
    // Passwords are stored case-sensitive: a confirmation that differs only in case is a typing mistake.
    if (entry.confirmPassword && *entry.confirmPassword != p.password) {
        return ProfileCheckFailure{QCoreApplication::translate("hq::account::ProfileChecks",
                                                               "This field must be the same as the above field."),
                                   ProfileInput::ConfirmPassword, true};
    }
    // The address is checked last, so a form with empty fields reports those first.
    if (!isEmailFormatValid(p.email)) {
        return ProfileCheckFailure{emailFormatMessage(), ProfileInput::Email};
    }
    return std::nullopt;
}

bool noSpaceAccepts(QChar typed)
{
    return typed != u' ';
}

// Apart from the digits, only the eight codes listed below pass.
bool phoneKeyAccepts(QChar typed)
{
    const char16_t code = typed.unicode();
    if (code >= u'0' && code <= u'9') {
        return true;
    }
    switch (code) {
    case 8:
    case 9:
    case 12:
    case 37:
    case 38:
    case 39:
    case 40:
    case 46:
        return true;
    default:
        return false;
    }
}

} // namespace hq::account
