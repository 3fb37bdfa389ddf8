#pragma once

#include <QObject>
#include <QPointer>

#include <initializer_list>

class QWidget;

namespace hq::spelling {

class Speller;

// Underlines misspelt words in a QLineEdit or QPlainTextEdit as they are typed, with a context
// menu of suggestions, "Add to Dictionary" and "Ignore". The box's text is never touched by the
// checking; only a suggestion the member picks replaces a word, as typing it would (and Undo takes
// it back). Nothing happens when the program checks no spelling (no checker).
void checkAsYouType(std::initializer_list<QWidget*> boxes, Speller* speller);
void checkAsYouType(QWidget* box, Speller& speller);

} // namespace hq::spelling
