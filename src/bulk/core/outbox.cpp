/*
 * Keeps one member's batch of rows on disk as a batch file plus one JSON file per row, each
 * stamped with the same format name and version. replace() clears the old files, writes every row
 * file, then the batch file that gives the source and the row count. load() reads the batch file,
 * then row files 0 to count-1 by index. With an empty folder nothing touches the disk: load()
 * finds nothing, and save() and replace() report success.
 */
#include "outbox.h"

#include "drafts/core/draftstore.h"
#include "listings/core/listingdraft.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hq::bulk {

namespace {

const QString FormatName = QStringLiteral("hollowquay-outbox");
constexpr int FormatVersion = 1;
const QString BatchFile = QStringLiteral("batch.json");
// A row file is a few kilobytes; anything far larger is not one of ours.
constexpr qint64 MaxFileBytes = qint64(1) * 1024 * 1024;

// Gives an object only when the file is at most MaxFileBytes, opens, parses as a JSON object and
// carries this format name and version; every other case gives nullopt.
std::optional<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (file.size() > MaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return std::nullopt;
    }
    QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != FormatName ||
        root.value(QStringLiteral("version")).toInt(-1) != FormatVersion) {
        return std::nullopt;
    }
    return root;
}

} // namespace

// The folder name is the first 32 hex digits (128 bits) of the SHA-256 of the member's UTF-8 name.
// An empty root leaves m_folder empty, which turns off all disk use below.
Outbox::Outbox(const QString& root, const QString& member)
    : m_folder(root.isEmpty()
                   ? QString()
                   : root + u'/' +
                         QString::fromLatin1(
                             QCryptographicHash::hash(member.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)))
{}

QString Outbox::rowPath(int index) const
{
    // Five zero-padded digits: index 7 gives "row-00007.json". Every index load() can ask for, up
    // to 99999, fits.
    return m_folder + QStringLiteral("/row-%1.json").arg(index, 5, 10, QLatin1Char('0'));
}

QByteArray Outbox::rowToJson(const OutboxRow& row)
{
    listings::ListingDraft draft;
    draft.listing = row.listing;
    // The price option is derived from the price method, so it is not stored on its own.
    draft.option = listings::priceMethodOption(row.listing.priceMethod);
    // Slots are appended in order, empty ones included, so that rowFromJson() can copy them back
    // by position.
    for (const QString& photo : row.photos) {
        draft.photos << photo;
    }
    const QJsonObject root{
        {QStringLiteral("format"), FormatName},
        {QStringLiteral("version"), FormatVersion},
        {QStringLiteral("line"), row.line},
        {QStringLiteral("listingId"), row.listing.id},
        {QStringLiteral("step"), int(row.step)},
        {QStringLiteral("refusal"), row.refusal},
        {QStringLiteral("fields"), listings::listingToJson(draft)},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<OutboxRow> Outbox::rowFromJson(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    // A missing step reads as -1 and fails the range check below, as does any value above Posted.
    const int step = root.value(QStringLiteral("step")).toInt(-1);
    if (root.value(QStringLiteral("format")).toString() != FormatName ||
        root.value(QStringLiteral("version")).toInt(-1) != FormatVersion || step < 0 || step > int(RowStep::Posted) ||
        !root.value(QStringLiteral("fields")).isObject()) {
        return std::nullopt;
    }
    OutboxRow row;
    const listings::ListingDraft draft = listings::listingFromJson(root.value(QStringLiteral("fields")).toObject());
    row.listing = draft.listing;
    // The id comes from listingId, overriding whatever the fields held.
    row.listing.id = root.value(QStringLiteral("listingId")).toString();
    // Copies at most four paths, and fewer when the stored list is shorter; extra entries are
    // dropped.
    for (int slot = 0; slot < int(row.photos.size()) && slot < draft.photos.size(); ++slot) {
        row.photos[size_t(slot)] = draft.photos.at(slot);
    }
    row.line = root.value(QStringLiteral("line")).toInt();
    row.step = RowStep(step);
    row.refusal = root.value(QStringLiteral("refusal")).toString();
    // A row past its first step without the id it was given cannot go on safely: it starts again.
    if (row.listing.id.isEmpty()) {
        row.step = RowStep::Waiting;
    }
    return row;
}

bool Outbox::load(int* lost)
{
    m_rows.clear();
    int missing = 0;
    if (m_folder.isEmpty()) {
        return false;
    }
    const std::optional<QJsonObject> batch = readObject(m_folder + u'/' + BatchFile);
    if (batch) {
        m_source = batch->value(QStringLiteral("source")).toString();
        // A negative or huge count is clamped, so at most 100000 files are tried.
        const int count = std::clamp(batch->value(QStringLiteral("rows")).toInt(), 0, 100000);
        for (int i = 0; i < count; ++i) {
            QFile file(rowPath(i));
            std::optional<OutboxRow> row;
            // A missing file fails to open. Its row is skipped, so later rows move up one place in
            // m_rows.
            if (file.size() <= MaxFileBytes && file.open(QIODevice::ReadOnly)) {
                row = rowFromJson(file.readAll());
            }
            if (row) {
                m_rows.append(*row);
            } else {
                ++missing;
            }
        }
    }
    // *lost is set even when no batch file was found, to 0 in that case.
    if (lost) {
        *lost = missing;
    }
    // True only when at least one row could be read.
    return !m_rows.isEmpty();
}

bool Outbox::replace(const QList<OutboxRow>& rows, const QString& source)
{
    // Old files are removed first, so no row file from a larger earlier batch is left behind.
    clear();
    m_rows = rows;
    m_source = source;
    if (m_folder.isEmpty()) {
        return true;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        // The first failed write stops here. With the old batch file already removed, load() then
        // finds no batch.
        if (!save(i)) {
            return false;
        }
    }
    // The batch counts its rows only once all of them are on disk.
    const QJsonObject batch{{QStringLiteral("format"), FormatName},
                            {QStringLiteral("version"), FormatVersion},
                            {QStringLiteral("source"), source},
                            {QStringLiteral("rows"), int(m_rows.size())}};
    return drafts::DraftStore::writeFile(m_folder, m_folder + u'/' + BatchFile,
                                         QJsonDocument(batch).toJson(QJsonDocument::Compact));
}

bool Outbox::save(int index)
{
    // An index out of range is refused even when there is no folder.
    if (index < 0 || index >= m_rows.size()) {
        return false;
    }
    if (m_folder.isEmpty()) {
        return true;
    }
    return drafts::DraftStore::writeFile(m_folder, rowPath(index), rowToJson(m_rows.at(index)));
}

void Outbox::clear()
{
    removeFiles();
    m_rows.clear();
    m_source.clear();
}

void Outbox::removeFiles()
{
    if (m_folder.isEmpty()) {
        return;
    }
    // The batch file goes first, so that a batch half removed is no batch at all.
    QFile::remove(m_folder + u'/' + BatchFile);
    // Every row file in the folder is removed, not only those up to the batch's count.
    const QStringList rows = QDir(m_folder).entryList({QStringLiteral("row-*.json")}, QDir::Files);
    for (const QString& name : rows) {
        QFile::remove(m_folder + u'/' + name);
    }
}

bool Outbox::hasUnposted() const
{
    // False for an empty outbox.
    return std::any_of(m_rows.begin(), m_rows.end(), [](const OutboxRow& row) { return row.step != RowStep::Posted; });
}

} // namespace hq::bulk
