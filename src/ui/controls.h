#pragma once

#include "connection/session.h"
#include "protocol/protocol.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QKeyEvent;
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

// True when there is no text to refuse.
bool refuseHalfMarkerText(Prompts& prompts, QWidget* window, const std::optional<protocol::TypedText>& text,
                          QWidget* boxParent);

// The service stores no text of a message in which any field ends in half a marker ("!<", "!>",
// "!#"), and answers nothing. The first typed text of the message (its own list) that ends so gets
// an Error box naming its control in window by the control's label, the focus goes back to that
// control, and false is returned, so that the caller changes nothing. The box opens on boxParent, or
// on window when none is given.
template <typename Message>
bool typedTextsEndCleanly(Prompts& prompts, QWidget* window, const Message& message, QWidget* boxParent = nullptr)
{
    return refuseHalfMarkerText(prompts, window, protocol::halfMarkerText(message), boxParent);
}
// Sends the message unless typedTextsEndCleanly refuses it; not connected, it is dropped as any other.
template <typename Message>
bool sendTyped(connection::ClientSession& session, Prompts& prompts, QWidget* window, const Message& message,
               QWidget* boxParent = nullptr)
{
    if (!typedTextsEndCleanly(prompts, window, message, boxParent)) {
        return false;
    }
    session.send(message);
    return true;
}

// Runs action on Enter or Return in the widget (the key is consumed).
void onEnter(QWidget* widget, std::function<void()> action);

// A typed space is taken back at once, deleting any selection it replaced; pasted or dropped spaces
// are cut, with the beep.
void refuseTypedSpaces(QLineEdit* input, Prompts& prompts);

// Boxes that take only some characters. Keys and pasted or dropped text pass the same rule: a typed
// character outside it is refused (with the beep when beepOnTyped), and pasted or dropped text is cut
// to the characters it allows, with the beep. Editing and navigation keys (Delete, Backspace, arrows,
// Home, End, shortcuts such as select-all, undo and cut) always work.
void filterCharacters(QLineEdit* box, std::function<bool(QChar)> accepts, Prompts& prompts, bool beepOnTyped = true);
// Only the pasted or dropped text, for a box whose keys are filtered by its window.
void filterPastedText(QLineEdit* box, std::function<bool(QChar)> accepts, Prompts& prompts);
// A key that edits or moves rather than types: no text, a control character, or a shortcut.
bool isEditingKey(const QKeyEvent* key);

// The limit of a box bounds what the member types, not what the program places: text placed with
// placeText is shown whole, however long, and the member can only shorten it.
void limitTyping(QLineEdit* box, int limit);
void placeText(QLineEdit* box, const QString& text);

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
