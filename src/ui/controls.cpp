/*
 * Fits Qt's input widgets to the program's rules: field text limits, character filters, a length
 * limit that lets over-long text only shrink, and combo boxes whose Click handler code can raise.
 * Key rules are KeyFilter event filters, which swallow a key press when their handler returns
 * true. Text that arrives whole is caught by PasteFilter, which compares the box's text with its
 * copy from the last change. Bad endings are reported through prompts, and focus goes back to the
 * field. selectEntry blocks a combo's own signals and then raises the ClickRelay child that
 * onComboClick put on it.
 */
#include "controls.h"

#include "connection/session.h"
#include "prompts.h"
#include "protocol/textcodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QValidator>

#include <algorithm>

namespace hq::ui {

namespace {

class FieldTextValidator final : public QValidator
{
public:
    FieldTextValidator(Prompts& prompts, QObject* parent)
        : QValidator(parent)
        , m_prompts(prompts)
    {}

    // Input that isFieldText rejects is refused whole, with a beep; everything else is Acceptable,
    // so Intermediate is never returned.
    State validate(QString& input, int&) const override
    {
        if (protocol::isFieldText(input)) {
            return Acceptable;
        }
        m_prompts.beep();
        return Invalid;
    }

private:
    Prompts& m_prompts;
};

class KeyFilter final : public QObject
{
public:
    using Handler = std::function<bool(QKeyEvent*)>;

    KeyFilter(QObject* parent, Handler handler)
        : QObject(parent)
        , m_handler(std::move(handler))
    {}

    // Only key presses reach the handler, and only a true result stops them; every other event
    // goes on to the widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event));
    }

private:
    Handler m_handler;
};

// Text that arrives whole (pasted, dropped, or from the context menu) keeps only what the rule allows:
// what the member inserted is found by comparing the text with the text before the edit.
class PasteFilter final : public QObject
{
public:
    PasteFilter(QLineEdit* box, std::function<bool(QChar)> accepts, Prompts& prompts)
        : QObject(box)
        , m_box(box)
        , m_accepts(std::move(accepts))
        , m_prompts(prompts)
        , m_before(box->text())
    {
        // textEdited is emitted only for the member's own edits, not for setText, while
        // textChanged keeps m_before equal to the text after any change.
        connect(box, &QLineEdit::textEdited, this, [this] { cut(); });
        connect(box, &QLineEdit::textChanged, this, [this] { m_before = m_box->text(); });
    }

private:
    void cut()
    {
        const QString after = m_box->text();
        // The common head and tail around the edit mark what was inserted. Before "abc", after
        // "aXYbc": head is 1, tail is 2, and inserted is "XY". Both bounds subtract head, so with
        // "aa" becoming "aaa" head is 2 and tail 0, not overlapping.
        qsizetype head = 0;
        while (head < after.size() && head < m_before.size() && after.at(head) == m_before.at(head)) {
            ++head;
        }
        qsizetype tail = 0;
        while (tail < after.size() - head && tail < m_before.size() - head &&
               after.at(after.size() - 1 - tail) == m_before.at(m_before.size() - 1 - tail)) {
            ++tail;
        }
        const QString inserted = after.mid(head, after.size() - head - tail);
        QString kept;
        for (const QChar c : inserted) {
            if (m_accepts(c)) {
                kept += c;
            }
        }
        // When every inserted character passes, the text is left as it is.
        if (kept.size() == inserted.size()) {
            return;
        }
        m_prompts.beep();
        // setText raises textEdited no more, so cut is not entered again. The caret goes to the
        // end of what was kept.
        m_box->setText(after.left(head) + kept + after.right(tail));
        m_box->setCursorPosition(int(head + kept.size()));
    }

    QLineEdit* m_box;
    std::function<bool(QChar)> m_accepts;
    Prompts& m_prompts;
    QString m_before;
};

// Carries a drop-down list's Click handling, so that choices made from code can raise it too.
class ClickRelay final : public QObject
{
public:
    ClickRelay(QObject* parent, std::function<void()> handler)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
        // raiseClick finds the relay by this name among the combo's direct children.
        setObjectName(QStringLiteral("hqClickRelay"));
    }

    void raise() const { m_handler(); }

private:
    std::function<void()> m_handler;
};

// An input's name as the member reads it: its accessible name, or the text of the label that names it.
QString fieldName(QWidget* input)
{
    // The accessible name wins, then a label whose buddy is the input, then the object name.
    if (!input->accessibleName().isEmpty()) {
        return input->accessibleName();
    }
    const QList<QLabel*> labels = input->window()->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (label->buddy() == input) {
            // Every '&' (a mnemonic mark) is removed and one trailing colon is dropped, so
            // "&Name:" reads "Name".
            QString text = label->text().remove(u'&').trimmed();
            if (text.endsWith(u':')) {
                text.chop(1);
            }
            return text;
        }
    }
    return input->objectName();
}

