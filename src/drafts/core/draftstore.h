#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace hq::drafts {

// Version of the file format; a file of another version is set aside like an unreadable one.
inline constexpr int FormatVersion = 1;

// What a member had typed into one window, as last written.
struct Draft
{
    QString window; // the window's registry name: "NewListing", "EditListing", "EditProfile"
    QString key;    // the listing id in the edit listing window; empty elsewhere
    QString slot;   // one file of its own, so that a kept draft is never overwritten by a later one
    QDateTime written;
    QJsonObject fields;
    QString member; // as read from a file
};

// The drafts of every member of this user account, one folder per member (named by a hash of the
// member's name, so that no typed name becomes a path), one file per window and slot. Files and
// folders are for their owner only. Writes and removals run in order on one thread of the store's.
class DraftStore final : public QObject
{
    Q_OBJECT

public:
    explicit DraftStore(QString folder, QObject* parent = nullptr);
    ~DraftStore() override;

    // The folder under the per-user application data folder.
    static QString defaultFolder();

    QString folder() const { return m_folder; }

    // The newest readable draft of the member for the window and key. Files that cannot be read are
    // set aside (renamed with their time) and never stop the caller; a file that names another member,
    // window or key is passed over.
    std::optional<Draft> newest(const QString& member, const QString& window, const QString& key);
    // A fresh slot name.
    static QString newSlot();

    // Queued: written atomically (a temporary file renamed over the old one), readable by its owner only.
    void write(const QString& member, const Draft& draft);
    void remove(const QString& member, const Draft& draft);
    // Blocks until the queued writes and removals are done.
    void waitForWrites();

    QString memberFolder(const QString& member) const;
    QString filePath(const QString& member, const Draft& draft) const;

    // The file's bytes, and the reading of them; null when they are not a draft of this version.
    static QByteArray serialize(const QString& member, const Draft& draft);
    static std::optional<Draft> parse(const QByteArray& bytes);

    // Synchronous pieces the worker runs; public for the tests.
    static bool writeFile(const QString& folder, const QString& path, const QByteArray& bytes);
    // Renames path to "<name>.unreadable-<time of the file>" beside it; the new path, empty on failure.
    static QString setAside(const QString& path);

private:
    QString m_folder;
    QThreadPool m_worker;
};

} // namespace hq::drafts
