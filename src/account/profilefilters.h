#pragma once

class QLineEdit;

namespace hq::ui {
class Prompts;
}

namespace hq::account {

// Typed spaces are dropped silently; text placed by the program is not filtered.
void attachNoSpaceFilter(QLineEdit* input);
// Only digits and a few other characters may be typed; anything else is dropped with the beep.
void attachPhoneKeyFilter(QLineEdit* input, ui::Prompts& prompts);

} // namespace hq::account
