/*
 * Implements the backup and restore commands for a SQLite database, both starting from parse,
 * which fills the paths from the arguments, the environment and the data folder and refuses
 * PostgreSQL. runBackup copies the live database with SQLite's online backup into FILE.part, turns
 * the copy into a single file, checks it, copies the key file beside it as FILE.key, and only then
 * renames the part to FILE. runRestore checks the backup first, makes the data folder owner-only
 * and takes its lock so no service runs on it, then copies the backup and key in, removes the old
 * write-ahead files and renames the copy over the database. Each returns 0 on success, 1 on
 * failure and 2 on bad arguments.
 */
#include "backup.h"

#include "server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTextStream>

#include <sqlite3.h>

#include <memory>

namespace hq::server {

namespace {

// Each handle waits up to ten seconds on a lock the running service holds before a statement
// reports busy.
constexpr int BusyTimeoutMs = 10000;
// Backups, key copies and part files are readable and writable by their owner alone, since they
// hold the passwords and their key.
constexpr auto OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Deleter for SqliteFile, so a handle is closed on every return path.
struct CloseDatabase
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteFile = std::unique_ptr<sqlite3, CloseDatabase>;

// SQLite can hand back a handle even when opening fails, so it is owned before rc is checked and
// closed when owned goes out of scope; a null handle means there was no memory for one.
SqliteFile openDatabase(const QString& path, int flags, QString* error)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    SqliteFile owned(db);
    if (rc != SQLITE_OK) {
        *error =
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "no memory"));
        return nullptr;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    return owned;
}

// The first column of the statement's first row, as text; empty when it fails.
QString single(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    QString out;
    // A NULL first column reads as an empty string, as does a failed prepare or a statement with
    // no row.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return out;
}

// Copies every page of the source in one step, so under one read transaction: a consistent picture
// of the moment it began. The service writes on meanwhile (the database is in WAL mode).
bool copyDatabase(sqlite3* from, sqlite3* to, QString* error)
{
    // A failure here is recorded on the destination handle, so its message is taken from there.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        *error = QString::fromUtf8(sqlite3_errmsg(to));
        return false;
    }
    int rc = SQLITE_OK;
    // A step of -1 asks for all pages at once; while the source is busy or locked it is retried
    // every 100 ms, up to 100 times, so about ten seconds on top of the busy timeout.
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        sqlite3_sleep(100);
    }
    // Finished in every case to free the backup; only the last step's result is judged, and
    // anything but SQLITE_DONE, such as a BUSY after the hundredth try, fails with that result's
    // message.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    return true;
}

// A file that is a database of this service, in one piece, and not newer than this program.
bool checkBackup(const QString& path, QString* error)
{
    // Opened read-only, so checking never changes the file it checks.
    SqliteFile db = openDatabase(path, SQLITE_OPEN_READONLY, error);
    if (!db) {
        return false;
    }
    // quick_check answers the single row "ok" for a sound file; a file that is not a database
    // gives an empty answer and fails here too.
    if (single(db.get(), "PRAGMA quick_check") != QLatin1String("ok")) {
        *error = QStringLiteral("%1 is not a sound SQLite database").arg(path);
        return false;
    }
    // MAX over an empty table is NULL and reads as empty, as does a missing table; COUNT(*) gives
    // "0" for no members, so that query only proves the members table exists.
    const QString version = single(db.get(), "SELECT MAX(version) FROM schema_version");
    if (version.isEmpty() || single(db.get(), "SELECT COUNT(*) FROM members").isEmpty()) {
        *error = QStringLiteral("%1 is not a database of hollowquay-server").arg(path);
        return false;
    }
    // Older schemas pass; with a latest version of 6, a backup whose schema_version reaches 7 is
    // refused.
    if (version.toInt() > Store::latestSchemaVersion(Store::Dialect::SQLite)) {
        *error = QStringLiteral("%1 was made by a newer hollowquay-server (schema version %2)").arg(path, version);
        return false;
    }
    return true;
}