void raiseClick(QComboBox* combo)
{
    // Without onComboClick on this combo there is no relay, and nothing happens.
    if (auto* relay = combo->findChild<ClickRelay*>(QStringLiteral("hqClickRelay"), Qt::FindDirectChildrenOnly)) {
        relay->raise();
    }
}

} // namespace

QColor greyTextColour()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

QColor windowColour()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

QColor buttonFaceColour()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void setBackground(QWidget* input, const QColor& colour)
{
    QPalette palette = input->palette();
    // Base is set in every colour group, so the background holds whether the window is active or
    // inactive and whether the input is enabled or not.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colour);
    }
    input->setPalette(palette);
}

void restrictToFieldText(QLineEdit* input, Prompts& prompts)
{
    // The validator is parented to the input and is deleted with it.
    input->setValidator(new FieldTextValidator(prompts, input));
}

void restrictToFieldText(QPlainTextEdit* input, Prompts& prompts)
{
    // contentsChange gives the position and the counts removed and added. Only changes that add
    // characters are looked at, and only when the whole text then fails isFieldText.
    QObject::connect(input->document(), &QTextDocument::contentsChange, input,
                     [input, &prompts](int position, int, int added) {
                         if (added <= 0) {
                             return;
                         }
                         const QString all = input->toPlainText();
                         if (protocol::isFieldText(all)) {
                             return;
                         }
                         const QString before = all.left(position);
                         const QString after = all.mid(position + added);
                         // Keep what can travel, character by character, then drop what would still
                         // form a marker with the text after it.
                         QString kept;
                         const QString inserted = all.mid(position, added);
                         for (const QChar c : inserted) {
                             // Each character is tried after two characters of context, taken from
                             // the text before or from what is kept so far. A character that would
                             // complete a marker with its neighbours is dropped on its own.
                             if (protocol::isFieldText(QString(before.right(2) + kept.right(2) + c))) {
                                 kept += c;
                             }
                         }
                         // Characters are then dropped from the end until the whole text, with
                         // what follows, passes; in the worst case nothing is kept.
                         while (!kept.isEmpty() && !protocol::isFieldText(QString(before + kept + after))) {
                             kept.chop(1);
                         }
                         prompts.beep();
                         QTextCursor cursor(input->document());
                         cursor.setPosition(position);
                         cursor.setPosition(position + added, QTextCursor::KeepAnchor);
                         {
                             // With the document's signals blocked, this replacement does not run
                             // the listener again. textChanged is then emitted by hand, so the
                             // box's listeners still see the change.
                             const QSignalBlocker blocker(input->document());
                             cursor.insertText(kept);
                         }
                         Q_EMIT input->textChanged();
                     });
}

namespace {

void refuseEnding(Prompts& prompts, QWidget* input, const QString& ending, QWidget* boxParent)
{
    // The message is parented to boxParent when given, otherwise to the input's window.
    prompts.error(boxParent ? boxParent : input->window(),
                  QStringLiteral("The %1 field cannot end with \"%2\". Please change its last characters and try "
                                 "again.")
                      .arg(fieldName(input), ending));
    input->setFocus();
}

} // namespace

bool refuseHalfMarkerText(Prompts& prompts, QWidget* window, const std::optional<protocol::TypedText>& text,
                          QWidget* boxParent)
{
    // No text means nothing to refuse, and true lets the caller go on.
    if (!text) {
        return true;
    }
    const QString ending = protocol::halfMarkerEnding(text->text);
    // The control is looked up by object name in window; when it is not found, the message names
    // no field and focus is not moved.
    auto* input = window ? window->findChild<QWidget*>(text->control.toString()) : nullptr;
    if (input) {
        refuseEnding(prompts, input, ending, boxParent);
    } else {
        prompts.error(boxParent ? boxParent : window,
                      QStringLiteral("A field cannot end with \"%1\". Please change its last characters and try again.")
                          .arg(ending));
    }
    return false;
}

void onEnter(QWidget* widget, std::function<void()> action)
{
    // Both Return and the keypad's Enter run the action, and the key is consumed so the widget
    // does not act on it too. The filter is parented to the widget.
    widget->installEventFilter(new KeyFilter(widget, [action = std::move(action)](QKeyEvent* key) {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        action();
        return true;
    }));
}

