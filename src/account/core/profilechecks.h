#pragma once

#include "account/core/memberprofile.h"
#include "protocol/countedlist.h"

#include <QChar>
#include <QString>

#include <optional>

namespace hq::account {

// The inputs of a profile form, as the checks name them for the focus.
enum class ProfileInput
{
    Username,
    Password,
    ConfirmPassword,
    FirstName,
    LastName,
    Country,
    ProvState,
    CityTown,
    LocatedIn,
    Email,
    Phone,
};

inline const QString NoChoice = protocol::SelectEntry;

struct ProfileCheckFailure
{
    QString message;
    ProfileInput focus;
    // The input that gets the focus is emptied first (the password confirmation).
    bool emptyFocused = false;
};

// What the form holds when it is about to be stored. The wizard also has the password
// confirmation; the edit window has none.
struct ProfileEntry
{
    MemberProfile profile;
    std::optional<QString> confirmPassword;
};

// Runs the checks in order and returns the first that fails, or nothing when the profile may be stored.
std::optional<ProfileCheckFailure> checkProfile(const ProfileEntry& entry);

// One address "@", and one "." after it; nothing else is asked of an address.
bool isEmailFormatValid(const QString& email);

inline const QString FieldsMissingLists = QStringLiteral("You must fill in all of the fields.");
inline const QString FieldsMissingText = QStringLiteral("You must fill in all of the fields to continue.");
inline const QString ConfirmationDiffers = QStringLiteral("This field must be the same as the above field.");
QString emailFormatMessage();

// The key filters' rules for one typed character.
bool noSpaceAccepts(QChar typed);
bool phoneKeyAccepts(QChar typed);

} // namespace hq::account
