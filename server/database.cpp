#include "database.h"

#include "metrics.h"
#include "notifications.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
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

QAtomicInteger<int> s_storeCounter;

// The first key of the lock that marks an instance alive; the second is its id.
constexpr int InstanceLockKey = 4821;

struct Subscriber
{
    QString location;
    QString channel;
    QPointer<QObject> context;
    std::function<void(const QString&)> onPayload;
};

// Subscribers within this process, for a database that only one process uses (SQLite).
QMutex s_registryLock;
QList<Subscriber> s_subscribers;
// Instances registered within this process, per SQLite file.
QMultiHash<QString, qint64> s_liveInstances;

// A failed statement is reported by its text; bound values never reach the log.
bool execute(QSqlQuery& query)
{
    // The columns hold text, never NULL: an empty field binds as empty text.
    const qsizetype bound = query.boundValues().size();
    for (qsizetype i = 0; i < bound; ++i) {
        const QVariant value = query.boundValue(int(i));
        if (value.typeId() == QMetaType::QString && value.toString().isNull()) {
            query.bindValue(int(i), QStringLiteral(""));
        }
    }
    if (ScopeTimer timed(statementLatency()); query.exec()) {
        return true;
    }
    countDatabaseError();
    qWarning().noquote() << "database:" << query.lastError().text() << "in" << query.lastQuery().simplified();
    return false;
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QDateTime readTime(const QVariant& value)
{
    if (value.isNull()) {
        return {};
    }
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

const char* const ListingColumns =
    "id, member_id, country, prov_state, city_town, category, sub_category, title, description, price_method, price, "
    "each_price, memo, spec1, spec2, spec3, spec4, spec5, disp_name, allow_email, disp_phone, published, created_at, "
    "published_at";

// Any value of the advisory lock that the starting instances agree on.
constexpr qint64 StartupLockKey = 0x486f6c6c6f77;
constexpr qint64 QuotaLockKey = StartupLockKey + 1;

// The migrations of a dialect, in order: files named NNN-what.sql.
QStringList migrationFiles(Store::Dialect dialect)
{
    const QString folder = dialect == Store::Dialect::PostgreSQL ? QStringLiteral(":/server/migrations/postgresql")
                                                                 : QStringLiteral(":/server/migrations/sqlite");
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        out << folder + QLatin1Char('/') + name;
    }
    return out;
}

// The statements of a migration file: each ends with a semicolon at the end of a line; lines that
// start with -- are comments.
QStringList migrationStatements(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList out;
    QString current;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--"))) {
            continue;
        }
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            out << current.trimmed().chopped(1);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty()) {
        out << current.trimmed();
    }
    return out;
}

struct PostgresTarget
{
    bool valid = false;
    QString host, user, password, database;
    QList<std::pair<QString, QString>> options;
    int port = 0;

    // Qt's driver takes the options as key=value;key=value.
    QString qtOptions() const
    {
        QStringList out;
        for (const auto& [k, v] : options) {
            out << k + QLatin1Char('=') + v;
        }
        return out.join(QLatin1Char(';'));
    }
    QList<std::pair<QByteArray, QByteArray>> libpqParameters() const
    {
        QList<std::pair<QByteArray, QByteArray>> out;
        const auto add = [&](const char* key, const QString& value) {
            if (!value.isEmpty()) {
                out.append({QByteArray(key), value.toUtf8()});
            }
        };
        add("host", host);
        add("port", port > 0 ? QString::number(port) : QString());
        add("user", user);
        add("password", password);
        add("dbname", database);
        for (const auto& [k, v] : options) {
            add(k.toUtf8().constData(), v);
        }
        return out;
    }
};

// A connection attempt to a database that is away gives up after this many seconds, unless the URL
// says otherwise: reconnection is tried while requests wait.
constexpr int ConnectTimeoutSeconds = 3;

// Reads postgresql://user:password@host:port/database?key=value&...; host=/folder in the options names
// a socket folder. Further options go to libpq as they are, so they are held to plain words.
PostgresTarget postgresTarget(const QString& location, QString* error)
{
    PostgresTarget t;
    const QUrl url(location, QUrl::StrictMode);
    const auto bad = [&](const QString& why) {
        *error = QStringLiteral("the database URL %1 is not usable: %2").arg(Store::displayLocation(location), why);
        return PostgresTarget{};
    };
    if (!url.isValid()) {
        return bad(url.errorString());
    }
    t.host = url.host();
    t.port = url.port(0);
    t.user = url.userName(QUrl::FullyDecoded);
    t.password = url.password(QUrl::FullyDecoded);
    t.database = url.path(QUrl::FullyDecoded).mid(1);
    if (t.database.isEmpty() || t.database.contains(QLatin1Char('/'))) {
        return bad(QStringLiteral("it names no database (postgresql://user@host/database)"));
    }
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.:@/-]+$"));
    static const QRegularExpression key(QStringLiteral("^[a-z_]+$"));
    bool timeoutGiven = false;
    for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (k == QLatin1String("host")) {
            t.host = v;
        } else if (key.match(k).hasMatch() && word.match(v).hasMatch() && k != QLatin1String("password")) {
            t.options.append({k, v});
            timeoutGiven = timeoutGiven || k == QLatin1String("connect_timeout");
        } else {
            return bad(QStringLiteral("the option %1 is not allowed there").arg(k));
        }
    }
    if (!timeoutGiven) {
        t.options.append({QStringLiteral("connect_timeout"), QString::number(ConnectTimeoutSeconds)});
    }
    t.valid = true;
    return t;
}

