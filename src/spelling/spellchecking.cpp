#include "spellchecking.h"

#include "spelling/core/speller.h"
#include "spelling/core/spellingwords.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

namespace hq::spelling {

namespace {

const QColor UnderlineColour(Qt::red);

// QLineEdit's cursor rectangle starts this far left of the cursor's own position.
constexpr int LineEditCursorLead = 5;

QTextCharFormat misspeltFormat()
{
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(UnderlineColour);
    return format;
}

// How many words the dictionary is asked about in one pass over a memo; the rest wait for the next
// turn of the event loop, so that a long memo loaded at once never holds up the window.
constexpr int LookupsPerPass = 40;

// What a paragraph of a memo held when it was last checked, and its misspelt words: a keystroke
// checks its own paragraph again, not the whole memo.
class CheckedBlock final : public QTextBlockUserData
{
public:
    CheckedBlock() = default;
    CheckedBlock(const CheckedBlock&) = delete;
    CheckedBlock& operator=(const CheckedBlock&) = delete;

    QString text;
    quint64 generation = 0;
    QList<WordSpan> misspelt;
};

// The underline of a QPlainTextEdit: extra selections drawn over the text, which, unlike formats
// in the document, change nothing in it and raise no change of its text.
class MemoUnderline final : public QObject
{
public:
    MemoUnderline(QPlainTextEdit* box, Speller& speller)
        : QObject(box)
        , m_box(box)
        , m_speller(&speller)
    {
        connect(box->document(), &QTextDocument::contentsChange, this, [this] { recheck(); });
        connect(box, &QPlainTextEdit::cursorPositionChanged, this, [this] { recheck(); });
        box->installEventFilter(this);
        recheck();
    }

    // Every paragraph again: the dictionary or the member's words changed.
    void recheckAll()
    {
        ++m_generation;
        recheck();
    }

    void recheck()
    {
        if (!m_speller) {
            return;
        }
        QList<WordSpan> marks;
        int lookups = 0;
        bool unfinished = false;
        const qsizetype typing = m_box->hasFocus() ? m_box->textCursor().position() : -1;
        for (QTextBlock block = m_box->document()->begin(); block.isValid(); block = block.next()) {
            auto* checked = static_cast<CheckedBlock*>(block.userData());
            const QString text = block.text();
            if (checked == nullptr || checked->generation != m_generation || checked->text != text) {
                if (checked == nullptr) {
                    checked = new CheckedBlock;
                    block.setUserData(checked);
                }
                checked->misspelt.clear();
                bool whole = true;
                for (const WordSpan& word : wordsToCheck(text)) {
                    const QStringView part = QStringView(text).mid(word.start, word.length);
                    if (!m_speller->isKnown(part) && ++lookups > LookupsPerPass) {
                        whole = false;
                        continue;
                    }
                    if (!m_speller->isCorrect(part)) {
                        checked->misspelt.append(word);
                    }
                }
                checked->text = text;
                // A paragraph checked in part is checked again on the next pass.
                checked->generation = whole ? m_generation : m_generation - 1;
                unfinished = unfinished || !whole;
            }
            for (const WordSpan& word : std::as_const(checked->misspelt)) {
                // The word being typed (the cursor at its end) is judged once the cursor leaves it.
                if (block.position() + word.end() != typing) {
                    marks.append(WordSpan{block.position() + word.start, word.length});
                }
            }
        }
        if (marks != m_marks) {
            m_marks = marks;
            showMarks();
        }
        if (unfinished && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                recheck();
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A box being destroyed loses its focus from QWidget's destructor, when it is a QPlainTextEdit
        // no more.
        const bool focus = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
        if (focus && qobject_cast<QPlainTextEdit*>(watched) != nullptr) {
            recheck();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void showMarks()
    {
        const QTextCharFormat format = misspeltFormat();
        QList<QTextEdit::ExtraSelection> selections;
        selections.reserve(m_marks.size());
        for (const WordSpan& mark : std::as_const(m_marks)) {
            QTextCursor cursor(m_box->document());
            cursor.setPosition(int(mark.start));
            cursor.setPosition(int(mark.end()), QTextCursor::KeepAnchor);
            selections.append(QTextEdit::ExtraSelection{cursor, format});
        }
        m_box->setExtraSelections(selections);
    }

    QPlainTextEdit* m_box;
    QPointer<Speller> m_speller;
    QList<WordSpan> m_marks;
    quint64 m_generation = 1;
    bool m_pending = false;
};

// QLineEdit has no document to highlight: a see-through layer over it draws the wavy lines where
// its own layout puts the words. It follows the text, the scrolling (the cursor) and the size.
class LineEditUnderline final : public QWidget
{
public:
    LineEditUnderline(QLineEdit* box, Speller& speller)
        : QWidget(box)
        , m_box(box)
        , m_speller(&speller)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(box->rect());
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this] { recheck(); });
        connect(box, &QLineEdit::cursorPositionChanged, this, [this] { update(); });
        recheck();
        show();
    }

