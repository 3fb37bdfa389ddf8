#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QWidget;

namespace hq::ui {

class Prompts;

// System colours the windows name.
QColor greyTextColour();   // inputs disabled while the window waits for the server
QColor windowColour();     // inputs enabled again
QColor buttonFaceColour(); // the login boxes while there is no connection
void setBackground(QWidget* input, const QColor& colour);

// Text typed or pasted into an input may hold only what the wire can carry, and never the field
// separator or a frame marker: anything else is refused, with the beep.
void restrictToFieldText(QLineEdit* input, Prompts& prompts);
void restrictToFieldText(QPlainTextEdit* input, Prompts& prompts);

// A field that ends in half a marker ("!<", "!>", "!#") would form a marker with the end of its frame.
// That is only known once the text is sent: then it is refused with a message, the focus goes back to
// the input, and false is returned. fieldName is the input's label, e.g. "Password".
bool acceptFieldEnding(Prompts& prompts, QWidget* input, const QString& text, const QString& fieldName);

// Runs action on Enter or Return in the widget (the key is consumed).
void onEnter(QWidget* widget, std::function<void()> action);

// A typed space is taken back at once, deleting any selection it replaced.
void refuseTypedSpaces(QLineEdit* input);

// Changes made from code raise the same handling as the user's. Text boxes need nothing: their
// Change handling is connected to textChanged, which fires for both. Drop-down lists and buttons
// go through these.
void onComboClick(QComboBox* combo, QObject* context, std::function<void()> handler);
void selectEntry(QComboBox* combo, int index);
// Selects the entry with this exact text; false when there is none.
bool selectText(QComboBox* combo, const QString& text);
// Replaces the entries without raising anything.
void fillSilently(QComboBox* combo, const QStringList& entries);
void setCheckedRaising(QAbstractButton* button, bool checked);

} // namespace hq::ui