// QSaveFile writes to a temporary file and replaces to only on commit, so a copy that fails part
// way leaves any old file as it was; the data moves in chunks of 1 MiB.
bool copyFile(const QString& from, const QString& to, QString* error)
{
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
        return false;
    }
    out.setPermissions(OwnerOnly);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk before the end means the read failed.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            *error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
            return false;
        }
    }
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
        return false;
    }
    return true;
}

// An unreadable file reads as empty; it is used only to compare key files.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Options
{
    QString file;
    QString dataDir;
    QString database;
    QString keyFile;
    bool force = false;
};

// Exactly one positional FILE is required. The database comes from --database, else
// HOLLOWQUAY_DATABASE, else the data folder; with --data /srv/hq and no variable set it is
// /srv/hq/hollowquay.sqlite and the key /srv/hq/secret.key.
std::optional<Options> parse(const char* command, const QStringList& arguments, QTextStream& err)
{
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("data"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption force(QStringLiteral("force"));
    parser.addOptions({data, database, keyFile, force});
    const QString usage =
        QStringLiteral("Usage: hollowquay-server %1 FILE [--data DIR] [--database FILE] [--key-file FILE] [--force]\n")
            .arg(QLatin1String(command));
    // QCommandLineParser takes the first element as the program name, so one is put before the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("hollowquay-server")} + arguments) ||
        parser.positionalArguments().size() != 1) {
        // A wrong count of files leaves no parser error, so only the usage is printed.
        err << (parser.errorText().isEmpty() ? QString() : parser.errorText() + QLatin1Char('\n')) << usage;
        return std::nullopt;
    }
    Options o;
    o.file = parser.positionalArguments().constFirst();
    o.dataDir = parser.isSet(data) ? parser.value(data) : Server::defaultDataDir();
    o.database = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("HOLLOWQUAY_DATABASE");
    if (o.database.isEmpty()) {
        o.database = o.dataDir + QStringLiteral("/hollowquay.sqlite");
    }
    o.keyFile = parser.isSet(keyFile) ? parser.value(keyFile) : o.dataDir + QStringLiteral("/secret.key");
    o.force = parser.isSet(force);
    if (Store::isPostgresUrl(o.database)) {
        err << "hollowquay-server " << command
            << ": the database is PostgreSQL: use pg_dump and pg_restore, as hollowquay-server(8) shows\n";
        return std::nullopt;
    }
    return o;
}

} // namespace

int runBackup(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const auto o = parse("backup", arguments, err);
    if (!o) {
        return 2;
    }
    const QString keyCopy = o->file + QStringLiteral(".key");
    // Either file already there stops the backup unless --force is given.
    if (!o->force && (QFile::exists(o->file) || QFile::exists(keyCopy))) {
        err << "hollowquay-server backup: " << o->file << " is there already; give --force to overwrite it\n";
        return 1;
    }
    if (!QFile::exists(o->database)) {
        err << "hollowquay-server backup: there is no database " << o->database << '\n';
        return 1;
    }
    QString error;
    // Written beside the target and renamed at the end, so that a failed backup leaves no half file.
    const QString part = o->file + QStringLiteral(".part");
    // A part file left behind by a failed run is cleared before the copy is written.
    QFile::remove(part);
    bool ok = false;
    {
        SqliteFile from = openDatabase(o->database, SQLITE_OPEN_READWRITE, &error);
        // The destination is opened only if the source was, so error holds the first failure.
        SqliteFile to = from ? openDatabase(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error) : nullptr;
        QFile::setPermissions(part, OwnerOnly);
        // One file that stands alone, without a write-ahead log beside it.
        ok = to && copyDatabase(from.get(), to.get(), &error) &&
             single(to.get(), "PRAGMA journal_mode=DELETE") == QLatin1String("delete");
    }
    ok = ok && checkBackup(part, &error);
    // A missing key file is no error: the backup is then the database alone.
    if (ok && QFile::exists(o->keyFile)) {
        ok = copyFile(o->keyFile, keyCopy, &error);
    }
    if (ok) {
        // QFile::rename does not overwrite an existing file, so the old backup is removed first.
        QFile::remove(o->file);
        ok = QFile::rename(part, o->file);
        if (!ok) {
            error = QStringLiteral("cannot rename %1 to %2").arg(part, o->file);
        }
    }
    if (!ok) {
        QFile::remove(part);
        err << "hollowquay-server backup: " << error << '\n';
        return 1;
    }
    out << "hollowquay-server backup: " << o->file << " holds the database as it was at "
        << QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (QFile::exists(keyCopy)) {
        out << "; " << keyCopy << " holds the key that its passwords need (keep both private)";
    }
    out << '\n';
    return 0;
}