    void recheck()
    {
        m_misspelt.clear();
        if (m_speller && m_box->echoMode() == QLineEdit::Normal) {
            const QString text = m_box->text();
            for (const WordSpan& word : wordsToCheck(text)) {
                if (!m_speller->isCorrect(QStringView(text).mid(word.start, word.length))) {
                    m_misspelt.append(word);
                }
            }
        }
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
            setGeometry(m_box->rect());
            update();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (m_misspelt.isEmpty()) {
            return;
        }
        const QString text = m_box->text();
        QTextLayout layout(text, m_box->font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) {
            return;
        }
        // The box's own cursor rectangle tells where its layout is drawn, scrolled as it is now.
        const QRect cursor = m_box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const qreal originX = cursor.x() + LineEditCursorLead - line.cursorToX(m_box->cursorPosition());
        const qreal baseline = cursor.top() + line.ascent();
        const QRect visible = m_box->contentsRect().marginsRemoved(m_box->textMargins());
        QPainter painter(this);
        painter.setClipRect(visible);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(UnderlineColour, 1));
        for (const WordSpan& word : std::as_const(m_misspelt)) {
            if (word.end() > text.size()) {
                continue;
            }
            const qreal from = originX + line.cursorToX(int(word.start));
            const qreal to = originX + line.cursorToX(int(word.end()));
            drawWave(painter, std::min(from, to), std::max(from, to), baseline + 2);
        }
    }

private:
    static void drawWave(QPainter& painter, qreal from, qreal to, qreal y)
    {
        constexpr qreal Half = 2;
        QPainterPath path(QPointF(from, y));
        bool up = true;
        for (qreal x = from; x < to; x += Half) {
            path.quadTo(QPointF(x + Half / 2, y + (up ? -Half : Half)), QPointF(std::min(x + Half, to), y));
            up = !up;
        }
        painter.drawPath(path);
    }