Listing readListing(const QSqlQuery& q)
{
    Listing l;
    l.id = q.value(0).toLongLong();
    l.memberId = q.value(1).toLongLong();
    l.country = q.value(2).toString();
    l.provState = q.value(3).toString();
    l.cityTown = q.value(4).toString();
    l.category = q.value(5).toString();
    l.subCategory = q.value(6).toString();
    l.title = q.value(7).toString();
    l.description = q.value(8).toString();
    l.priceMethod = q.value(9).toString();
    l.price = q.value(10).toString();
    l.each = q.value(11).toString();
    l.memo = q.value(12).toString();
    for (int i = 0; i < 5; ++i) {
        l.specifics[size_t(i)] = q.value(13 + i).toString();
    }
    l.dispName = q.value(18).toBool();
    l.allowEmail = q.value(19).toBool();
    l.dispPhone = q.value(20).toBool();
    l.published = q.value(21).toBool();
    l.createdAt = readTime(q.value(22));
    l.publishedAt = readTime(q.value(23));
    return l;
}

const char* const MemberColumns =
    "id, username, password, first_name, last_name, country, prov_state, city_town, email, phone, located_in, "
    "stored, verified, logged_in, verify_code, suspended";

Member readMember(const QSqlQuery& q)
{
    Member m;
    m.id = q.value(0).toLongLong();
    m.profile.username = q.value(1).toString();
    m.sealedPassword = q.value(2).toByteArray();
    m.profile.firstName = q.value(3).toString();
    m.profile.lastName = q.value(4).toString();
    m.profile.country = q.value(5).toString();
    m.profile.provState = q.value(6).toString();
    m.profile.cityTown = q.value(7).toString();
    m.profile.email = q.value(8).toString();
    m.profile.phone = q.value(9).toString();
    m.profile.locatedIn = q.value(10).toString();
    m.stored = q.value(11).toBool();
    m.verified = q.value(12).toBool();
    m.everLoggedIn = q.value(13).toBool();
    m.verifyCode = q.value(14).toString();
    m.suspended = q.value(15).toInt() != 0;
    return m;
}

} // namespace

Store::Store()
    : m_connectionName(QStringLiteral("hq_store_%1").arg(s_storeCounter.fetchAndAddRelaxed(1)))
{}

Store::~Store()
{
    close();
}

QSqlDatabase Store::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool Store::isPostgresUrl(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

QString Store::displayLocation(const QString& location)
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

bool Store::open(const QString& location, QString* error)
{
    return connect(location, false, error) && migrate(error);
}

bool Store::openReader(const QString& location, QString* error)
{
    return connect(location, true, error);
}

bool Store::connect(const QString& location, bool readOnly, QString* error)
{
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

    const bool fresh = !QFile::exists(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(location);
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
        QFile::setPermissions(location, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSqlQuery q(db);
    // Two connections turning one file to WAL at once make one fail at once, without the busy wait
    // (SQLite's way out of a deadlock): it tries again within the same time.
    const QDeadlineTimer busyWait(5000);
    while (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
           q.lastError().nativeErrorCode() == QLatin1String("5") && !busyWait.hasExpired()) {
        QThread::msleep(10);
    }
    if (q.lastError().isValid()) {
        *error = QStringLiteral("cannot prepare the database %1: %2").arg(location, q.lastError().text());
        return false;
    }
    for (const char* pragma : {"PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            *error = QStringLiteral("cannot prepare the database %1: %2").arg(location, q.lastError().text());
            return false;
        }
    }
    return true;
}

QSqlQuery* Store::kept(const QString& sql) const
{
    if (const auto it = m_prepared.find(sql); it != m_prepared.end()) {
        return &it->second;
    }
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_unprepared = std::move(q);
        return nullptr;
    }
    return &m_prepared.try_emplace(sql, std::move(q)).first->second;
}

QSqlQuery& Store::prepared(const QString& sql) const
{
    QSqlQuery* q = kept(sql);
    return q != nullptr ? *q : *m_unprepared;
}

void Store::close()
{
    m_listener.reset();
    m_lost = false;
    m_prepared.clear();
    m_unprepared.reset();
    if (m_instanceId != 0 && m_dialect == Dialect::SQLite) {
        const QMutexLocker locker(&s_registryLock);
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

bool Store::run(QSqlQuery& query) const
{
    if (m_lost) {
        ++m_failures;
        return false;
    }
    if (execute(query)) {
        return true;
    }
    noteFailure();
    return false;
}

void Store::noteFailure() const
{
    ++m_failures;
    if (m_dialect == Dialect::PostgreSQL && connectionBroken()) {
        markLost();
    }
}

bool Store::connectionBroken() const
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

void Store::markLost() const
{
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

void Store::setOnLost(std::function<void()> onLost)
{
    m_onLost = std::move(onLost);
}

bool Store::isListening() const
{
    return !m_listener || m_listener->isConnected();
}

bool Store::check() const
{
    if (m_dialect == Dialect::PostgreSQL && !m_lost) {
        QSqlQuery& q = prepared(QStringLiteral("SELECT 1"));
        run(q);
        q.finish();
    }
    return isHealthy();
}

bool Store::reconnect(QString* error)
{
    if (m_dialect != Dialect::PostgreSQL) {
        m_lost = false;
        return true;
    }
    // Statements prepared on the lost connection do not exist on the new one.
    m_prepared.clear();
    m_unprepared.reset();
    QSqlDatabase db = database();
    db.close();
    if (!db.open()) {
        *error = db.lastError().text().trimmed();
        m_lost = true;
        return false;
    }
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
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
bool Store::retakeInstanceLock(QString* error)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO instances (id, name, started_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"));
    q.addBindValue(m_instanceId);
    q.addBindValue(m_instanceName);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    QSqlQuery lock(database());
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

bool Store::listenAgain(QString* error)
{
    return !m_listener || m_listener->reconnect(error);
}

int Store::latestSchemaVersion(Dialect dialect)
{
    return int(migrationFiles(dialect).size());
}

int Store::schemaVersion() const
{
    QSqlQuery q(database());
    return q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() ? q.value(0).toInt() : 0;
}

bool Store::lockStartup(QString* error)
{
    if (m_dialect != Dialect::PostgreSQL) {
        return true;
    }
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(StartupLockKey))) {
        *error = QStringLiteral("cannot take the start-up lock of the database: %1").arg(q.lastError().text());
        return false;
    }
    return true;
}

void Store::unlockStartup()
{
    if (m_dialect == Dialect::PostgreSQL) {
        QSqlQuery q(database());
        q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(StartupLockKey));
    }
}

bool Store::migrate(QString* error)
{
    if (!lockStartup(error)) {
        return false;
    }
    const bool ok = applyMigrations(error);
    unlockStartup();
    return ok;
}

// Each migration runs in its own transaction with the version it brings. On SQLite the write lock is
// taken up front (BEGIN IMMEDIATE), so that a second writer waits rather than reading a stale version.
bool Store::applyMigrations(QString* error)
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    const auto fail = [&](const QString& what) {
        *error = QStringLiteral("cannot bring the database up to date (%1): %2").arg(what, q.lastError().text());
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL PRIMARY KEY, "
                               "applied_at TEXT NOT NULL)"))) {
        return fail(QStringLiteral("version table"));
    }
    const QStringList files = migrationFiles(m_dialect);
    const QString begin = m_dialect == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    for (;;) {
        if (!q.exec(begin)) {
            return fail(QStringLiteral("begin"));
        }
        if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next()) {
            return fail(QStringLiteral("version"));
        }
        const int current = q.value(0).toInt();
        q.finish();
        if (current > files.size()) {
            q.exec(QStringLiteral("ROLLBACK"));
            *error = QStringLiteral("the database %1 has schema version %2, newer than this program knows (%3)")
                         .arg(displayLocation(m_location))
                         .arg(current)
                         .arg(files.size());
            return false;
        }
        if (current == files.size()) {
            return q.exec(QStringLiteral("COMMIT")) || fail(QStringLiteral("commit"));
        }
        const int version = current + 1;
        for (const QString& statement : migrationStatements(files.at(version - 1))) {
            if (!q.exec(statement)) {
                return fail(QStringLiteral("migration %1").arg(version));
            }
        }
        QSqlQuery record(db);
        record.prepare(QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)"));
        record.addBindValue(version);
        record.addBindValue(now());
        if (!record.exec() || !q.exec(QStringLiteral("COMMIT"))) {
            return fail(QStringLiteral("migration %1").arg(version));
        }
    }
}

