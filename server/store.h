#pragma once

#include "protocol/protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QObject;

namespace hq::server {

class NotificationListener;

using protocol::MemberProfile;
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
    bool suspended = false; // by an operator: its logins are refused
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

// A member's session as the database knows it: online on an instance, or lost and free to be taken up
// from its address until it expires.
struct Presence
{
    qint64 instanceId = 0;
    QString peer;
    bool online = false;
    bool instanceAlive = false;
    qint64 expiresAt = 0;
};

// The photo that a main connection announced, waited for on the photo port.
struct UploadGrant
{
    QString id;
    QString name;
    qint64 listingId = 0;
    qint64 memberId = 0;
    int slot = 0;
    QString peer;
    qint64 expiresAt = 0;
};

struct VerifyGrant
{
    QString peer;
    int wrongCodes = 0;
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

    // A PostgreSQL server that restarts takes the connections with it. A lost connection is noticed
    // by the first statement that fails on it, or at once for the one that listens; from then on
    // statements fail at once, without a word each, until reconnect() and listenAgain() bring them
    // back. SQLite is always available.
    bool isAvailable() const { return !m_lost; }
    bool isListening() const;
    bool isHealthy() const { return isAvailable() && isListening(); }
    // Asks the database (one round trip) and answers isHealthy(): for the web host's health answer,
    // which the balancer asks every second.
    bool check() const;
    // Statements that failed since the store was made: a request during which this moved was not done
    // as asked, and must not be answered as if it had been.
    quint64 failures() const { return m_failures; }
    // Told when a lost connection is noticed, once each time; it must not run statements itself.
    void setOnLost(std::function<void()> onLost);
    // Opens the connection anew (its kept statements are prepared again as they are used) and takes
    // this instance's lock again under the same id. False, with the reason, while the database is away.
    bool reconnect(QString* error);
    // A new connection for the notifications, on every channel subscribed to before.
    bool listenAgain(QString* error);

    // Held by a starting instance while it fills a fresh database; on PostgreSQL it shuts out other
    // instances (an advisory lock), on SQLite the data folder's lock already does. Nests.
    bool lockStartup(QString* error);
    void unlockStartup();

    bool transaction();
    bool commit();
    void rollback();
    // Inside a transaction: instances that share the database decide on quotas one at a time until it
    // ends (on PostgreSQL a transaction's advisory lock; SQLite has one writer already).
    bool lockQuotas();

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
    // The rows (as listRow reads them) of the member's listings whose title, description or category
    // holds the search text (any letter case; all when it is empty), newest first. Reads no memo.
    QList<Listing> listRowsOf(qint64 memberId, const QString& search) const;

    // Photos, slots 1 to 4.
    bool setPhoto(qint64 listingId, int slot, const Photo& photo);
    bool clearPhoto(qint64 listingId, int slot);
    std::optional<Photo> photo(qint64 listingId, int slot) const;
    QList<int> photoSlots(qint64 listingId) const;

    // Member state, shared by every instance on the database. Times are milliseconds since the epoch on
    // the caller's clock; a row past its expiry counts as gone, and sweepMemberState() removes it.

    // Gives this instance an id among those sharing the database. On PostgreSQL a lock held by the
    // instance's connection marks it alive, so that a killed instance is seen gone as soon as its
    // connection is; on SQLite (one instance) the ids registered in this process are, and those of an
    // earlier run are not.
    bool registerInstance(const QString& name, qint64 now, QString* error);
    qint64 instanceId() const { return m_instanceId; }
    bool isInstanceAlive(qint64 id) const;

    // The member is online here, whichever instance had it before.
    bool setOnline(qint64 memberId, const QString& peer, qint64 now);
    // The member's session here was lost; it may be taken up from its address until the time.
    bool setDeparted(qint64 memberId, qint64 until);
    // The session here ended with a logout.
    bool clearOnline(qint64 memberId);
    std::optional<Presence> presence(qint64 memberId, qint64 now) const;
    // Takes up, for this instance, a session lost here or held by an instance that has gone, when the
    // client comes from the same address within its time. Once only.
    bool takeUpSession(qint64 memberId, const QString& peer, qint64 now);
    // After a lost connection: the member's session is still this instance's (online or left here
    // within its time, or gone from the table), and is marked online here again. False when another
    // instance has it now.
    bool reclaimPresence(qint64 memberId, const QString& peer, qint64 now);
    // Members the database has online on this instance.
    QList<qint64> onlineHere() const;

    // Names reserved by the join wizard: held here for a connection, or left by a lost one for its
    // address to take up until the time.
    bool holdReservation(qint64 memberId, const QString& peer, qint64 now);
    bool leaveReservation(qint64 memberId, qint64 until);
    bool takeUpReservation(qint64 memberId, const QString& peer, qint64 now);
    bool dropReservation(qint64 memberId);
    // Names reserved before the time and never stored that no instance holds or keeps for a lost
    // connection.
    int deleteUnheldReservations(const QDateTime& createdBefore);

    // Upload grants. A new grant for a listing's slot replaces the one before it, a member past
    // perMember loses its oldest, and none is made when `total` are open. False when it is not made.
    bool addUploadGrant(const UploadGrant& grant, int perMember, int total, qint64 now);
    std::optional<UploadGrant> uploadGrant(const QString& id, qint64 now) const;
    bool removeUploadGrant(const QString& id);
    int uploadGrantCount(qint64 now) const;

