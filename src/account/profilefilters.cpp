/*
 * Attaches the profile's two key filters to line edits, each passing its own accepting check to
 * ui::filterCharacters.
 */
#include "profilefilters.h"

#include "account/core/profilechecks.h"
#include "ui/controls.h"

namespace hq::account {

void attachNoSpaceFilter(QLineEdit* input, ui::Prompts& prompts)
{
    ui::filterCharacters(input, noSpaceAccepts, prompts, false);
}

void attachPhoneKeyFilter(QLineEdit* input, ui::Prompts& prompts)
{
    ui::filterCharacters(input, phoneKeyAccepts, prompts);
}

} // namespace hq::account
