#pragma once

#include "connection/session.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

namespace hq::server {

using connection::MemberProfile;
using Specifics = std::array<QString, 5>;

struct Member
{
    qint64 id = 0;
    MemberProfile profile; // password left empty: it is only held sealed
    QByteArray sealedPassword;
    bool stored = false;   // the profile has been stored at least once
    bool verified = false; // the e-mail code was accepted
    bool everLoggedIn = false;
    QString verifyCode;
};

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

// All state of the service: in one SQLite file, or in a PostgreSQL database that several instances share.
// Every statement is prepared with bound values, and one set of statements serves both; the two schemas
// differ only in their migrations.
class Store
{
public:
    enum class Dialect
    {
        SQLite,
        PostgreSQL
    };

    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The location is a file path, or a URL postgresql://[user[:password]@][host][:port]/database[?options],
    // where the option host=/folder names a socket folder. open() brings the schema up to date under a lock,
    // so that instances starting together apply each migration once.
    bool open(const QString& location, QString* error);
    // A second connection to a database that open() has prepared, for another thread; read-only on SQLite.
    bool openReader(const QString& location, QString* error);
    void close();
    QSqlDatabase database() const;
    Dialect dialect() const { return m_dialect; }
    QString location() const { return m_location; }
    static bool isPostgresUrl(const QString& location);
    // The location with any password left out, for messages.
    static QString displayLocation(const QString& location);
    // The schema version that the database holds, and the newest this program knows.
    int schemaVersion() const;
    static int latestSchemaVersion(Dialect dialect);

    // Held by a starting instance while it fills a fresh database; on PostgreSQL it shuts out other
    // instances (an advisory lock), on SQLite the data folder's lock already does. Nests.
    bool lockStartup(QString* error);
    void unlockStartup();

    bool transaction();
    bool commit();
    void rollback();

    QString meta(const QString& key) const;
    bool setMeta(const QString& key, const QString& value);

    // Reference data.
    qint64 addCountry(const QString& code, const QString& name);
    qint64 addProvince(qint64 countryId, const QString& code, const QString& name);
    bool addCity(qint64 provinceId, const QString& name);
    qint64 addCategory(const QString& name);
    bool addSubCategory(qint64 categoryId, const QString& name, const Specifics& specifics);
    qint64 provinceIdByCode(const QString& code) const;

    // Members. Names compare without regard to ASCII letter case.
    std::optional<Member> memberByName(const QString& username) const;
    std::optional<Member> memberById(qint64 id) const;
    qint64 reserveName(const QString& username); // 0 when taken
    bool deleteMember(qint64 id);
    bool storeProfile(qint64 id, const MemberProfile& profile, const QByteArray& sealedPassword);
    bool setVerifyCode(qint64 id, const QString& code);
    bool markVerified(qint64 id);
    bool markLoggedIn(qint64 id);
    int deleteUnstoredReservations();
    // Gives up user names reserved or stored before the time and never verified.
    int deleteUnverifiedBefore(const QDateTime& time);
    // Gives up the oldest user names never verified beyond this many; returns how many went.
    int trimUnverified(int keep);
    // Photos of all the member's listings.
    int photoCountOf(qint64 memberId) const;
    bool hasStoredPasswords() const;

    // Listings.
    qint64 createListing(qint64 memberId, const QString& category, const QString& subCategory, const QString& country,
                         const QString& provState, const QString& cityTown);
    std::optional<Listing> listing(qint64 id) const;
    // What a row of the member's list shows (no memo, description or specifics).
    std::optional<Listing> listRow(qint64 id) const;
    int listingCount(qint64 memberId) const;
    bool updateDetails(const Listing& listing);
    bool updateSpecifics(qint64 id, const Specifics& specifics);
    bool updateListing(const Listing& listing);
    bool publish(qint64 id);
    bool deleteListing(qint64 id);
    // Listings created before the time and never published, with their photos; how many went.
    int deleteUnpublishedBefore(const QDateTime& time);
    // The member's listings, newest first.
    QList<Listing> listingsOf(qint64 memberId) const;
    // The ids of the member's listings whose title, description or category holds the search text
    // (any letter case; all when it is empty), newest first. Reads no memo.
    QList<qint64> listingIdsOf(qint64 memberId, const QString& search) const;

    // Photos, slots 1 to 4.
    bool setPhoto(qint64 listingId, int slot, const Photo& photo);
    bool clearPhoto(qint64 listingId, int slot);
    std::optional<Photo> photo(qint64 listingId, int slot) const;
    QList<int> photoSlots(qint64 listingId) const;

private:
    bool connect(const QString& location, bool readOnly, QString* error);
    bool migrate(QString* error);
    bool applyMigrations(QString* error);
    // The statements that every list row uses, prepared once.
    QSqlQuery& prepared(const QString& sql) const;
    // A statement prepared with its values bound in order, not yet run.
    QSqlQuery bound(const QString& sql, const QVariantList& values) const;
    // True when the statement ran and changed exactly one row.
    bool changeOne(const QString& sql, const QVariantList& values);
    // The new row's id, or 0 when the statement failed or inserted nothing.
    qint64 insertOne(const QString& sql, const QVariantList& values);

    mutable QHash<QString, QSqlQuery> m_prepared;

    QString m_connectionName;
    QString m_location;
    Dialect m_dialect = Dialect::SQLite;
};

} // namespace hq::server
