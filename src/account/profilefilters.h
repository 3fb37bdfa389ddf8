#pragma once

class QLineEdit;

namespace hq::ui {
class Prompts;
}

namespace hq::account {

// Typed spaces are dropped silently, pasted ones with the beep; text placed by the program is not
// filtered.
void attachNoSpaceFilter(QLineEdit* input, ui::Prompts& prompts);
// Only digits and a few other characters may be typed or pasted; anything else is dropped with the beep.
void attachPhoneKeyFilter(QLineEdit* input, ui::Prompts& prompts);

} // namespace hq::account
