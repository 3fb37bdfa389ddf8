#include "controls.h"

#include "connection/textcodec.h"
#include "prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QValidator>

namespace hq::ui {

namespace {

class FieldTextValidator final : public QValidator
{
public:
    FieldTextValidator(Prompts& prompts, QObject* parent)
        : QValidator(parent)
        , m_prompts(prompts)
    {}

    State validate(QString& input, int&) const override
    {
        if (connection::isFieldText(input)) {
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

    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event));
    }

private:
    Handler m_handler;
};

// Carries a drop-down list's Click handling, so that choices made from code can raise it too.
class ClickRelay final : public QObject
{
public:
    ClickRelay(QObject* parent, std::function<void()> handler)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
        setObjectName(QStringLiteral("hqClickRelay"));
    }

    void raise() const { m_handler(); }

private:
    std::function<void()> m_handler;
};

void raiseClick(QComboBox* combo)
{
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
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colour);
    }
    input->setPalette(palette);
}

void restrictToFieldText(QLineEdit* input, Prompts& prompts)
{
    input->setValidator(new FieldTextValidator(prompts, input));
}

void restrictToFieldText(QPlainTextEdit* input, Prompts& prompts)
{
    QObject::connect(input->document(), &QTextDocument::contentsChange, input,
                     [input, &prompts](int position, int, int added) {
                         if (added <= 0) {
                             return;
                         }
                         const QString all = input->toPlainText();
                         if (connection::isFieldText(all)) {
                             return;
                         }
                         const QString before = all.left(position);
                         const QString after = all.mid(position + added);
                         // Keep what can travel, character by character, then drop what would still
                         // form a marker with the text after it.
                         QString kept;
                         for (const QChar c : all.mid(position, added)) {
                             if (connection::isFieldText(QString(before.right(2) + kept.right(2) + c))) {
                                 kept += c;
                             }
                         }
                         while (!kept.isEmpty() && !connection::isFieldText(QString(before + kept + after))) {
                             kept.chop(1);
                         }
                         prompts.beep();
                         QTextCursor cursor(input->document());
                         cursor.setPosition(position);
                         cursor.setPosition(position + added, QTextCursor::KeepAnchor);
                         {
                             const QSignalBlocker blocker(input->document());
                             cursor.insertText(kept);
                         }
                         Q_EMIT input->textChanged();
                     });
}

bool acceptFieldEnding(Prompts& prompts, QWidget* input, const QString& text, const QString& fieldName)
{
    const QString ending = text.right(2);
    if (ending != u"!<" && ending != u"!>" && ending != u"!#") {
        return true;
    }
    prompts.error(input->window(), QStringLiteral("The %1 field cannot end with \"%2\". Please change its last "
                                                  "characters and try again.")
                                       .arg(fieldName, ending));
    input->setFocus();
    return false;
}

void onEnter(QWidget* widget, std::function<void()> action)
{
    widget->installEventFilter(new KeyFilter(widget, [action = std::move(action)](QKeyEvent* key) {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        action();
        return true;
    }));
}

void refuseTypedSpaces(QLineEdit* input)
{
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

void onComboClick(QComboBox* combo, QObject* context, std::function<void()> handler)
{
    auto* relay = new ClickRelay(combo, std::move(handler));
    QObject::connect(combo, &QComboBox::activated, context, [relay] { relay->raise(); });
}

void selectEntry(QComboBox* combo, int index)
{
    if (index < 0 || index >= combo->count()) {
        return;
    }
    {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(index);
    }
    raiseClick(combo);
}

bool selectText(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    selectEntry(combo, index);
    return true;
}

void fillSilently(QComboBox* combo, const QStringList& entries)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(-1);
}

void setCheckedRaising(QAbstractButton* button, bool checked)
{
    button->setChecked(checked);
    Q_EMIT button->clicked(checked);
}

} // namespace hq::ui
