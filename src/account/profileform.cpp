/*
 * Maps a window's profile inputs to their widgets, sets up their limits, masks and filters by
 * family, and reads the typed profile back out for the checks. ProfileForm only holds pointers, so
 * setUpProfileInputs is called once on built controls, while enteredProfile, enteredEntry and
 * runProfileChecks read the current texts each time they run.
 */
#include "profileform.h"

#include "profilefilters.h"
#include "ui/controls.h"
#include "ui/prompts.h"

#include <QComboBox>
#include <QLineEdit>

namespace hq::account {

// Lets runProfileChecks turn the input a failure names into the widget to focus; a value outside
// the enumeration gives null.
QWidget* ProfileForm::input(ProfileInput which) const
{
    switch (which) {
    case ProfileInput::Username:
        return txtUsername;
    case ProfileInput::Password:
        return txtPassword;
    case ProfileInput::ConfirmPassword:
        return txtConfirmPassword;
    case ProfileInput::FirstName:
        return txtFirstName;
    case ProfileInput::LastName:
        return txtLastName;
    case ProfileInput::Country:
        return cboCountry;
    case ProfileInput::ProvState:
        return cboProvState;
    case ProfileInput::CityTown:
        return cboCityTown;
    case ProfileInput::LocatedIn:
        return txtLocatedIn;
    case ProfileInput::Email:
        return txtEmail;
    case ProfileInput::Phone:
        return txtPhone;
    }
    return nullptr;
}

void setUpProfileInputs(const ProfileForm& form, ProfileFamily family, ui::Prompts& prompts)
{
    // Each line edit with its maximum length; a null box, such as the edit window's missing
    // confirmation, is skipped.
    const std::pair<QLineEdit*, int> limits[] = {
        {form.txtUsername, UsernameMaxLength},
        {form.txtPassword, PasswordMaxLength},
        {form.txtConfirmPassword, PasswordMaxLength},
        {form.txtFirstName, NameMaxLength},
        {form.txtLastName, NameMaxLength},
        {form.txtLocatedIn, LocatedInMaxLength},
        {form.txtEmail, EmailMaxLength},
        {form.txtPhone, PhoneMaxLength},
    };
    for (const auto& [box, length] : limits) {
        if (box) {
            ui::limitTyping(box, length);
            ui::restrictToFieldText(box, prompts);
        }
    }
    for (QLineEdit* masked : {form.txtPassword, form.txtConfirmPassword}) {
        if (masked) {
            masked->setEchoMode(QLineEdit::Password);
            masked->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        }
    }
    // The three lists, the user name box and the filtered boxes are dereferenced with no null
    // check, so every form passed here needs them.
    for (QComboBox* list : {form.cboCountry, form.cboProvState, form.cboCityTown}) {
        list->setEditable(false);
    }
    // Only the wizard's user name gets the no-space filter; the edit window's is read-only
    // instead.
    if (family == ProfileFamily::EditProfile) {
        form.txtUsername->setReadOnly(true);
        ui::setBackground(form.txtUsername, ui::greyTextColour());
    } else {
        attachNoSpaceFilter(form.txtUsername, prompts);
    }
    attachNoSpaceFilter(form.txtPassword, prompts);
    attachNoSpaceFilter(form.txtEmail, prompts);
    attachPhoneKeyFilter(form.txtPhone, prompts);
}

MemberProfile enteredProfile(const ProfileForm& form)
{
    MemberProfile profile;
    profile.username = form.txtUsername->text();
    profile.password = form.txtPassword->text();
    profile.firstName = form.txtFirstName->text();
    profile.lastName = form.txtLastName->text();
    profile.country = form.cboCountry->currentText();
    profile.provState = form.cboProvState->currentText();
    profile.cityTown = form.cboCityTown->currentText();
    profile.email = form.txtEmail->text();
    profile.phone = form.txtPhone->text();
    profile.locatedIn = form.txtLocatedIn->text();
    return profile;
}

ProfileEntry enteredEntry(const ProfileForm& form)
{
    // confirmPassword stays nullopt for a form without a confirmation box, such as the edit
    // window's.
    ProfileEntry entry{enteredProfile(form), std::nullopt};
    if (form.txtConfirmPassword) {
        entry.confirmPassword = form.txtConfirmPassword->text();
    }
    return entry;
}

bool runProfileChecks(const ProfileForm& form, ui::Prompts& prompts, QWidget* parent)
{
    const std::optional<ProfileCheckFailure> failure = checkProfile(enteredEntry(form));
    if (!failure) {
        // The stored-text check runs only after the field checks pass, on an EditUser built from
        // the same profile with its first member left default; its answer becomes the result.
        return ui::typedTextsEndCleanly(prompts, parent, protocol::EditUser{{}, enteredProfile(form)});
    }
    prompts.error(parent, failure->message);
    // A failure whose input maps to no widget still shows its message and returns false; a line
    // edit is cleared before taking the focus only when emptyFocused is set.
    if (QWidget* target = form.input(failure->focus)) {
        if (auto* box = qobject_cast<QLineEdit*>(target); box && failure->emptyFocused) {
            box->clear();
        }
        target->setFocus();
    }
    return false;
}

} // namespace hq::account
