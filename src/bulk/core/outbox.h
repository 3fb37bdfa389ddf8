#pragma once

#include "listings/core/listingfields.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace hq::bulk {

// How far a row has come. Every step after the first only changes the listing it names, so a row
// resumed at its step repeats nothing that could make a second listing.
enum class RowStep
{
    Waiting,         // no listing yet: it is created
    Created,         // the service gave the id: the details are stored next
    DetailsStored,   // the specifics next
    SpecificsStored, // the photos next
    PhotosSent,      // published next
    Posted,
};

struct OutboxRow
{
    int line = 0;
    listings::ListingRecord listing; // listing.id holds the id once the service gave it
    std::array<QString, 4> photos;
    RowStep step = RowStep::Waiting;
    QString refusal; // why the service did not take it the last time; empty otherwise
};

// The rows being posted for one member, kept from the moment Post All is pressed: one small file per
// row, each written atomically (a temporary file renamed over the old one) and for its owner only, so
// that a change of state rewrites only its own row, whatever the size of the batch.
class Outbox
{
public:
    // The outbox of one member under root (a folder named by a hash of the member's name).
    Outbox(const QString& root, const QString& member);

    QString folder() const { return m_folder; }
    QList<OutboxRow>& rows() { return m_rows; }
    const QList<OutboxRow>& rows() const { return m_rows; }
    // The file the rows came from, for the window's caption.
    QString source() const { return m_source; }

    // Reads what was kept; false when there is nothing (or nothing readable) to resume. A row whose file
    // cannot be read is left out and counted in *lost.
    bool load(int* lost = nullptr);
    // Starts a new batch with these rows, replacing whatever was kept.
    bool replace(const QList<OutboxRow>& rows, const QString& source);
    // Writes one row's state now; false when the disk refused it.
    bool save(int index);
    // Forgets the batch on disk (every row is posted), keeping the rows shown.
    void removeFiles();
    void clear();
    bool hasUnposted() const;
    // Whether the member wants the batch posted: from Post All until every row has had its turn or the
    // member stopped it. A program that ended meanwhile goes on by itself at the next login.
    bool isPosting() const { return m_posting; }
    bool setPosting(bool posting);

    static QByteArray rowToJson(const OutboxRow& row);
    static std::optional<OutboxRow> rowFromJson(const QByteArray& bytes);

private:
    QString rowPath(int index) const;
    bool saveBatch();

    QString m_folder;
    QString m_source;
    QList<OutboxRow> m_rows;
    bool m_posting = false;
};

} // namespace hq::bulk
