#pragma once

#include "draftstore.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace hq::drafts {

// Keeps one window's draft file up to date: a change only restarts a timer, and the draft is taken
// and written about a second after the last change, so never more often than that; a member who
// types without pause still has it written every few seconds.
class DraftWriter final : public QObject
{
    Q_OBJECT

public:
    // What the window holds now.
    struct Snapshot
    {
        enum class Kind
        {
            Skip,   // not now (the window is loading or saving): leave the file as it is
            Remove, // nothing worth keeping: the window's own draft goes
            Write,
        };
        Kind kind = Kind::Skip;
        QJsonObject fields;
    };
    using Take = std::function<Snapshot()>;

    DraftWriter(DraftStore& store, QString member, QString window, QString key, Take take, QObject* parent = nullptr);

    // Go on writing into a resumed draft's file instead of a new one.
    void continueDraft(const Draft& draft);
    void changed();
    // Takes and writes now when a change is waiting.
    void flush();
    // The window's own draft is removed; later changes start a new one.
    void discard();

    bool isPending() const { return m_timer.isActive(); }
    QString slot() const { return m_draft.slot; }
    QString window() const { return m_draft.window; }
    QString key() const { return m_draft.key; }

    static constexpr std::chrono::milliseconds Quiet{1000};
    static constexpr std::chrono::milliseconds Longest{5000};

private:
    void writeNow();

    QPointer<DraftStore> m_store;
    QString m_member;
    Draft m_draft;
    Take m_take;
    QTimer m_timer;
    QElapsedTimer m_firstChange;
    bool m_onDisk = false;
};

} // namespace hq::drafts