bool Store::transaction()
{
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

bool Store::commit()
{
    QSqlDatabase db = database();
    if (db.commit()) {
        return true;
    }
    if (!m_lost) {
        qWarning().noquote() << "database: commit failed:" << db.lastError().text();
    }
    noteFailure();
    db.rollback();
    return false;
}

void Store::rollback()
{
    database().rollback();
}

bool Store::lockQuotas()
{
    if (m_dialect != Dialect::PostgreSQL) {
        return true;
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(QuotaLockKey));
    return run(q);
}

Store::Statement Store::bound(const QString& sql, const QVariantList& values) const
{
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

QVariant Store::returned(QSqlQuery& q) const
{
    if (!run(q) || !q.next()) {
        return {};
    }
    QVariant value = q.value(0);
    while (q.next()) {
    }
    if (q.lastError().isValid()) {
        qWarning().noquote() << "database:" << q.lastError().text() << "in" << q.lastQuery().simplified();
        noteFailure();
        return {};
    }
    return value;
}

bool Store::changeOne(const QString& sql, const QVariantList& values)
{
    Statement q = bound(sql, values);
    return run(q) && q.numRowsAffected() == 1;
}

qint64 Store::insertOne(const QString& sql, const QVariantList& values)
{
    // The statement ends with RETURNING id: PostgreSQL has no last insert id.
    Statement q = bound(sql, values);
    return returned(q).toLongLong();
}

QString Store::meta(const QString& key) const
{
    Statement q = bound(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    return run(q) && q.next() ? q.value(0).toString() : QString();
}

bool Store::setMeta(const QString& key, const QString& value)
{
    Statement q = bound(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET "
                                       "value = excluded.value"),
                        {key, value});
    return run(q);
}

qint64 Store::addCountry(const QString& code, const QString& name)
{
    return insertOne(QStringLiteral("INSERT INTO countries (code, name) VALUES (?, ?) ON CONFLICT DO NOTHING "
                                    "RETURNING id"),
                     {code, name});
}

qint64 Store::addProvince(qint64 countryId, const QString& code, const QString& name)
{
    return insertOne(QStringLiteral("INSERT INTO provinces (country_id, code, name) VALUES (?, ?, ?) ON "
                                    "CONFLICT DO NOTHING RETURNING id"),
                     {countryId, code, name});
}

bool Store::addCity(qint64 provinceId, const QString& name)
{
    Statement q = bound(QStringLiteral("INSERT INTO cities (province_id, name) VALUES (?, ?) ON CONFLICT DO NOTHING"),
                        {provinceId, name});
    return run(q);
}

qint64 Store::addCategory(const QString& name)
{
    Statement q = bound(QStringLiteral("INSERT INTO categories (name) VALUES (?) ON CONFLICT (name) DO UPDATE SET name "
                                       "= excluded.name RETURNING id"),
                        {name});
    return returned(q).toLongLong();
}

bool Store::addSubCategory(qint64 categoryId, const QString& name, const Specifics& specifics)
{
    QVariantList values{categoryId, name};
    for (const QString& s : specifics) {
        values << s;
    }
    Statement q = bound(QStringLiteral("INSERT INTO subcategories (category_id, name, spec1, spec2, spec3, spec4, "
                                       "spec5) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (category_id, name) DO UPDATE "
                                       "SET spec1 = excluded.spec1, spec2 = excluded.spec2, spec3 = excluded.spec3, "
                                       "spec4 = excluded.spec4, spec5 = excluded.spec5"),
                        values);
    return run(q);
}

qint64 Store::provinceIdByCode(const QString& code) const
{
    Statement q = bound(QStringLiteral("SELECT id FROM provinces WHERE code = ?"), {code});
    return run(q) && q.next() ? q.value(0).toLongLong() : 0;
}

std::optional<Member> Store::memberByName(const QString& username) const
{
    Statement q = bound(QStringLiteral("SELECT %1 FROM members WHERE username = ?").arg(QLatin1String(MemberColumns)),
                        {username});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return readMember(q);
}

std::optional<Member> Store::memberById(qint64 id) const
{
    Statement q = bound(QStringLiteral("SELECT %1 FROM members WHERE id = ?").arg(QLatin1String(MemberColumns)), {id});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return readMember(q);
}

qint64 Store::reserveName(const QString& username)
{
    return insertOne(QStringLiteral("INSERT INTO members (username, created_at) VALUES (?, ?) ON CONFLICT DO "
                                    "NOTHING RETURNING id"),
                     {username, now()});
}

bool Store::deleteMember(qint64 id)
{
    return changeOne(QStringLiteral("DELETE FROM members WHERE id = ?"), {id});
}

bool Store::storeProfile(qint64 id, const MemberProfile& p, const QByteArray& sealedPassword)
{
    return changeOne(QStringLiteral("UPDATE members SET password = ?, first_name = ?, last_name = ?, country = ?, "
                                    "prov_state = ?, city_town = ?, email = ?, phone = ?, located_in = ?, stored = 1 "
                                    "WHERE id = ?"),
                     {sealedPassword, p.firstName, p.lastName, p.country, p.provState, p.cityTown, p.email, p.phone,
                      p.locatedIn, id});
}

bool Store::setVerifyCode(qint64 id, const QString& code)
{
    return changeOne(QStringLiteral("UPDATE members SET verify_code = ? WHERE id = ?"), {code, id});
}

bool Store::markVerified(qint64 id)
{
    return changeOne(QStringLiteral("UPDATE members SET verified = 1, verify_code = '' WHERE id = ?"), {id});
}

bool Store::markLoggedIn(qint64 id)
{
    return changeOne(QStringLiteral("UPDATE members SET logged_in = 1, last_login_at = ? WHERE id = ?"), {now(), id});
}

int Store::deleteUnverifiedBefore(const QDateTime& time)
{
    Statement q = bound(QStringLiteral("DELETE FROM members WHERE verified = 0 AND created_at < ?"),
                        {time.toUTC().toString(Qt::ISODateWithMs)});
    return run(q) ? q.numRowsAffected() : 0;
}

int Store::trimUnverified(int keep)
{
    Statement count = bound(QStringLiteral("SELECT COUNT(*) FROM members WHERE verified = 0"), {});
    if (!run(count) || !count.next()) {
        return 0;
    }
    const qint64 over = count.value(0).toLongLong() - std::max(keep, 0);
    if (over <= 0) {
        return 0;
    }
    Statement q = bound(QStringLiteral("DELETE FROM members WHERE id IN (SELECT id FROM members WHERE verified = 0 "
                                       "ORDER BY id LIMIT ?)"),
                        {over});
    return run(q) ? q.numRowsAffected() : 0;
}

int Store::deleteUnpublishedBefore(const QDateTime& time)
{
    // Their photos go with them (the photos reference their listing, deleted in cascade).
    Statement q = bound(QStringLiteral("DELETE FROM listings WHERE published = 0 AND created_at < ?"),
                        {time.toUTC().toString(Qt::ISODateWithMs)});
    return run(q) ? q.numRowsAffected() : 0;
}

int Store::photoCountOf(qint64 memberId) const
{
    Statement q = bound(QStringLiteral("SELECT COUNT(*) FROM photos JOIN listings ON listings.id = photos.listing_id "
                                       "WHERE listings.member_id = ?"),
                        {memberId});
    return run(q) && q.next() ? q.value(0).toInt() : 0;
}

bool Store::hasStoredPasswords() const
{
    Statement q = bound(QStringLiteral("SELECT 1 FROM members WHERE password IS NOT NULL LIMIT 1"), {});
    return run(q) && q.next();
}

qint64 Store::createListing(qint64 memberId, const QString& category, const QString& subCategory,
                            const QString& country, const QString& provState, const QString& cityTown)
{
    Statement q = bound(QStringLiteral("INSERT INTO listings (member_id, category, sub_category, country, prov_state, "
                                       "city_town, price_method, created_at) VALUES (?, ?, ?, ?, ?, ?, 'Price', ?) "
                                       "RETURNING id"),
                        {memberId, category, subCategory, country, provState, cityTown, now()});
    return returned(q).toLongLong();
}

std::optional<Listing> Store::listing(qint64 id) const
{
    static const QString Sql =
        QStringLiteral("SELECT %1 FROM listings WHERE id = ?").arg(QLatin1String(ListingColumns));
    QSqlQuery& q = prepared(Sql);
    q.bindValue(0, id);
    std::optional<Listing> out;
    if (run(q) && q.next()) {
        out = readListing(q);
    }
    q.finish();
    return out;
}

std::optional<Listing> Store::listRow(qint64 id) const
{
    static const QString Sql = QStringLiteral("SELECT member_id, title, category, price_method, price, each_price, "
                                              "published, published_at FROM listings WHERE id = ?");
    QSqlQuery& q = prepared(Sql);
    q.bindValue(0, id);
    std::optional<Listing> out;
    if (run(q) && q.next()) {
        Listing l;
        l.id = id;
        l.memberId = q.value(0).toLongLong();
        l.title = q.value(1).toString();
        l.category = q.value(2).toString();
        l.priceMethod = q.value(3).toString();
        l.price = q.value(4).toString();
        l.each = q.value(5).toString();
        l.published = q.value(6).toBool();
        l.publishedAt = readTime(q.value(7));
        out = std::move(l);
    }
    q.finish();
    return out;
}

int Store::listingCount(qint64 memberId) const
{
    Statement q = bound(QStringLiteral("SELECT COUNT(*) FROM listings WHERE member_id = ?"), {memberId});
    return run(q) && q.next() ? q.value(0).toInt() : 0;
}

bool Store::updateDetails(const Listing& l)
{
    return changeOne(QStringLiteral("UPDATE listings SET title = ?, description = ?, price_method = ?, price = ?, "
                                    "each_price = ?, memo = ?, disp_name = ?, disp_phone = ?, allow_email = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     {l.title, l.description, l.priceMethod, l.price, l.each, l.memo, int(l.dispName), int(l.dispPhone),
                      int(l.allowEmail), now(), l.id});
}

bool Store::updateSpecifics(qint64 id, const Specifics& s)
{
    QVariantList values;
    for (const QString& v : s) {
        values << v;
    }
    values << now() << id;
    return changeOne(QStringLiteral("UPDATE listings SET spec1 = ?, spec2 = ?, spec3 = ?, spec4 = ?, spec5 = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     values);
}

bool Store::updateListing(const Listing& l)
{
    QVariantList values{l.category, l.subCategory, l.title, l.description, l.priceMethod, l.price, l.each, l.memo};
    for (const QString& v : l.specifics) {
        values << v;
    }
    values << int(l.dispName) << int(l.allowEmail) << int(l.dispPhone) << now() << l.id;
    return changeOne(QStringLiteral("UPDATE listings SET category = ?, sub_category = ?, title = ?, description = ?, "
                                    "price_method = ?, price = ?, each_price = ?, memo = ?, spec1 = ?, spec2 = ?, "
                                    "spec3 = ?, spec4 = ?, spec5 = ?, disp_name = ?, allow_email = ?, disp_phone = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     values);
}

bool Store::publish(qint64 id)
{
    return changeOne(QStringLiteral("UPDATE listings SET published = 1, published_at = COALESCE(published_at, ?) "
                                    "WHERE id = ?"),
                     {now(), id});
}

bool Store::deleteListing(qint64 id)
{
    return changeOne(QStringLiteral("DELETE FROM listings WHERE id = ?"), {id});
}

QList<Listing> Store::listingsOf(qint64 memberId) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM listings WHERE member_id = ? ORDER BY id DESC")
                  .arg(QLatin1String(ListingColumns)));
    q.addBindValue(memberId);
    QList<Listing> out;
    if (run(q)) {
        while (q.next()) {
            out << readListing(q);
        }
    }
    return out;
}

QList<Listing> Store::listRowsOf(qint64 memberId, const QString& search) const
{
    static const QString Sql =
        QStringLiteral("SELECT id, title, description, category, sub_category, price_method, price, each_price, "
                       "published, published_at FROM listings WHERE member_id = ? ORDER BY id DESC");
    QSqlQuery& q = prepared(Sql);
    q.bindValue(0, memberId);
    QList<Listing> out;
    if (run(q)) {
        while (q.next()) {
            const bool match = search.isEmpty() || q.value(1).toString().contains(search, Qt::CaseInsensitive) ||
                               q.value(2).toString().contains(search, Qt::CaseInsensitive) ||
                               q.value(3).toString().contains(search, Qt::CaseInsensitive) ||
                               q.value(4).toString().contains(search, Qt::CaseInsensitive);
            if (!match) {
                continue;
            }
            Listing l;
            l.id = q.value(0).toLongLong();
            l.memberId = memberId;
            l.title = q.value(1).toString();
            l.category = q.value(3).toString();
            l.priceMethod = q.value(5).toString();
            l.price = q.value(6).toString();
            l.each = q.value(7).toString();
            l.published = q.value(8).toBool();
            l.publishedAt = readTime(q.value(9));
            out << std::move(l);
        }
    }
    q.finish();
    return out;
}

bool Store::setPhoto(qint64 listingId, int slot, const Photo& photo)
{
    Statement q = bound(QStringLiteral("INSERT INTO photos (listing_id, slot, mime, image) VALUES (?, ?, ?, ?) ON "
                                       "CONFLICT (listing_id, slot) DO UPDATE SET mime = excluded.mime, image = "
                                       "excluded.image"),
                        {listingId, slot, QString::fromLatin1(photo.mimeType), photo.bytes});
    return run(q);
}

bool Store::clearPhoto(qint64 listingId, int slot)
{
    Statement q = bound(QStringLiteral("DELETE FROM photos WHERE listing_id = ? AND slot = ?"), {listingId, slot});
    return run(q);
}

std::optional<Photo> Store::photo(qint64 listingId, int slot) const
{
    Statement q =
        bound(QStringLiteral("SELECT mime, image FROM photos WHERE listing_id = ? AND slot = ?"), {listingId, slot});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return Photo{q.value(1).toByteArray(), q.value(0).toString().toLatin1()};
}

QList<int> Store::photoSlots(qint64 listingId) const
{
    Statement q = bound(QStringLiteral("SELECT slot FROM photos WHERE listing_id = ? ORDER BY slot"), {listingId});
    QList<int> out;
    if (run(q)) {
        while (q.next()) {
            out << q.value(0).toInt();
        }
    }
    return out;
}

QString Store::aliveSql(const QString& column) const
{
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

QVariant Store::aliveParameter() const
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

bool Store::registerInstance(const QString& name, qint64 now, QString* error)
{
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

bool Store::isInstanceAlive(qint64 id) const
{
    Statement q = bound(QStringLiteral("SELECT 1 FROM (SELECT CAST(? AS BIGINT) AS id) x WHERE %1")
                            .arg(aliveSql(QStringLiteral("x.id"))),
                        {id, aliveParameter()});
    return run(q) && q.next();
}

bool Store::setOnline(qint64 memberId, const QString& peer, qint64 now)
{
    Statement q = bound(QStringLiteral("INSERT INTO presence (member_id, instance_id, peer, online, expires_at) VALUES "
                                       "(?, ?, ?, 1, ?) ON CONFLICT (member_id) DO UPDATE SET instance_id = "
                                       "excluded.instance_id, peer = excluded.peer, online = 1, expires_at = "
                                       "excluded.expires_at"),
                        {memberId, m_instanceId, peer, now});
    return run(q);
}

bool Store::setDeparted(qint64 memberId, qint64 until)
{
    return changeOne(QStringLiteral("UPDATE presence SET online = 0, expires_at = ? WHERE member_id = ? AND "
                                    "instance_id = ? AND online = 1"),
                     {until, memberId, m_instanceId});
}

bool Store::clearOnline(qint64 memberId)
{
    return changeOne(QStringLiteral("DELETE FROM presence WHERE member_id = ? AND instance_id = ?"),
                     {memberId, m_instanceId});
}

std::optional<Presence> Store::presence(qint64 memberId, qint64 now) const
{
    Statement q = bound(QStringLiteral("SELECT instance_id, peer, online, expires_at, CASE WHEN %1 THEN 1 ELSE 0 END "
                                       "FROM presence WHERE member_id = ? AND (online = 1 OR expires_at > ?)")
                            .arg(aliveSql(QStringLiteral("instance_id"))),
                        {aliveParameter(), memberId, now});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return Presence{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toBool(), q.value(4).toBool(),
                    q.value(3).toLongLong()};
}

bool Store::takeUpSession(qint64 memberId, const QString& peer, qint64 now)
{
    return changeOne(QStringLiteral("UPDATE presence SET instance_id = ?, online = 1, expires_at = ? WHERE member_id = "
                                    "? AND peer = ? AND ((online = 0 AND expires_at > ?) OR (online = 1 AND NOT %1))")
                         .arg(aliveSql(QStringLiteral("instance_id"))),
                     {m_instanceId, now, memberId, peer, now, aliveParameter()});
}

bool Store::reclaimPresence(qint64 memberId, const QString& peer, qint64 now)
{
    if (changeOne(QStringLiteral("UPDATE presence SET online = 1, expires_at = ? WHERE member_id = ? AND instance_id = "
                                 "? AND (online = 1 OR expires_at > ?)"),
                  {now, memberId, m_instanceId, now})) {
        return true;
    }
    // Swept while this instance was away, and nobody took it up since.
    return changeOne(
        QStringLiteral("INSERT INTO presence (member_id, instance_id, peer, online, expires_at) VALUES (?, "
                       "?, ?, 1, ?) ON CONFLICT (member_id) DO NOTHING"),
        {memberId, m_instanceId, peer, now});
}

QList<qint64> Store::onlineHere() const
{
    Statement q =
        bound(QStringLiteral("SELECT member_id FROM presence WHERE instance_id = ? AND online = 1"), {m_instanceId});
    QList<qint64> out;
    if (run(q)) {
        while (q.next()) {
            out << q.value(0).toLongLong();
        }
    }
    return out;
}

bool Store::holdReservation(qint64 memberId, const QString& peer, qint64 now)
{
    Statement q = bound(QStringLiteral("INSERT INTO name_reservations (member_id, instance_id, peer, held, expires_at) "
                                       "VALUES (?, ?, ?, 1, ?) ON CONFLICT (member_id) DO UPDATE SET instance_id = "
                                       "excluded.instance_id, peer = excluded.peer, held = 1, expires_at = "
                                       "excluded.expires_at"),
                        {memberId, m_instanceId, peer, now});
    return run(q);
}

bool Store::leaveReservation(qint64 memberId, qint64 until)
{
    return changeOne(QStringLiteral("UPDATE name_reservations SET held = 0, expires_at = ? WHERE member_id = ? AND "
                                    "instance_id = ? AND held = 1"),
                     {until, memberId, m_instanceId});
}

bool Store::takeUpReservation(qint64 memberId, const QString& peer, qint64 now)
{
    return changeOne(QStringLiteral("UPDATE name_reservations SET instance_id = ?, held = 1, expires_at = ? WHERE "
                                    "member_id = ? AND peer = ? AND ((held = 0 AND expires_at > ?) OR (held = 1 AND "
                                    "NOT %1))")
                         .arg(aliveSql(QStringLiteral("instance_id"))),
                     {m_instanceId, now, memberId, peer, now, aliveParameter()});
}

bool Store::dropReservation(qint64 memberId)
{
    Statement q = bound(QStringLiteral("DELETE FROM name_reservations WHERE member_id = ?"), {memberId});
    return run(q);
}

int Store::deleteUnheldReservations(const QDateTime& createdBefore)
{
    Statement q = bound(QStringLiteral("DELETE FROM members WHERE stored = 0 AND created_at < ? AND NOT EXISTS (SELECT "
                                       "1 FROM name_reservations r WHERE r.member_id = members.id)"),
                        {createdBefore.toUTC().toString(Qt::ISODateWithMs)});
    return run(q) ? q.numRowsAffected() : 0;
}

bool Store::addUploadGrant(const UploadGrant& g, int perMember, int total, qint64 now)
{
    Statement replaced = bound(QStringLiteral("DELETE FROM upload_grants WHERE (listing_id = ? AND slot = ?) OR "
                                              "expires_at <= ?"),
                               {g.listingId, g.slot, now});
    if (!run(replaced)) {
        return false;
    }
    // The member's oldest go, so that this one is within its bound.
    Statement count = bound(QStringLiteral("SELECT COUNT(*) FROM upload_grants WHERE member_id = ?"), {g.memberId});
    if (!run(count) || !count.next()) {
        return false;
    }
    const qint64 over = count.value(0).toLongLong() - std::max(perMember, 1) + 1;
    if (over > 0) {
        Statement oldest = bound(QStringLiteral("DELETE FROM upload_grants WHERE id IN (SELECT id FROM upload_grants "
                                                "WHERE member_id = ? ORDER BY created_at, id LIMIT ?)"),
                                 {g.memberId, over});
        if (!run(oldest)) {
            return false;
        }
    }
    return changeOne(QStringLiteral("INSERT INTO upload_grants (id, listing_id, member_id, slot, name, peer, "
                                    "created_at, expires_at) SELECT CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS "
                                    "BIGINT), CAST(? AS INTEGER), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS BIGINT), "
                                    "CAST(? AS BIGINT) WHERE (SELECT COUNT(*) FROM upload_grants) < ?"),
                     {g.id, g.listingId, g.memberId, g.slot, g.name, g.peer, now, g.expiresAt, std::max(total, 1)});
}

std::optional<UploadGrant> Store::uploadGrant(const QString& id, qint64 now) const
{
    Statement q = bound(QStringLiteral("SELECT name, listing_id, member_id, slot, peer, expires_at FROM upload_grants "
                                       "WHERE id = ? AND expires_at > ?"),
                        {id, now});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return UploadGrant{id,
                       q.value(0).toString(),
                       q.value(1).toLongLong(),
                       q.value(2).toLongLong(),
                       q.value(3).toInt(),
                       q.value(4).toString(),
                       q.value(5).toLongLong()};
}

bool Store::removeUploadGrant(const QString& id)
{
    return changeOne(QStringLiteral("DELETE FROM upload_grants WHERE id = ?"), {id});
}

int Store::uploadGrantCount(qint64 now) const
{
    Statement q = bound(QStringLiteral("SELECT COUNT(*) FROM upload_grants WHERE expires_at > ?"), {now});
    return run(q) && q.next() ? q.value(0).toInt() : 0;
}

bool Store::setVerifyGrant(qint64 memberId, const QString& peer, qint64 until)
{
    Statement q =
        bound(QStringLiteral("INSERT INTO verify_grants (member_id, peer, wrong_codes, expires_at) VALUES (?, "
                             "?, 0, ?) ON CONFLICT (member_id) DO UPDATE SET peer = excluded.peer, "
                             "wrong_codes = 0, expires_at = excluded.expires_at"),
              {memberId, peer, until});
    return run(q);
}

std::optional<VerifyGrant> Store::verifyGrant(qint64 memberId, qint64 now) const
{
    Statement q = bound(QStringLiteral("SELECT peer, wrong_codes FROM verify_grants WHERE member_id = ? AND "
                                       "expires_at > ?"),
                        {memberId, now});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return VerifyGrant{q.value(0).toString(), q.value(1).toInt()};
}

int Store::countWrongCode(qint64 memberId, qint64 now)
{
    Statement q = bound(QStringLiteral("UPDATE verify_grants SET wrong_codes = wrong_codes + 1 WHERE member_id = ? AND "
                                       "expires_at > ? RETURNING wrong_codes"),
                        {memberId, now});
    return returned(q).toInt();
}

bool Store::dropVerifyGrant(qint64 memberId)
{
    Statement q = bound(QStringLiteral("DELETE FROM verify_grants WHERE member_id = ?"), {memberId});
    return run(q);
}

int Store::addLoginFailure(const QString& kind, const QString& key, qint64 now, qint64 forgetAt)
{
    // Failures already forgotten count afresh, and their wait with them.
    Statement q =
        bound(QStringLiteral("INSERT INTO login_failures (kind, key, count, not_before, expires_at) VALUES (?, "
                             "?, 1, 0, ?) ON CONFLICT (kind, key) DO UPDATE SET count = CASE WHEN "
                             "login_failures.expires_at <= ? THEN 1 ELSE login_failures.count + 1 END, "
                             "not_before = CASE WHEN login_failures.expires_at <= ? THEN 0 ELSE "
                             "login_failures.not_before END, expires_at = excluded.expires_at RETURNING "
                             "count"),
              {kind, key, forgetAt, now, now});
    return returned(q).toInt();
}

bool Store::setLoginNotBefore(const QString& kind, const QString& key, qint64 notBefore)
{
    return changeOne(QStringLiteral("UPDATE login_failures SET not_before = ? WHERE kind = ? AND key = ?"),
                     {notBefore, kind, key});
}

qint64 Store::loginNotBefore(const QString& kind, const QString& key, qint64 now) const
{
    Statement q = bound(QStringLiteral("SELECT not_before FROM login_failures WHERE kind = ? AND key = ? AND "
                                       "expires_at > ?"),
                        {kind, key, now});
    return run(q) && q.next() ? q.value(0).toLongLong() : 0;
}

bool Store::clearLoginFailures(const QString& kind, const QString& key)
{
    Statement q = bound(QStringLiteral("DELETE FROM login_failures WHERE kind = ? AND key = ?"), {kind, key});
    return run(q);
}

bool Store::takeQuota(const QString& kind, const QString& key, int limit, qint64 since, qint64 now, qint64 expiresAt)
{
    return changeOne(QStringLiteral("INSERT INTO quota_events (kind, key, happened_at, expires_at) SELECT CAST(? AS "
                                    "TEXT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS BIGINT) WHERE (SELECT "
                                    "COUNT(*) FROM quota_events WHERE kind = ? AND key = ? AND happened_at > ?) < ?"),
                     {kind, key, now, expiresAt, kind, key, since, limit});
}

bool Store::addQuotaEvent(const QString& kind, const QString& key, qint64 now, qint64 expiresAt)
{
    Statement q = bound(QStringLiteral("INSERT INTO quota_events (kind, key, happened_at, expires_at) VALUES (?, ?, ?, "
                                       "?)"),
                        {kind, key, now, expiresAt});
    return run(q);
}

int Store::quotaCount(const QString& kind, const QString& key, qint64 since) const
{
    Statement q = bound(QStringLiteral("SELECT COUNT(*) FROM quota_events WHERE kind = ? AND key = ? AND happened_at > "
                                       "?"),
                        {kind, key, since});
    return run(q) && q.next() ? q.value(0).toInt() : 0;
}

qint64 Store::lastQuotaEvent(const QString& kind, const QString& key, qint64 since) const
{
    Statement q = bound(QStringLiteral("SELECT MAX(happened_at) FROM quota_events WHERE kind = ? AND key = ? AND "
                                       "happened_at > ?"),
                        {kind, key, since});
    return run(q) && q.next() ? q.value(0).toLongLong() : 0;
}

int Store::sweepMemberState(qint64 now, qint64 window)
{
    int gone = 0;
    const auto exec = [&](const QString& sql, const QVariantList& values) {
        Statement q = bound(sql, values);
        if (run(q)) {
            gone += std::max(q.numRowsAffected(), 0);
        }
    };
    const auto keep = [&](const QString& sql, const QVariantList& values) {
        Statement q = bound(sql, values);
        run(q);
    };
    // What an instance that has gone held is left for its clients to take up, as after a lost connection.
    keep(QStringLiteral("UPDATE presence SET online = 0, expires_at = ? WHERE online = 1 AND NOT %1")
             .arg(aliveSql(QStringLiteral("instance_id"))),
         {now + window, aliveParameter()});
    keep(QStringLiteral("UPDATE name_reservations SET held = 0, expires_at = ? WHERE held = 1 AND NOT %1")
             .arg(aliveSql(QStringLiteral("instance_id"))),
         {now + window, aliveParameter()});
    keep(QStringLiteral("DELETE FROM instances WHERE NOT %1").arg(aliveSql(QStringLiteral("id"))), {aliveParameter()});
    exec(QStringLiteral("DELETE FROM presence WHERE online = 0 AND expires_at <= ?"), {now});
    exec(QStringLiteral("DELETE FROM name_reservations WHERE held = 0 AND expires_at <= ?"), {now});
    for (const char* table : {"upload_grants", "verify_grants", "login_failures", "quota_events"}) {
        exec(QStringLiteral("DELETE FROM %1 WHERE expires_at <= ?").arg(QLatin1String(table)), {now});
    }
    return gone;
}

bool Store::subscribe(const QString& channel, QObject* context, std::function<void(const QString&)> onPayload)
{
    if (m_dialect != Dialect::PostgreSQL) {
        const QMutexLocker locker(&s_registryLock);
        s_subscribers.removeIf([](const Subscriber& s) { return !s.context; });
        s_subscribers.append(Subscriber{m_location, channel, context, std::move(onPayload)});
        return true;
    }
    // A connection of its own, which runs no statements: notifications that arrive while a statement
    // runs would wait in the driver until the socket next woke it.
    if (!m_listener) {
        m_listener = std::make_unique<NotificationListener>(m_listenParameters);
        QObject::connect(m_listener.get(), &NotificationListener::lost, m_listener.get(), [this] {
            qWarning().noquote() << "database: lost the connection that hears the other instances; no login is "
                                    "taken until it listens again";
            if (m_onLost) {
                m_onLost();
            }
        });
    }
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

bool Store::notify(const QString& channel, const QString& payload)
{
    if (m_dialect == Dialect::PostgreSQL) {
        Statement q = bound(QStringLiteral("SELECT pg_notify(?, ?)"), {channel, payload});
        return run(q);
    }
    const QMutexLocker locker(&s_registryLock);
    for (const Subscriber& s : std::as_const(s_subscribers)) {
        if (s.context && s.channel == channel && s.location == m_location) {
            QMetaObject::invokeMethod(
                s.context, [onPayload = s.onPayload, payload] { onPayload(payload); }, Qt::QueuedConnection);
        }
    }
    return true;
}

} // namespace hq::server