    QLineEdit* m_box;
    QPointer<Speller> m_speller;
    QList<WordSpan> m_misspelt;
};

// The context menu: the box's usual one, with suggestions, "Add to Dictionary" and "Ignore" on top
// when the word at the click (or at the cursor, from the keyboard) is misspelt.
class SpellingMenu final : public QObject
{
public:
    // The mouse's requests come to a scroll area's viewport, the keyboard's to the box itself.
    SpellingMenu(QWidget* box, QWidget* viewport, Speller& speller)
        : QObject(box)
        , m_box(box)
        , m_speller(&speller)
    {
        box->installEventFilter(this);
        if (viewport != box) {
            viewport->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu || !m_speller || !m_speller->isReady()) {
            return QObject::eventFilter(watched, event);
        }
        auto* request = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = menuFor(request);
        if (menu == nullptr) {
            return QObject::eventFilter(watched, event);
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(request->globalPos());
        return true;
    }

private:
    struct Target
    {
        QString text;
        WordSpan word;
    };

    Target targetAt(const QContextMenuEvent* request) const
    {
        const bool byKeyboard = request->reason() == QContextMenuEvent::Keyboard;
        if (auto* line = qobject_cast<QLineEdit*>(m_box)) {
            const int at = byKeyboard ? line->cursorPosition() : line->cursorPositionAt(request->pos());
            return Target{line->text(), wordAt(line->text(), at)};
        }
        auto* plain = static_cast<QPlainTextEdit*>(m_box);
        const QTextCursor at = byKeyboard ? plain->textCursor() : plain->cursorForPosition(request->pos());
        const QString block = at.block().text();
        WordSpan word = wordAt(block, at.positionInBlock());
        word.start += at.block().position();
        return Target{plain->toPlainText(), word};
    }

    QMenu* standardMenu(const QContextMenuEvent* request) const
    {
        if (auto* line = qobject_cast<QLineEdit*>(m_box)) {
            return line->createStandardContextMenu();
        }
        return static_cast<QPlainTextEdit*>(m_box)->createStandardContextMenu(request->pos());
    }

    QMenu* menuFor(const QContextMenuEvent* request)
    {
        const Target target = targetAt(request);
        if (target.word.length == 0) {
            return nullptr;
        }
        const QString word = target.text.mid(target.word.start, target.word.length);
        const bool checked = wordsToCheck(word).size() == 1;
        if (!checked || m_speller->isCorrect(word)) {
            return nullptr;
        }
        QMenu* menu = standardMenu(request);
        QAction* first = menu->actions().value(0);
        const bool editable = !(qobject_cast<QLineEdit*>(m_box) ? static_cast<QLineEdit*>(m_box)->isReadOnly()
                                                                : static_cast<QPlainTextEdit*>(m_box)->isReadOnly());
        QList<QAction*> added;
        const QStringList suggestions = m_speller->suggestions(word);
        for (const QString& suggestion : suggestions) {
            auto* action = new QAction(suggestion, menu);
            action->setEnabled(editable);
            connect(action, &QAction::triggered, this,
                    [this, span = target.word, word, suggestion] { replace(span, word, suggestion); });
            added << action;
        }
        if (suggestions.isEmpty()) {
            auto* none = new QAction(QStringLiteral("(No Suggestions)"), menu);
            none->setEnabled(false);
            added << none;
        }
        auto* separator = new QAction(menu);
        separator->setSeparator(true);
        added << separator;
        auto* add = new QAction(QStringLiteral("Add to Dictionary"), menu);
        connect(add, &QAction::triggered, this, [this, word] {
            if (m_speller) {
                m_speller->addToDictionary(word);
            }
        });
        auto* ignore = new QAction(QStringLiteral("Ignore"), menu);
        connect(ignore, &QAction::triggered, this, [this, word] {
            if (m_speller) {
                m_speller->ignore(word);
            }
        });
        auto* separatorAfter = new QAction(menu);
        separatorAfter->setSeparator(true);
        added << add << ignore << separatorAfter;
        menu->insertActions(first, added);
        return menu;
    }

    // The member's choice, made as typing would make it: one step that Undo takes back. Nothing
    // is replaced when the word is no longer where the menu found it.
    void replace(WordSpan span, const QString& word, const QString& suggestion)
    {
        if (auto* line = qobject_cast<QLineEdit*>(m_box)) {
            if (line->text().mid(span.start, span.length) != word) {
                return;
            }
            line->setSelection(int(span.start), int(span.length));
            line->insert(suggestion);
            return;
        }
        auto* plain = static_cast<QPlainTextEdit*>(m_box);
        QTextCursor cursor(plain->document());
        cursor.setPosition(int(span.start));
        cursor.setPosition(int(span.end()), QTextCursor::KeepAnchor);
        if (cursor.selectedText() != word) {
            return;
        }
        cursor.insertText(suggestion);
        plain->setTextCursor(cursor);
    }

    QWidget* m_box;
    QPointer<Speller> m_speller;
};

} // namespace

void checkAsYouType(QWidget* box, Speller& speller)
{
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        auto* underline = new LineEditUnderline(line, speller);
        QObject::connect(&speller, &Speller::wordsChanged, underline, [underline] { underline->recheck(); });
        new SpellingMenu(line, line, speller);
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        auto* underline = new MemoUnderline(plain, speller);
        QObject::connect(&speller, &Speller::wordsChanged, underline, [underline] { underline->recheckAll(); });
        new SpellingMenu(plain, plain->viewport(), speller);
    }
}

void checkAsYouType(std::initializer_list<QWidget*> boxes, Speller* speller)
{
    if (speller == nullptr) {
        return;
    }
    for (QWidget* box : boxes) {
        checkAsYouType(box, *speller);
    }
}

} // namespace hq::spelling
