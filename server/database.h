#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QObject;

namespace hq::server {

class NotificationListener;

// The connection to the service's database: one SQLite file, or a PostgreSQL database that several
// instances share. It keeps the connection and brings it back, keeps prepared statements, brings the
// schema up to date, and holds the transactions, advisory locks and notifications; the tables (store.h)
// run their statements through it. Every statement is prepared with bound values, and one set of
// statements serves both dialects where their schemas (in their migrations) agree.
class Database
{
public:
    enum class Dialect
    {
        SQLite,
        PostgreSQL
    };

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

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
    // Statements that failed since the database was made: a request during which this moved was not
    // done as asked, and must not be answered as if it had been.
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

    // Gives this instance an id among those sharing the database. On PostgreSQL a lock held by the
    // instance's connection marks it alive, so that a killed instance is seen gone as soon as its
    // connection is; on SQLite (one instance) the ids registered in this process are, and those of an
    // earlier run are not.
    bool registerInstance(const QString& name, qint64 now, QString* error);
    qint64 instanceId() const { return m_instanceId; }
    bool isInstanceAlive(qint64 id) const;
    // The condition that the instance in the column is alive, with aliveParameter() bound once: the
    // tables of member state use it.
    QString aliveSql(const QString& column) const;
    QVariant aliveParameter() const;

    // Instances tell each other through the database (LISTEN/NOTIFY on PostgreSQL; within the process
    // on SQLite, where there is one instance). The payload arrives in the context object's thread,
    // also at the instance that sent it, and ends with the context.
    bool subscribe(const QString& channel, QObject* context, std::function<void(const QString&)> onPayload);
    bool notify(const QString& channel, const QString& payload);

    // What the tables run their statements with.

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

    // Runs the statement and counts it when it fails; notices a lost connection.
    bool run(QSqlQuery& query) const;
    // The kept statement, or one that failed to prepare, for its error. Its last result stays with it
    // until its next run: a reader calls finish() when done.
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
    // True when the statement ran.
    bool execute(const QString& sql, const QVariantList& values);
    // True when the statement ran and changed exactly one row.
    bool changeOne(const QString& sql, const QVariantList& values);
    // How many rows the statement changed; 0 when it failed.
    int changeAll(const QString& sql, const QVariantList& values);
    // The new row's id, or 0 when the statement failed or inserted nothing.
    qint64 insertOne(const QString& sql, const QVariantList& values);
    // The first value of a read's first row, or an invalid one when it failed or found nothing.
    QVariant firstValue(const QString& sql, const QVariantList& values) const;

    // The time as the tables store it, and back.
    static QString timeText(const QDateTime& time);
    static QString nowText();
    static QDateTime readTime(const QVariant& value);

private:
    bool connect(const QString& location, bool readOnly, QString* error);
    void noteFailure() const;
    bool connectionBroken() const;
    void markLost() const;
    bool retakeInstanceLock(QString* error);
    bool migrate(QString* error);
    // A statement prepared once for this connection and kept, or nothing when it cannot be prepared
    // (in a transaction already failed, say), so that a later use prepares it again.
    QSqlQuery* kept(const QString& sql) const;

    // Node-based, so that a statement in use stays where it is while others are added.
    mutable std::unordered_map<QString, QSqlQuery> m_prepared;
    mutable std::optional<QSqlQuery> m_unprepared;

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
