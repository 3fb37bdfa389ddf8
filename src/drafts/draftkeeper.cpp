/*
 * Binds a window to drafts. DraftKeeper::attach builds a writer for the logged-in member, and
 * watch routes every input's change signal into it. offer finds the newest kept draft and asks
 * what to do with it, and the event filter flushes pending changes when the window hides.
 * WindowDrafts holds the keeper behind a QPointer, so a window calls through it whether or not
 * drafts are kept, and it flushes and deletes the keeper at its end.
 */
#include "draftkeeper.h"

#include "connection/session.h"
#include "ui/controls.h"
#include "ui/prompts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QWidget>

namespace hq::drafts {

DraftKeeper* DraftKeeper::attach(QWidget* window, const connection::ClientSession& session, DraftStore* store,
                                 const QString& windowName, const QString& key, DraftWriter::Take take)
{
    const QString member = session.currentMember().username;
    // Without a store or a member name, no writer is made and callers keep no drafts.
    if (!store || member.isEmpty()) {
        return nullptr;
    }
    auto* writer = new DraftWriter(*store, member, windowName, key, std::move(take));
    return new DraftKeeper(window, *store, member, writer);
}

DraftKeeper::DraftKeeper(QWidget* window, DraftStore& store, QString member, DraftWriter* writer)
    : QObject(window)
    , m_window(window)
    , m_store(&store)
    , m_member(std::move(member))
    , m_writer(writer)
{
    // The keeper is a child of the window, so adopting the writer ties the writer's lifetime to
    // the window as well.
    m_writer->setParent(this);
    // A window that goes (closed, or hidden as the program ends) writes what is still waiting.
    window->installEventFilter(this);
}

void DraftKeeper::watch(QWidget* root)
{
    const auto changed = [this] { m_writer->changed(); };
    for (QLineEdit* box : root->findChildren<QLineEdit*>()) {
        // A list's own edit box is watched through the list.
        if (!qobject_cast<QComboBox*>(box->parent())) {
            connect(box, &QLineEdit::textChanged, this, changed);
        }
    }
    for (QPlainTextEdit* box : root->findChildren<QPlainTextEdit*>()) {
        connect(box, &QPlainTextEdit::textChanged, this, changed);
    }
    // For an editable list, currentTextChanged also follows its typed text, which is why that
    // list's line edit was skipped above.
    for (QComboBox* list : root->findChildren<QComboBox*>()) {
        connect(list, &QComboBox::currentTextChanged, this, changed);
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // Only checkable buttons hold state worth keeping; plain push buttons are left unwatched.
        if (button->isCheckable()) {
            connect(button, &QAbstractButton::toggled, this, changed);
        }
    }
}

QCoro::Task<std::optional<Draft>> DraftKeeper::offer(ui::Prompts& prompts, const QString& what)
{
    if (!m_store) {
        co_return std::nullopt;
    }
    // newest() first waits for the store's queued file work, so this call can block until that
    // work ends.
    std::optional<Draft> draft = m_store->newest(m_member, m_writer->window(), m_writer->key());
    if (!draft) {
        co_return std::nullopt;
    }
    const QString text = what.arg(writtenText(draft->written)) +
                         tr("\n\nResume fills the window with what you typed. Keep for Later asks again next time. "
                            "Discard deletes it.");
    // The prompt suspends this coroutine, and the keeper or the store may be destroyed meanwhile,
    // so both are checked after the wait before any member is used.
    const QPointer<DraftKeeper> self(this);
    const ui::Answer answer = co_await prompts.showMessage(m_window, text, tr("Question"), ui::Icon::Question,
                                                           ui::Buttons::ResumeKeepDiscard);
    if (!self || !m_store) {
        co_return std::nullopt;
    }
    switch (answer) {
    case ui::Answer::Resume:
        m_writer->continueDraft(*draft);
        co_return draft;
    case ui::Answer::Discard:
        // Only the offered file goes; the writer's own fresh slot is untouched.
        m_store->remove(m_member, *draft);
        co_return std::nullopt;
    default:
        co_return std::nullopt;
    }
}

bool DraftKeeper::eventFilter(QObject* watched, QEvent* event)
{
    // flush writes only when a change is pending, so a hide with nothing waiting costs nothing.
    if (watched == m_window && event->type() == QEvent::Hide) {
        m_writer->flush();
    }
    return QObject::eventFilter(watched, event);
}

WindowDrafts::~WindowDrafts()
{
    if (m_keeper) {
        // Writing first lets the take callback still read the window's fields before the keeper,
        // and with it the writer, is deleted.
        m_keeper->flush();
        delete m_keeper;
    }
}

bool WindowDrafts::attach(QWidget* window, const connection::ClientSession& session, DraftStore* store,
                          const QString& windowName, const QString& key, DraftWriter::Take take, QWidget* root)
{
    m_keeper = DraftKeeper::attach(window, session, store, windowName, key, std::move(take));
    if (!m_keeper) {
        return false;
    }
    m_keeper->watch(root);
    return true;
}

QCoro::Task<std::optional<QJsonObject>> WindowDrafts::offer(ui::Prompts& prompts, QString what)
{
    // Nothing of this is read after the wait: the window may have gone with it.
    const QPointer<DraftKeeper> keeper = m_keeper;
    if (!keeper) {
        co_return std::nullopt;
    }
    const std::optional<Draft> draft = co_await keeper->offer(prompts, what);
    if (!draft) {
        co_return std::nullopt;
    }
    co_return draft->fields;
}

void WindowDrafts::changed()
{
    if (m_keeper) {
        m_keeper->changed();
    }
}

void WindowDrafts::discard()
{
    if (m_keeper) {
        m_keeper->discard();
    }
}

bool placeChoices(std::initializer_list<std::pair<QComboBox*, QString>> choices)
{
    // Lists are visited in the given order, and the loop stops at the first one not showing its
    // value. For example, with the country shown but the province not yet listed, the result is
    // false and lists below the province are not touched.
    for (const auto& [list, value] : choices) {
        if (list->currentText() == value) {
            continue;
        }
        // The match is exact and case-sensitive, so a stored value differing only in case is never
        // selected and the call keeps returning false.
        if (list->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) {
            ui::selectText(list, value);
        }
        return false;
    }
    return true;
}

QString writtenText(const QDateTime& written)
{
    // The format is translated under the keeper's context, so a translation can reorder the day,
    // month and time.
    const QString format = QCoreApplication::translate("hq::drafts::DraftKeeper", "d MMM yyyy 'at' HH:mm");
    // English keeps the month names it always had, whatever the locale's own abbreviations.
    const QLocale locale;
    // Local time either way; only a non-English locale gets its month names through QLocale.
    return locale.language() == QLocale::English ? written.toLocalTime().toString(format)
                                                 : locale.toString(written.toLocalTime(), format);
}

} // namespace hq::drafts