void refuseTypedSpaces(QLineEdit* input, Prompts& prompts)
{
    filterPastedText(
        input, [](QChar c) { return c != u' '; }, prompts);
    // A space never reaches the box. With text selected, the selection is deleted as a typed space
    // would have replaced it, but no space goes in.
    input->installEventFilter(new KeyFilter(input, [input](QKeyEvent* key) {
        if (key->key() != Qt::Key_Space) {
            return false;
        }
        if (input->hasSelectedText()) {
            input->del();
        }
        return true;
    }));
}

bool isEditingKey(const QKeyEvent* key)
{
    const QString text = key->text();
    // Shift and keypad do not count as held, so "A" or a keypad digit counts as typing. Keys with
    // no text (arrows), with Ctrl or Alt, or with a non-printable character count as editing.
    const Qt::KeyboardModifiers held = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return text.isEmpty() || held != Qt::NoModifier ||
           std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isPrint(); });
}

void filterCharacters(QLineEdit* box, std::function<bool(QChar)> accepts, Prompts& prompts, bool beepOnTyped)
{
    filterPastedText(box, accepts, prompts);
    box->installEventFilter(new KeyFilter(box, [accepts, &prompts, beepOnTyped](QKeyEvent* key) {
        const QString typed = key->text();
        // Editing keys, and keys whose every character is accepted, go on to the box. Others are
        // swallowed, with a beep only when beepOnTyped is set; whole insertions are left to the
        // paste filter.
        if (isEditingKey(key) || std::all_of(typed.begin(), typed.end(), accepts)) {
            return false;
        }
        if (beepOnTyped) {
            prompts.beep();
        }
        return true;
    }));
}

void filterPastedText(QLineEdit* box, std::function<bool(QChar)> accepts, Prompts& prompts)
{
    new PasteFilter(box, std::move(accepts), prompts);
}

void limitTyping(QLineEdit* box, int limit)
{
    box->setMaxLength(limit);
    // Past the limit, the text may only shrink; changing the bound keeps the caret where it is.
    QObject::connect(box, &QLineEdit::textChanged, box, [box, limit] {
        // The bound is the larger of limit and the text's length. With limit 10 and 14 characters
        // placed by placeText, the bound is 14; deleting one makes it 13, so the text shrinks but
        // never grows past its size.
        const int bound = std::max(limit, int(box->text().size()));
        if (box->maxLength() == bound) {
            return;
        }
        // The caret and selection are saved before setMaxLength and put back after it.
        const int caret = box->cursorPosition();
        const int selectionStart = box->selectionStart();
        const int selectionLength = int(box->selectedText().size());
        box->setMaxLength(bound);
        if (selectionStart >= 0) {
            // A caret at the selection's start means the selection runs leftward. It is anchored
            // at its end with a negative length, so the caret lands back at the start.
            box->setSelection(selectionStart == caret ? selectionStart + selectionLength : selectionStart,
                              selectionStart == caret ? -selectionLength : selectionLength);
        } else {
            box->setCursorPosition(caret);
        }
    });
}

void placeText(QLineEdit* box, const QString& text)
{
    // The limit is raised first, so setText does not cut the text to maxLength.
    if (text.size() > box->maxLength()) {
        box->setMaxLength(int(text.size()));
    }
    box->setText(text);
}

void onComboClick(QComboBox* combo, QObject* context, std::function<void()> handler)
{
    auto* relay = new ClickRelay(combo, std::move(handler));
    // activated is sent only for the member's choices. The relay lives under the combo, and the
    // connection ends when context is destroyed.
    QObject::connect(combo, &QComboBox::activated, context, [relay] { relay->raise(); });
}

void selectEntry(QComboBox* combo, int index)
{
    // An index out of range changes nothing and raises no Click.
    if (index < 0 || index >= combo->count()) {
        return;
    }
    {
        // Signals are blocked so the combo's own change signals stay quiet, and Click is raised
        // once, through the relay.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(index);
    }
    raiseClick(combo);
}

bool selectText(QComboBox* combo, const QString& text)
{
    // Only an exact, case-sensitive match is chosen; otherwise false is returned and nothing
    // changes.
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    selectEntry(combo, index);
    return true;
}

void fillSilently(QComboBox* combo, const QStringList& entries)
{
    // With signals blocked and index -1, the combo is refilled with no entry chosen and no Click
    // raised.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(-1);
}

void setCheckedRaising(QAbstractButton* button, bool checked)
{
    // setChecked does not emit clicked, so it is emitted by hand and clicked handlers run as if
    // the member had clicked.
    button->setChecked(checked);
    Q_EMIT button->clicked(checked);
}

} // namespace hq::ui
