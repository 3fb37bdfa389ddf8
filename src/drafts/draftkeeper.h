#pragma once

#include "drafts/core/draftwriter.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <initializer_list>
#include <optional>
#include <utility>

class QComboBox;
class QWidget;

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {
class Prompts;
}

namespace hq::drafts {

// The windows' side of drafts: watches every input of a window, writes through a DraftWriter, and
// offers the newest draft when the window opens. A window holds none when drafts are off.
class DraftKeeper final : public QObject
{
    Q_OBJECT

public:
    // Null when the program keeps no drafts or no member is logged in.
    static DraftKeeper* attach(QWidget* window, const connection::ClientSession& session, DraftStore* store,
                               const QString& windowName, const QString& key, DraftWriter::Take take);

    // Every input under root raises changed() when it changes, by the member or from code.
    void watch(QWidget* root);
    // Asks whether to resume the newest draft, naming when it was written. The draft when the member
    // resumes (later writes go into its file); Discard removes it; Keep for Later leaves it for next time.
    // Nothing when the keeper goes before the answer.
    QCoro::Task<std::optional<Draft>> offer(ui::Prompts& prompts, const QString& what);

    void changed() { m_writer->changed(); }
    void discard() { m_writer->discard(); }
    void flush() { m_writer->flush(); }
    DraftWriter& writer() { return *m_writer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DraftKeeper(QWidget* window, DraftStore& store, QString member, DraftWriter* writer);

    QWidget* m_window;
    QPointer<DraftStore> m_store;
    QString m_member;
    DraftWriter* m_writer;
};

// One window's drafts, bound as every window that keeps them binds them: the keeper attached to the
// window and watching the inputs under a root, the offer of a kept draft as the window opens, and at
// the window's end its last changes written before its fields go. Declared after the members that its
// take reads, it goes before them.
class WindowDrafts
{
public:
    WindowDrafts() = default;
    WindowDrafts(const WindowDrafts&) = delete;
    WindowDrafts& operator=(const WindowDrafts&) = delete;
    ~WindowDrafts();

    // False, and nothing is kept, when the program keeps no drafts or no member is logged in.
    bool attach(QWidget* window, const connection::ClientSession& session, DraftStore* store, const QString& windowName,
                const QString& key, DraftWriter::Take take, QWidget* root);
    // The resumed draft's fields (see DraftKeeper::offer); nothing without a keeper.
    QCoro::Task<std::optional<QJsonObject>> offer(ui::Prompts& prompts, QString what);

    // Null when nothing is kept.
    DraftKeeper* keeper() const { return m_keeper; }
    void changed();
    void discard();

private:
    QPointer<DraftKeeper> m_keeper;
};

// Brings linked lists to a draft's choices, top level first: a list whose value is not an entry yet
// waits for the list to be refilled (its caller calls again then). Selecting raises the list's Click
// handling, which asks for the level below. True once every list shows its value.
bool placeChoices(std::initializer_list<std::pair<QComboBox*, QString>> choices);

// "13 Dec 2026 at 05:40", in local time.
QString writtenText(const QDateTime& written);

} // namespace hq::drafts
