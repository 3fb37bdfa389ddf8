#pragma once

#include "referencetable.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace hq::server {

class Database;

struct Listing
{
    qint64 id = 0;
    qint64 memberId = 0;
    QString country, provState, cityTown;
    QString category, subCategory;
    QString title, description;
    QString priceMethod, price, each;
    QString memo;
    Specifics specifics;
    bool dispName = false;
    bool allowEmail = false;
    bool dispPhone = false;
    bool published = false;
    QDateTime createdAt;
    QDateTime publishedAt;
};

struct Photo
{
    QByteArray bytes;
    QByteArray mimeType;
};

// The members' listings, each with its photos in slots 1 to 4 (which go with their listing).
class ListingTable
{
public:
    explicit ListingTable(Database& db)
        : m_db(db)
    {}

    qint64 create(qint64 memberId, const QString& category, const QString& subCategory, const QString& country,
                  const QString& provState, const QString& cityTown);
    std::optional<Listing> byId(qint64 id) const;
    // What a row of the member's list shows (no memo, description or specifics).
    std::optional<Listing> listRow(qint64 id) const;
    int countOf(qint64 memberId) const;
    bool updateDetails(const Listing& listing);
    bool updateSpecifics(qint64 id, const Specifics& specifics);
    bool update(const Listing& listing);
    bool publish(qint64 id);
    bool remove(qint64 id);
    // Listings created before the time and never published, with their photos; how many went.
    int deleteUnpublishedBefore(const QDateTime& time);
    // The member's listings, newest first.
    QList<Listing> ofMember(qint64 memberId) const;
    // The rows (as listRow reads them) of the member's listings whose title, description or category
    // holds the search text (any letter case; all when it is empty), newest first. Reads no memo.
    QList<Listing> listRowsOf(qint64 memberId, const QString& search) const;

    bool setPhoto(qint64 listingId, int slot, const Photo& photo);
    bool clearPhoto(qint64 listingId, int slot);
    std::optional<Photo> photo(qint64 listingId, int slot) const;
    QList<int> photoSlots(qint64 listingId) const;
    // Photos of all the member's listings.
    int photoCountOf(qint64 memberId) const;

private:
    Database& m_db;
};

} // namespace hq::server
