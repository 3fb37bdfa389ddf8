/*
 * Wraps one named Qt SQL connection, either to a SQLite file or to a PostgreSQL URL, chosen by the
 * location's prefix. open connects and then migrates the schema under a start-up advisory lock;
 * openReader only connects, read-only for SQLite. Statements go through run, which counts failures
 * and, on PostgreSQL, marks the connection lost when libpq reports it broken; while lost, every
 * statement fails at once until reconnect succeeds, and reconnect also takes the instance lock
 * again. An instance registers a random id whose liveness is a two-key advisory lock on
 * PostgreSQL, or an in-process registry per SQLite file. Notifications use pg_notify heard by a
 * separate listener connection, or a process-wide subscriber list whose callbacks are queued to
 * each subscriber's context.
 */
#include "database.h"

#include "metrics.h"
#include "migrations.h"
#include "notifications.h"
#include "postgrestarget.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <libpq-fe.h>

namespace hq::server {

namespace {

// Numbers the Qt connection names, so that several Database objects in one process never share one
// connection.
QAtomicInteger<int> s_databaseCounter;

// The first key of the lock that marks an instance alive; the second is its id.
constexpr int InstanceLockKey = 4821;

// One in-process listener: location and channel choose which notify calls reach it. The guarded
// context turns null when its object is destroyed, which stops deliveries and lets the next
// subscribe drop the entry.
struct Subscriber
{
    QString location;
    QString channel;
    QPointer<QObject> context;
    std::function<void(const QString&)> onPayload;
};

// Subscribers within this process, for a database that only one process uses (SQLite).
QMutex s_registryLock;
// Guarded by s_registryLock, like s_liveInstances below.
QList<Subscriber> s_subscribers;
// Instances registered within this process, per SQLite file.
QMultiHash<QString, qint64> s_liveInstances;

// A failed statement is reported by its text; bound values never reach the log.
bool runLogged(QSqlQuery& query)
{
    // The columns hold text, never NULL: an empty field binds as empty text.
    const qsizetype bound = query.boundValues().size();
    // A null QString would bind as SQL NULL, so each null string value is rebound as empty text;
    // other types are left as they are.
    for (qsizetype i = 0; i < bound; ++i) {
        const QVariant value = query.boundValue(int(i));
        if (value.typeId() == QMetaType::QString && value.toString().isNull()) {
            query.bindValue(int(i), QStringLiteral(""));
        }
    }
    // The timer lives only in the if statement, so it measures exactly the exec call; a failure is
    // counted and logged without its bound values.
    if (ScopeTimer timed(statementLatency()); query.exec()) {
        return true;
    }
    countDatabaseError();
    qWarning().noquote() << "database:" << query.lastError().text() << "in" << query.lastQuery().simplified();
    return false;
}

// Any value of the advisory lock that the starting instances agree on.
constexpr qint64 StartupLockKey = 0x486f6c6c6f77;
// One above the start-up key, so the quota lock and the start-up lock never contend.
constexpr qint64 QuotaLockKey = StartupLockKey + 1;

} // namespace

// fetchAndAddRelaxed returns the old value: the first object is hq_database_0, the next
// hq_database_1.
Database::Database()
    : m_connectionName(QStringLiteral("hq_database_%1").arg(s_databaseCounter.fetchAndAddRelaxed(1)))
{}

// Releases the listener, the kept statements and the instance registration, and removes the Qt
// connection.
Database::~Database()
{
    close();
}

QSqlDatabase Database::database() const
{
    // The false leaves a closed connection closed instead of trying to open it.
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::isPostgresUrl(const QString& location)
{
    // Both URL schemes mean PostgreSQL; any other location is taken as a SQLite file path.
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

// For logs and error texts: a password is removed both from a password query item and from the
// user part of the URL.
QString Database::displayLocation(const QString& location)
{
    if (!isPostgresUrl(location)) {
        return location;
    }
    QUrl url(location);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString(QUrl::RemovePassword);
}

bool Database::open(const QString& location, QString* error)
{
    // Only the writing connection migrates; a failed connect skips the migration.
    return connect(location, false, error) && migrate(error);
}

bool Database::openReader(const QString& location, QString* error)
{
    return connect(location, true, error);
}

bool Database::connect(const QString& location, bool readOnly, QString* error)
{
    // Closing first lets a repeated connect register the same connection name again.
    close();
    m_location = location;
    m_dialect = isPostgresUrl(location) ? Dialect::PostgreSQL : Dialect::SQLite;
    if (m_dialect == Dialect::PostgreSQL) {
        const PostgresTarget target = postgresTarget(location, error);
        if (!target.valid) {
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        if (!db.isValid()) {
            *error = QStringLiteral("the PostgreSQL driver of Qt (QPSQL) is not installed");
            // An invalid driver leaves a registered connection behind, which is removed again.
            QSqlDatabase::removeDatabase(m_connectionName);
            return false;
        }
        db.setHostName(target.host);
        if (target.port > 0) {
            db.setPort(target.port);
        }
        db.setUserName(target.user);
        db.setPassword(target.password);
        db.setDatabaseName(target.database);
        db.setConnectOptions(target.qtOptions());
        // Kept for the separate notification listener that subscribe creates later.
        m_listenParameters = target.libpqParameters();
        if (!db.open()) {
            *error = QStringLiteral("cannot open the database %1: %2")
                         .arg(displayLocation(location), db.lastError().text().trimmed());
            return false;
        }
        // Notices (a table that already exists, a cascade) are no news to the service's log.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
        return true;
    }

    // Checked before the open, since opening creates a missing file.
    const bool fresh = !QFile::exists(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(location);
    // The busy timeout of 5000 ms lets SQLite wait for a locked file instead of failing at once.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        *error = QStringLiteral("cannot open the database %1: %2").arg(location, db.lastError().text());
        return false;
    }
    if (readOnly) {
        return true;
    }
    if (fresh) {
        // A newly created file can be read and written by its owner only.
        QFile::setPermissions(location, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSqlQuery q(db);
    // Two connections turning one file to WAL at once make one fail at once, without the busy wait
    // (SQLite's way out of a deadlock): it tries again within the same time.
    const QDeadlineTimer busyWait(5000);
    // Only native code 5 (busy) is retried, every 10 ms until 5 s have passed; any other error, or
    // the deadline, ends the loop with that attempt's error still in lastError.
    while (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
           q.lastError().nativeErrorCode() == QLatin1String("5") && !busyWait.hasExpired()) {
        QThread::msleep(10);
    }
    // Checks the last attempt of the loop, since a successful exec leaves no error behind.
    if (q.lastError().isValid()) {
        *error = QStringLiteral("cannot prepare the database %1: %2").arg(location, q.lastError().text());
        return false;
    }
    // SQLite enforces foreign keys only on connections that turn them on, so this runs on every
    // writing connection.
    for (const char* pragma : {"PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            *error = QStringLiteral("cannot prepare the database %1: %2").arg(location, q.lastError().text());
            return false;
        }
    }
    return true;
}

// Caches one prepared statement per SQL text for the life of the connection; the pointer stays
// valid until close or reconnect clears the map. A text that fails to prepare is not cached: the
// failed query is parked in m_unprepared, and nullptr is returned.
QSqlQuery* Database::kept(const QString& sql) const
{
    if (const auto it = m_prepared.find(sql); it != m_prepared.end()) {
        return &it->second;
    }
    QSqlQuery q(database());
    // Rows are read once, in order, so the driver need not keep them for scrolling back.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_unprepared = std::move(q);
        return nullptr;
    }
    return &m_prepared.try_emplace(sql, std::move(q)).first->second;
}

// Never gives a null reference: on a failed prepare it hands back the failed query, whose run then
// fails and is logged like any other statement.
QSqlQuery& Database::prepared(const QString& sql) const
{
    QSqlQuery* q = kept(sql);
    return q != nullptr ? *q : *m_unprepared;
}

void Database::close()
{
    m_listener.reset();
    m_lost = false;
    m_prepared.clear();
    m_unprepared.reset();
    if (m_instanceId != 0 && m_dialect == Dialect::SQLite) {
        const QMutexLocker locker(&s_registryLock);
        // Other stores of this process sharing the file stop counting this id alive.
        s_liveInstances.remove(m_location, m_instanceId);
    }
    m_instanceId = 0;
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// While the connection is lost, statements fail without touching it and are only counted, so
// callers wait for reconnect instead of each one hitting a dead socket.
bool Database::run(QSqlQuery& query) const
{
    if (m_lost) {
        ++m_failures;
        return false;
    }
    if (runLogged(query)) {
        return true;
    }
    noteFailure();
    return false;
}

void Database::noteFailure() const
{
    ++m_failures;
    // Only a PostgreSQL connection can be lost; a SQLite failure is just counted.
    if (m_dialect == Dialect::PostgreSQL && connectionBroken()) {
        markLost();
    }
}

// A closed connection counts as broken. A driver handle that is not a libpq connection cannot be
// inspected and counts as fine; otherwise libpq's status decides.
bool Database::connectionBroken() const
{
    const QSqlDatabase db = database();
    if (!db.isOpen()) {
        return true;
    }
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) {
        return false;
    }
    const PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    return connection == nullptr || PQstatus(connection) != CONNECTION_OK;
}

void Database::markLost() const
{
    // Warns and calls the callback once per loss; reconnect clears the flag again.
    if (m_lost) {
        return;
    }
    m_lost = true;
    qWarning().noquote() << "database: lost the connection to" << displayLocation(m_location)
                         << "- requests wait for it while it is tried again";
    if (m_onLost) {
        m_onLost();
    }
}

void Database::setOnLost(std::function<void()> onLost)
{
    // Called both when the statement connection is lost and when the listener connection is lost.
    m_onLost = std::move(onLost);
}

bool Database::isListening() const
{
    // No listener (SQLite, or no subscription yet) counts as listening.
    return !m_listener || m_listener->isConnected();
}

bool Database::check() const
{
    if (m_dialect == Dialect::PostgreSQL && !m_lost) {
        // A cheap round trip, so a connection that dropped silently is noticed through run and
        // noteFailure; finish frees the result so the kept statement can run again.
        QSqlQuery& q = prepared(QStringLiteral("SELECT 1"));
        run(q);
        q.finish();
    }
    return isHealthy();
}

bool Database::reconnect(QString* error)
{
    // SQLite has no connection to lose: clearing the flag is enough.
    if (m_dialect != Dialect::PostgreSQL) {
        m_lost = false;
        return true;
    }
    // Statements prepared on the lost connection do not exist on the new one.
    m_prepared.clear();
    m_unprepared.reset();
    QSqlDatabase db = database();
    db.close();
    // The same named connection is opened again with the parameters stored at connect; on any
    // failure m_lost stays true, so statements keep failing at once.
    if (!db.open()) {
        *error = db.lastError().text().trimmed();
        m_lost = true;
        return false;
    }
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
    // Only a registered instance has a lock to take again; failing that, the connection is closed
    // and still counts as lost.
    if (m_instanceId != 0 && !retakeInstanceLock(error)) {
        db.close();
        m_lost = true;
        return false;
    }
    m_lost = false;
    countDatabaseReconnect();
    return true;
}

// The lock went with the old connection, and other instances may have swept this one's row since.
bool Database::retakeInstanceLock(QString* error)
{
    // Inserts the row again, which does nothing if it still exists, then tries the two-key lock
    // made of InstanceLockKey and the id; a false result means that another session holds it.
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO instances (id, name, started_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"));
    q.addBindValue(m_instanceId);
    q.addBindValue(m_instanceName);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    QSqlQuery lock(database());
    // The two-key form takes two integers; registerInstance keeps ids within 31 bits, so the cast
    // fits.
    lock.prepare(QStringLiteral("SELECT pg_try_advisory_lock(%1, CAST(? AS INTEGER))").arg(InstanceLockKey));
    lock.addBindValue(m_instanceId);
    if (!q.exec() || !lock.exec() || !lock.next()) {
        *error = QStringLiteral("cannot take this instance's lock again: %1")
                     .arg((q.lastError().isValid() ? q.lastError() : lock.lastError()).text());
        return false;
    }
    if (!lock.value(0).toBool()) {
        *error = QStringLiteral("this instance's lock is held by another connection");
        return false;
    }
    return true;
}

// No listener means nothing to reconnect.
bool Database::listenAgain(QString* error)
{
    return !m_listener || m_listener->reconnect(error);
}

int Database::latestSchemaVersion(Dialect dialect)
{
    // The schema version equals the number of migrations of that dialect.
    return migrationCount(dialect);
}

int Database::schemaVersion() const
{
    QSqlQuery q(database());
    // An empty table gives NULL and a failed query gives nothing, so both read as version 0.
    return q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() ? q.value(0).toInt() : 0;
}

bool Database::lockStartup(QString* error)
{
    if (m_dialect != Dialect::PostgreSQL) {
        return true;
    }
    QSqlQuery q(database());
    // Blocks until no other starting instance holds the lock, so migrations on a shared database
    // run one at a time.
    if (!q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(StartupLockKey))) {
        *error = QStringLiteral("cannot take the start-up lock of the database: %1").arg(q.lastError().text());
        return false;
    }
    return true;
}

void Database::unlockStartup()
{
    if (m_dialect == Dialect::PostgreSQL) {
        QSqlQuery q(database());
        q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(StartupLockKey));
    }
}

bool Database::migrate(QString* error)
{
    if (!lockStartup(error)) {
        return false;
    }
    // The lock is released whatever the outcome, since a session lock would otherwise stay with
    // this connection.
    const bool ok = applyMigrations(database(), m_dialect, displayLocation(m_location), error);
    unlockStartup();
    return ok;
}

bool Database::transaction()
{
    // Fails fast while lost, like run.
    if (m_lost) {
        ++m_failures;
        return false;
    }
    if (database().transaction()) {
        return true;
    }
    noteFailure();
    return false;
}

bool Database::commit()
{
    QSqlDatabase db = database();
    if (db.commit()) {
        return true;
    }
    // A commit failing on a connection already lost is not logged again, since markLost warned
    // once.
    if (!m_lost) {
        qWarning().noquote() << "database: commit failed:" << db.lastError().text();
    }
    noteFailure();
    // Rolls back, so the connection is not left inside a failed transaction.
    db.rollback();
    return false;
}

void Database::rollback()
{
    database().rollback();
}

bool Database::lockQuotas()
{
    if (m_dialect != Dialect::PostgreSQL) {
        return true;
    }
    QSqlQuery q(database());
    // A transaction-scoped lock, released at commit or rollback, which serialises quota checks
    // among instances sharing the database; outside a transaction it would end with this
    // statement.
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(QuotaLockKey));
    return run(q);
}

Database::Statement Database::bound(const QString& sql, const QVariantList& values) const
{
    // On PostgreSQL a kept statement is rebound by position and reused; SQLite, or a text that
    // failed to prepare, gets a fresh query whose error surfaces when it runs.
    if (QSqlQuery* q = m_dialect == Dialect::PostgreSQL ? kept(sql) : nullptr) {
        for (int i = 0; i < int(values.size()); ++i) {
            q->bindValue(i, values.at(i));
        }
        return Statement(*q);
    }
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& value : values) {
        q.addBindValue(value);
    }
    return Statement(std::move(q));
}

QVariant Database::returned(QSqlQuery& q) const
{
    if (!run(q) || !q.next()) {
        return {};
    }
    QVariant value = q.value(0);
    // Reads past the remaining rows, so the statement has finished before it is used again.
    while (q.next()) {
    }
    // An error while draining makes the whole result a failure.
    if (q.lastError().isValid()) {
        qWarning().noquote() << "database:" << q.lastError().text() << "in" << q.lastQuery().simplified();
        noteFailure();
        return {};
    }
    return value;
}

bool Database::changeOne(const QString& sql, const QVariantList& values)
{
    Statement q = bound(sql, values);
    // Exactly one row: zero or two changed rows both give false.
    return run(q) && q.numRowsAffected() == 1;
}

qint64 Database::insertOne(const QString& sql, const QVariantList& values)
{
    // The statement ends with RETURNING id: PostgreSQL has no last insert id.
    Statement q = bound(sql, values);
    // A failure gives an invalid QVariant, which converts to 0.
    return returned(q).toLongLong();
}

bool Database::execute(const QString& sql, const QVariantList& values)
{
    Statement q = bound(sql, values);
    return run(q);
}

int Database::changeAll(const QString& sql, const QVariantList& values)
{
    Statement q = bound(sql, values);
    // numRowsAffected gives -1 when the count is unknown; it counts as 0.
    return run(q) ? std::max(q.numRowsAffected(), 0) : 0;
}

QVariant Database::firstValue(const QString& sql, const QVariantList& values) const
{
    Statement q = bound(sql, values);
    return run(q) && q.next() ? q.value(0) : QVariant();
}

QString Database::timeText(const QDateTime& time)
{
    // Times are stored as UTC ISO 8601 text with milliseconds; readTime parses the same form.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString Database::nowText()
{
    return timeText(QDateTime::currentDateTimeUtc());
}

QDateTime Database::readTime(const QVariant& value)
{
    // A NULL column gives an invalid QDateTime.
    if (value.isNull()) {
        return {};
    }
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString Database::meta(const QString& key) const
{
    return firstValue(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key}).toString();
}

bool Database::setMeta(const QString& key, const QString& value)
{
    // Inserts the key, or overwrites its value if it exists already.
    return execute(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value "
                                  "= excluded.value"),
                   {key, value});
}

QString Database::aliveSql(const QString& column) const
{
    // An id is alive if it is this instance's own (the bound parameter) or if a session holds the
    // granted two-key lock with InstanceLockKey and that id in the current database; objsubid 2
    // marks the two-key form.
    if (m_dialect == Dialect::PostgreSQL) {
        return QStringLiteral("(%1 = ? OR EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                              "database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND "
                              "classid = %2 AND objid = CAST(%1 AS oid) AND objsubid = 2))")
            .arg(column)
            .arg(InstanceLockKey);
    }
    // One instance per file, but several stores of one process may share it (the tests' instances).
    return QStringLiteral("(instr(',' || ? || ',', ',' || %1 || ',') > 0)").arg(column);
}

// Must match aliveSql: on PostgreSQL this instance's id, on SQLite all ids registered in this
// process for the same file, joined by commas.
QVariant Database::aliveParameter() const
{
    if (m_dialect == Dialect::PostgreSQL) {
        return m_instanceId;
    }
    const QMutexLocker locker(&s_registryLock);
    QStringList ids;
    for (const qint64 id : s_liveInstances.values(m_location)) {
        ids << QString::number(id);
    }
    return ids.join(QLatin1Char(','));
}

bool Database::registerInstance(const QString& name, qint64 now, QString* error)
{
    // Up to 16 random ids. An id already in the table inserts no row and another is tried; on
    // PostgreSQL an id whose lock cannot be taken is given up too. A failing insert ends the
    // attempts at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Positive and within 31 bits: it is also the second key of a two-key advisory lock.
        const qint64 id = 1 + QRandomGenerator::system()->bounded(0x7ffffffe);
        Statement q = bound(QStringLiteral("INSERT INTO instances (id, name, started_at) VALUES (?, ?, ?) ON CONFLICT "
                                           "DO NOTHING"),
                            {id, name, now});
        if (!run(q)) {
            break;
        }
        if (q.numRowsAffected() != 1) {
            continue;
        }
        if (m_dialect == Dialect::PostgreSQL) {
            Statement lock =
                bound(QStringLiteral("SELECT pg_try_advisory_lock(%1, CAST(? AS INTEGER))").arg(InstanceLockKey), {id});
            if (!run(lock) || !lock.next() || !lock.value(0).toBool()) {
                continue;
            }
        }
        m_instanceId = id;
        m_instanceName = name;
        if (m_dialect == Dialect::SQLite) {
            const QMutexLocker locker(&s_registryLock);
            s_liveInstances.insert(m_location, id);
        }
        return true;
    }
    *error = QStringLiteral("cannot register this instance in the database %1").arg(displayLocation(m_location));
    return false;
}

bool Database::isInstanceAlive(qint64 id) const
{
    // The id becomes a one-row derived table, so that the alive condition can be applied to it;
    // any row returned means alive.
    return firstValue(QStringLiteral("SELECT 1 FROM (SELECT CAST(? AS BIGINT) AS id) x WHERE %1")
                          .arg(aliveSql(QStringLiteral("x.id"))),
                      {id, aliveParameter()})
        .isValid();
}

bool Database::subscribe(const QString& channel, QObject* context, std::function<void(const QString&)> onPayload)
{
    if (m_dialect != Dialect::PostgreSQL) {
        const QMutexLocker locker(&s_registryLock);
        // Entries whose context is gone are pruned here, before the new one is added.
        s_subscribers.removeIf([](const Subscriber& s) { return !s.context; });
        s_subscribers.append(Subscriber{m_location, channel, context, std::move(onPayload)});
        return true;
    }
    // A connection of its own, which runs no statements: notifications that arrive while a statement
    // runs would wait in the driver until the socket next woke it.
    if (!m_listener) {
        // Created on the first subscription with the stored libpq parameters; later subscriptions
        // share it.
        m_listener = std::make_unique<NotificationListener>(m_listenParameters);
        QObject::connect(m_listener.get(), &NotificationListener::lost, m_listener.get(), [this] {
            qWarning().noquote() << "database: lost the connection that hears the other instances; no login is "
                                    "taken until it listens again";
            if (m_onLost) {
                m_onLost();
            }
        });
    }
    // The listener reports every channel, so each subscription filters its own; the connection
    // ends when the context is destroyed.
    QObject::connect(m_listener.get(), &NotificationListener::notified, context,
                     [channel, onPayload = std::move(onPayload)](const QString& name, const QString& payload) {
                         if (name == channel) {
                             onPayload(payload);
                         }
                     });
    QString error;
    if (!m_listener->listen(channel, &error)) {
        qWarning().noquote() << "database: cannot listen on" << channel << error;
        return false;
    }
    return true;
}

bool Database::notify(const QString& channel, const QString& payload)
{
    // On PostgreSQL every listening session of the database hears pg_notify.
    if (m_dialect == Dialect::PostgreSQL) {
        Statement q = bound(QStringLiteral("SELECT pg_notify(?, ?)"), {channel, payload});
        return run(q);
    }
    const QMutexLocker locker(&s_registryLock);
    for (const Subscriber& s : std::as_const(s_subscribers)) {
        // Only subscribers of the same file and channel are reached; each callback is queued to
        // its context, so it never runs inside notify while the registry lock is held.
        if (s.context && s.channel == channel && s.location == m_location) {
            QMetaObject::invokeMethod(
                s.context, [onPayload = s.onPayload, payload] { onPayload(payload); }, Qt::QueuedConnection);
        }
    }
    return true;
}

} // namespace hq::server