int runRestore(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const auto o = parse("restore", arguments, err);
    if (!o) {
        return 2;
    }
    QString error;
    // The backup is checked before anything in the data folder is touched.
    if (!checkBackup(o->file, &error)) {
        err << "hollowquay-server restore: " << error << '\n';
        return 1;
    }
    if (!QDir().mkpath(o->dataDir) || !QFile::setPermissions(o->dataDir, OwnerOnly | QFileDevice::ExeOwner)) {
        err << "hollowquay-server restore: cannot make the data folder " << o->dataDir << '\n';
        return 1;
    }
    // Held while the files are put in place: a service cannot start on the folder meanwhile, and one
    // that runs on it is found.
    QLockFile lock(o->dataDir + QStringLiteral("/hollowquay-server.lock"));
    // A stale time of 0 means the lock is never taken as stale by age; tryLock(0) answers at once.
    // The lock is let go when lock is destroyed on return.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        err << "hollowquay-server restore: a hollowquay-server is using " << o->dataDir << "; stop it first\n";
        return 1;
    }
    const QString keyCopy = o->file + QStringLiteral(".key");
    // A key that matches the one in place needs no --force; only when both exist and their bytes
    // differ does it count.
    const bool keyDiffers =
        QFile::exists(keyCopy) && QFile::exists(o->keyFile) && contents(keyCopy) != contents(o->keyFile);
    if (!o->force && (QFile::exists(o->database) || keyDiffers)) {
        // The database is named when it exists, otherwise the differing key file.
        err << "hollowquay-server restore: " << (QFile::exists(o->database) ? o->database : o->keyFile)
            << " is there already; give --force to overwrite it\n";
        return 1;
    }
    // A warning only: the restore goes on without a key.
    if (!QFile::exists(keyCopy) && !QFile::exists(o->keyFile)) {
        err << "hollowquay-server restore: warning: no key (" << keyCopy << " or " << o->keyFile
            << "): members cannot log in until the key the backup was made with is put in place\n";
    }
    // The part sits beside the database so the final rename stays within one folder.
    const QString part = o->database + QStringLiteral(".part");
    // The key is written straight over the key file; QSaveFile keeps the old one if that copy
    // fails.
    if (!copyFile(o->file, part, &error) || (QFile::exists(keyCopy) && !copyFile(keyCopy, o->keyFile, &error))) {
        QFile::remove(part);
        err << "hollowquay-server restore: " << error << '\n';
        return 1;
    }
    // The old database's write-ahead log must not be read into the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        QFile::remove(o->database + QLatin1String(suffix));
    }
    // Removed first because QFile::rename does not overwrite.
    QFile::remove(o->database);
    if (!QFile::rename(part, o->database)) {
        err << "hollowquay-server restore: cannot rename " << part << " to " << o->database << '\n';
        return 1;
    }
    out << "hollowquay-server restore: " << o->file << " is in place in " << o->dataDir << '\n';
    return 0;
}

} // namespace hq::server