    // The right password was given for a member still to verify its e-mail address.
    bool setVerifyGrant(qint64 memberId, const QString& peer, qint64 until);
    std::optional<VerifyGrant> verifyGrant(qint64 memberId, qint64 now) const;
    // Counts a wrong code; returns the count (0 when there is no grant).
    int countWrongCode(qint64 memberId, qint64 now);
    bool dropVerifyGrant(qint64 memberId);

    // Failed logins per kind ("name", "address") and key. addLoginFailure counts one (afresh when the
    // earlier ones are forgotten) and returns the count; the caller sets when the next attempt may come.
    int addLoginFailure(const QString& kind, const QString& key, qint64 now, qint64 forgetAt);
    bool setLoginNotBefore(const QString& kind, const QString& key, qint64 notBefore);
    qint64 loginNotBefore(const QString& kind, const QString& key, qint64 now) const;
    bool clearLoginFailures(const QString& kind, const QString& key);

    // Events counted against quotas, per kind and key. takeQuota records one only while fewer than
    // `limit` happened since `since`, in one statement, so that instances cannot both take the last.
    bool takeQuota(const QString& kind, const QString& key, int limit, qint64 since, qint64 now, qint64 expiresAt);
    bool addQuotaEvent(const QString& kind, const QString& key, qint64 now, qint64 expiresAt);
    int quotaCount(const QString& kind, const QString& key, qint64 since) const;
    // The time of the latest event since `since`, or 0.
    qint64 lastQuotaEvent(const QString& kind, const QString& key, qint64 since) const;

    // Removes what has expired, and gives what instances that have gone held the time a lost
    // connection has (`window`); returns how many rows went.
    int sweepMemberState(qint64 now, qint64 window);

    // Instances tell each other through the database (LISTEN/NOTIFY on PostgreSQL; within the process
    // on SQLite, where there is one instance). The payload arrives in the context object's thread,
    // also at the instance that sent it, and ends with the context.
    bool subscribe(const QString& channel, QObject* context, std::function<void(const QString&)> onPayload);
    bool notify(const QString& channel, const QString& payload);

private:
    bool connect(const QString& location, bool readOnly, QString* error);
    // Runs the statement and counts it when it fails; notices a lost connection.
    bool run(QSqlQuery& query) const;
    void noteFailure() const;
    bool connectionBroken() const;
    void markLost() const;
    bool retakeInstanceLock(QString* error);
    bool migrate(QString* error);
    bool applyMigrations(QString* error);
    // A statement to run and read: the one kept for its text, or one of its own.
    class Statement
    {
    public:
        explicit Statement(QSqlQuery& kept)
            : m_query(&kept)
        {}
        explicit Statement(QSqlQuery&& own)
            : m_own(std::move(own))
            , m_query(&*m_own)
        {}
        Q_DISABLE_COPY_MOVE(Statement)
        ~Statement() = default;

        operator QSqlQuery&() { return *m_query; }
        bool next() { return m_query->next(); }
        QVariant value(int index) const { return m_query->value(index); }
        int numRowsAffected() const { return m_query->numRowsAffected(); }

    private:
        std::optional<QSqlQuery> m_own;
        QSqlQuery* m_query;
    };

    // A statement prepared once for this connection and kept, or nothing when it cannot be prepared
    // (in a transaction already failed, say), so that a later use prepares it again. Its last result
    // stays with it until its next run.
    QSqlQuery* kept(const QString& sql) const;
    // The kept statement, or one that failed to prepare, for its error.
    QSqlQuery& prepared(const QString& sql) const;
    // A statement prepared with its values bound in order, not yet run. On PostgreSQL it is the kept
    // one: Qt's driver prepares, runs and deallocates a fresh statement as three round trips, which
    // held the protocol thread through a burst of logins. SQLite keeps fresh statements: a kept one
    // left unread would hold its read open.
    Statement bound(const QString& sql, const QVariantList& values) const;
    // The first value of a write's RETURNING row, once the write has run to its end, or an invalid one.
    // SQLite commits a lone statement at its last step, after the row: a commit that fails (a full
    // disk) would otherwise leave a row that was never stored.
    QVariant returned(QSqlQuery& q) const;
    // True when the statement ran and changed exactly one row.
    bool changeOne(const QString& sql, const QVariantList& values);
    // The new row's id, or 0 when the statement failed or inserted nothing.
    qint64 insertOne(const QString& sql, const QVariantList& values);

    // Node-based, so that a statement in use stays where it is while others are added.
    mutable std::unordered_map<QString, QSqlQuery> m_prepared;
    mutable std::optional<QSqlQuery> m_unprepared;

    // The condition that the instance in the column is alive, with aliveParameter() bound once.
    QString aliveSql(const QString& column) const;
    QVariant aliveParameter() const;

    QString m_connectionName;
    QString m_location;
    Dialect m_dialect = Dialect::SQLite;
    qint64 m_instanceId = 0;
    QString m_instanceName;
    mutable bool m_lost = false;
    mutable quint64 m_failures = 0;
    std::function<void()> m_onLost;
    // The libpq parameters of the database, for the connection that listens.
    QList<std::pair<QByteArray, QByteArray>> m_listenParameters;
    std::unique_ptr<NotificationListener> m_listener;
};

} // namespace hq::server
