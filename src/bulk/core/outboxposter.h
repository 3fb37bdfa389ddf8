#pragma once

#include "outbox.h"
#include "photos/core/photoupload.h"

#include <QFuture>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {
class AddedListings;
class NewListingExchange;
} // namespace hq::listings

namespace hq::bulk {

// One row's photos, as the photo exchange reads its slots: reduced in the background as soon as the
// row is next, so that at most two rows' photos are held at once.
class RowPhotos final : public photos::PhotoSlotAccess
{
public:
    explicit RowPhotos(const std::array<QString, 4>& paths);
    ~RowPhotos() override;
    RowPhotos(const RowPhotos&) = delete;
    RowPhotos& operator=(const RowPhotos&) = delete;
    RowPhotos(RowPhotos&&) = delete;
    RowPhotos& operator=(RowPhotos&&) = delete;

    void prepare();
    int count() const;

    QString photoPath(int slot) const override;
    QFuture<photos::ReducedPhoto> reducedPhoto(int slot) override;
    void setPhotoStatus(int slot, const QString& text) override;
    void setUploadProgress(int slot, qint64 sent, qint64 total) override;

    std::function<void(int slot, const QString& text)> onStatus;
    std::function<void(int slot, qint64 sent, qint64 total)> onProgress;

private:
    std::array<QString, 4> m_paths;
    std::array<QFuture<photos::ReducedPhoto>, 4> m_reduced;
};

// Posts the outbox's rows one at a time through the new listing exchange that the wizard drives. Each row's state is
// written before the next request that depends on it, so that a row killed at any moment resumes at its step. The
// service answers a connection's requests in order and is silent when it refuses one; the exchange follows each
// request with a small list request whose answer shows the refusal, and publishing is followed by one too, whose
// answer shows that it was done. A lost connection pauses the posting; it goes on once the member is known again.
// Another copy of the program for the same member and data folder would post the same rows: posting holds a lock
// file in the outbox's folder, and a copy that finds it held waits, takes over once it is free (or its holder is
// no longer running) and goes on from the rows' state as the other copy left it.
class OutboxPoster final : public QObject
{
    Q_OBJECT

public:
    // added: the program's, which keeps the answers to add requests past the exchange that asked.
    OutboxPoster(connection::ClientSession& session, listings::AddedListings& added, Outbox& outbox,
                 QObject* parent = nullptr);
    ~OutboxPoster() override;

    // Every row not posted yet, in order; a refused row is tried again.
    void start();
    // Ends after the row under way (or now, when paused between rows).
    void stopAfterCurrent();
    // Ends now, as at a logout: the row under way resumes at its step next time.
    void stopNow();
    bool isPosting() const { return m_posting; }
    listings::AddedListings& addedListings() { return m_added; }
    bool isPaused() const { return m_paused; }
    int currentRow() const { return m_current; }
    // What the window shows for the row: Waiting, the step under way, Posted, or the refusal.
    QString status(int index) const;

    // Whether another copy of the program posts this outbox now.
    bool isPostedElsewhere() const;
    bool isWaitingForLock() const { return m_lockRetry.isActive(); }

    // Tests and the benchmark shorten these.
    void setAnswerBound(int milliseconds) { m_bound.setInterval(milliseconds); }
    void setLockRetry(int milliseconds) { m_lockRetry.setInterval(milliseconds); }
    void setPhotoConnectAttempts(int attempts) { m_photoConnectAttempts = attempts; }

    static QString waitingText();
    static QString postedText();
    static QString postedElsewhereText();

Q_SIGNALS:
    void rowChanged(int index);
    void postingChanged(bool posting);

private:
    enum class Wait
    {
        None,
        Add,
        Details,
        Specifics,
        Photos,
        Publish,
    };

    bool takeLock();
    void tryLockAgain();
    // What the other copy did while it held the lock.
    void readBackRows();
    void makeExchange();
    void dropExchange();
    void postNext();
    void runStep();
    void sendPhotos();
    void forgetAdd();
    void onAdded(const QString& listingId);
    void onStored(Wait which);
    void onRefused(Wait which);
    void onPublished();
    void onPhotosFinished();
    void onPhotoFailed(int slot);
    void advance(RowStep next);
    void makeAgain();
    void refuse(const QString& why);
    void endRow();
    void finish();
    void setLive(const QString& text);
    void pause();
    void stopPhotos();

    connection::ClientSession& m_session;
    listings::AddedListings& m_added;
    Outbox& m_outbox;
    bool m_posting = false;
    bool m_paused = false;
    bool m_stopAfterCurrent = false;
    int m_current = -1;
    Wait m_wait = Wait::None;
    bool m_answered = false;
    QSet<int> m_madeAgain; // rows whose listing was made again in this run
    QHash<int, QString> m_live;
    std::unique_ptr<RowPhotos> m_photos;
    std::unique_ptr<RowPhotos> m_ahead;
    int m_aheadRow = -1;
    QPointer<listings::NewListingExchange> m_exchange;
    int m_photoRetries = 0;
    int m_photoConnectAttempts = 0;
    QTimer m_bound;
    std::unique_ptr<QLockFile> m_lock;
    QTimer m_lockRetry;
};

// The member's outbox and its poster, from a login to the logout, so that a row under way is finished
// when the import window closes.
class MemberOutbox final : public QObject
{
    Q_OBJECT

public:
    // root empty: nothing is kept on disk.
    MemberOutbox(connection::ClientSession& session, listings::AddedListings& added, const QString& root,
                 const QString& member, QObject* parent = nullptr);

    Outbox& outbox() { return m_outbox; }
    OutboxPoster& poster() { return *m_poster; }

private:
    Outbox m_outbox;
    OutboxPoster* m_poster;
};

} // namespace hq::bulk
