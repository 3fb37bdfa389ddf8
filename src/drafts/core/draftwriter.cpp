/*
 * Turns a window's changes into timed draft writes: changed() restarts a single-shot timer, and
 * when it fires writeNow takes a snapshot and writes the file, removes it or leaves it. The writer
 * keeps one slot, which is fresh at construction and after discard, or a resumed draft's slot
 * after continueDraft. m_onDisk records whether a file may exist for that slot.
 */
#include "draftwriter.h"

namespace hq::drafts {

DraftWriter::DraftWriter(DraftStore& store, QString member, QString window, QString key, Take take, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_member(std::move(member))
    , m_take(std::move(take))
{
    m_draft.window = std::move(window);
    m_draft.key = std::move(key);
    m_draft.slot = DraftStore::newSlot();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DraftWriter::writeNow);
}

void DraftWriter::continueDraft(const Draft& draft)
{
    m_draft.slot = draft.slot;
    m_onDisk = true;
}

void DraftWriter::changed()
{
    if (!m_timer.isActive()) {
        m_firstChange.start();
    }
    const auto waited = std::chrono::milliseconds(m_firstChange.elapsed());
    // The wait is Quiet, but it ends no later than Longest after the burst's first change. For
    // example, 4.5 s into steady typing gives min(1000, 500) = 500 ms, and past 5 s the wait is
    // clamped to 0.
    m_timer.start(std::max(std::chrono::milliseconds(0), std::min(Quiet, Longest - waited)));
}

void DraftWriter::flush()
{
    if (m_timer.isActive()) {
        m_timer.stop();
        writeNow();
    }
}

void DraftWriter::discard()
{
    m_timer.stop();
    if (m_onDisk && m_store) {
        m_store->remove(m_member, m_draft);
    }
    m_onDisk = false;
    m_draft.slot = DraftStore::newSlot();
}

void DraftWriter::writeNow()
{
    if (!m_store) {
        return;
    }
    // The snapshot is taken when the timer fires, so it holds the window as it is then, not at the
    // change.
    Snapshot snapshot = m_take();
    switch (snapshot.kind) {
    case Snapshot::Kind::Skip:
        return;
    case Snapshot::Kind::Remove:
        if (m_onDisk) {
            m_store->remove(m_member, m_draft);
            m_onDisk = false;
        }
        return;
    case Snapshot::Kind::Write:
        m_draft.fields = std::move(snapshot.fields);
        m_draft.written = QDateTime::currentDateTimeUtc();
        m_store->write(m_member, m_draft);
        m_onDisk = true;
        return;
    }
}

} // namespace hq::drafts
