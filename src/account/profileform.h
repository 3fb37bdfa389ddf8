#pragma once

#include "account/core/profilechecks.h"

class QComboBox;
class QLineEdit;
class QWidget;

namespace hq::ui {
class Prompts;
}

namespace hq::account {

// The profile inputs of one window. The wizard has a password confirmation; the edit window has none
// (confirmPassword null).
struct ProfileForm
{
    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtConfirmPassword = nullptr;
    QLineEdit* txtFirstName = nullptr;
    QLineEdit* txtLastName = nullptr;
    QComboBox* cboCountry = nullptr;
    QComboBox* cboProvState = nullptr;
    QComboBox* cboCityTown = nullptr;
    QLineEdit* txtLocatedIn = nullptr;
    QLineEdit* txtEmail = nullptr;
    QLineEdit* txtPhone = nullptr;

    QWidget* input(ProfileInput which) const;
};

// Limits, masks, key filters and the refusal of what the wire cannot carry, as the family's window
// has them. The edit window's user name is locked on a grey background.
void setUpProfileInputs(const ProfileForm& form, ProfileFamily family, ui::Prompts& prompts);

// The profile as the inputs show it (the lists by their shown text).
MemberProfile enteredProfile(const ProfileForm& form);
ProfileEntry enteredEntry(const ProfileForm& form);

// Runs the checks, then the one on stored texts ending in half a marker; a failure shows its message
// ("Error"), moves the focus and returns false.
bool runProfileChecks(const ProfileForm& form, ui::Prompts& prompts, QWidget* parent);

} // namespace hq::account
