/*
 * Keeps drafts as compact JSON files under one folder per member, named by a SHA-256 hex prefix of
 * the member name, with one file per window, key hash and slot. newest() reads on the caller's
 * thread after waiting for queued work. write() and remove() are queued onto a one-thread pool, so
 * they run in the order they were called. serialize and parse are the two ends of the file format,
 * and writeFile does the owner-only atomic replace.
 */
#include "draftstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace hq::drafts {

namespace {

const QString FormatName = QStringLiteral("hollowquay-draft");
constexpr QFileDevice::Permissions OwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerFolder = OwnerFile | QFileDevice::ExeOwner;

// SHA-256 of the UTF-8 text as lowercase hex, cut to length characters out of 64: 32 name member
// folders, and 16 stand for keys in file names.
QString hashed(const QString& text, int length)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(length));
}

// Accepts 1 to 40 digits, lowercase letters and hyphens, which covers what newSlot makes; parse
// applies it so a slot read from a file puts no slash or dot into filePath.
bool isSlotName(const QString& slot)
{
    if (slot.isEmpty() || slot.size() > 40) {
        return false;
    }
    return std::all_of(slot.begin(), slot.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'-'; });
}

// mkpath also succeeds for an existing folder, so owner-only permissions are set again on every
// call.
bool ensureOwnerFolder(const QString& path)
{
    if (!QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, OwnerFolder);
}

} // namespace

DraftStore::DraftStore(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
    // One thread keeps the queue in order: a removal queued after a write of the same file runs
    // after it.
    m_worker.setMaxThreadCount(1);
    // The worker's thread stays, so that a write after a pause does not start one again.
    m_worker.setExpiryTimeout(-1);
}

DraftStore::~DraftStore()
{
    m_worker.waitForDone();
}

QString DraftStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/drafts");
}

// Milliseconds since the epoch in base 36, a hyphen, then a random number below 2^30 in base 36:
// about 8 plus at most 6 characters, well within isSlotName's 40.
QString DraftStore::newSlot()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch(), 36) + u'-' +
           QString::number(QRandomGenerator::global()->bounded(1u << 30), 36);
}

QString DraftStore::memberFolder(const QString& member) const
{
    return m_folder + u'/' + hashed(member, 32);
}

// Window "EditListing" with slot s gives <member folder>/editlisting-<16 hex of key>-s.json;
// newest() searches by the same prefix, so the two must build names alike.
QString DraftStore::filePath(const QString& member, const Draft& draft) const
{
    return memberFolder(member) + u'/' + draft.window.toLower() + u'-' + hashed(draft.key, 16) + u'-' + draft.slot +
           QStringLiteral(".json");
}

QByteArray DraftStore::serialize(const QString& member, const Draft& draft)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), FormatName);
    root.insert(QStringLiteral("version"), FormatVersion);
    root.insert(QStringLiteral("member"), member);
    root.insert(QStringLiteral("window"), draft.window);
    root.insert(QStringLiteral("key"), draft.key);
    root.insert(QStringLiteral("slot"), draft.slot);
    root.insert(QStringLiteral("written"), draft.written.toUTC().toString(Qt::ISODateWithMs));
    root.insert(QStringLiteral("fields"), draft.fields);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<Draft> DraftStore::parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != FormatName ||
        root.value(QStringLiteral("version")).toInt(-1) != FormatVersion) {
        return std::nullopt;
    }
    // A missing key reads as undefined rather than a string, so it fails here too.
    for (const char* text : {"member", "window", "key", "slot", "written"}) {
        if (!root.value(QLatin1String(text)).isString()) {
            return std::nullopt;
        }
    }
    if (!root.value(QStringLiteral("fields")).isObject()) {
        return std::nullopt;
    }
    Draft draft;
    draft.member = root.value(QStringLiteral("member")).toString();
    draft.window = root.value(QStringLiteral("window")).toString();
    draft.key = root.value(QStringLiteral("key")).toString();
    draft.slot = root.value(QStringLiteral("slot")).toString();
    draft.written = QDateTime::fromString(root.value(QStringLiteral("written")).toString(), Qt::ISODateWithMs);
    draft.fields = root.value(QStringLiteral("fields")).toObject();
    // A bad time or slot rejects the whole file, and newest() then sets that file aside.
    if (!draft.written.isValid() || !isSlotName(draft.slot)) {
        return std::nullopt;
    }
    return draft;
}

bool DraftStore::writeFile(const QString& folder, const QString& path, const QByteArray& bytes)
{
    if (!ensureOwnerFolder(folder)) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The temporary file is the one renamed into place: it is the owner's alone before it holds a byte.
    file.setPermissions(OwnerFile);
    if (file.write(bytes) != bytes.size()) {
        // After cancelWriting, commit discards the temporary file instead of renaming it, so an
        // older draft at path stays as it was.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit() && QFile::setPermissions(path, OwnerFile);
}

QString DraftStore::setAside(const QString& path)
{
    const QFileInfo info(path);
    // The suffix carries the file's own modification time in UTC; when that name is taken, -2, -3
    // and so on are added until a free name is found.
    const QString stamp = info.lastModified().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    }
    return QFile::rename(path, target) ? target : QString();
}

std::optional<Draft> DraftStore::newest(const QString& member, const QString& window, const QString& key)
{
    waitForWrites();
    const QString folder = memberFolder(member);
    const QString prefix = window.toLower() + u'-' + hashed(key, 16) + u'-';
    // Only this window and key's files are listed; the name sort just fixes the order of visits,
    // because the choice below goes by written time.
    const QFileInfoList files =
        QDir(folder).entryInfoList({prefix + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
    std::optional<Draft> best;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        // A draft is a few kilobytes; anything far larger is not one of ours.
        constexpr qint64 MaxBytes = qint64(16) * 1024 * 1024;
        std::optional<Draft> draft;
        if (info.size() <= MaxBytes && file.open(QIODevice::ReadOnly)) {
            draft = parse(file.readAll());
            file.close();
        }
        if (!draft) {
            setAside(info.filePath());
            continue;
        }
        // A file whose contents do not match its own name is passed over but left in place, not
        // set aside.
        if (draft->member != member || draft->window != window || draft->key != key ||
            filePath(member, *draft) != info.filePath()) {
            continue;
        }
        // Strictly newer wins, so between equal times the file first in name order stays.
        if (!best || draft->written > best->written) {
            best = std::move(draft);
        }
    }
    return best;
}

void DraftStore::write(const QString& member, const Draft& draft)
{
    const QByteArray bytes = serialize(member, draft);
    // The task captures copies only; the base folder is made owner-only before the member folder
    // is made under it.
    const QString folder = m_folder;
    const QString memberPath = memberFolder(member);
    const QString path = filePath(member, draft);
    m_worker.start([folder, memberPath, path, bytes] {
        if (ensureOwnerFolder(folder)) {
            writeFile(memberPath, path, bytes);
        }
    });
}

void DraftStore::remove(const QString& member, const Draft& draft)
{
    const QString path = filePath(member, draft);
    m_worker.start([path] { QFile::remove(path); });
}

void DraftStore::waitForWrites()
{
    m_worker.waitForDone();
}

} // namespace hq::drafts
