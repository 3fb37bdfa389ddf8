/*
 * Finds the ordered SQL migration files of a dialect among the program's resources, splits each
 * file into statements and applies the missing ones to an open connection. The version is the
 * position of a file in name order, so migrationCount is also the version of a fully migrated
 * database. applyMigrations ensures that schema_version exists. Each pass of its loop then reads
 * the highest recorded version in a transaction and either commits, refuses a newer database, or
 * runs the next file and records its version.
 */
#include "migrations.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace hq::server {

namespace {

// The migrations of a dialect, in order: files named NNN-what.sql.
QStringList migrationFiles(Database::Dialect dialect)
{
    // Any dialect other than PostgreSQL reads the sqlite folder.
    const QString folder = dialect == Database::Dialect::PostgreSQL ? QStringLiteral(":/server/migrations/postgresql")
                                                                    : QStringLiteral(":/server/migrations/sqlite");
    QStringList out;
    // Sorting by name makes list position the migration number: with equal-width prefixes, 001
    // comes first and becomes version 1.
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
        // Whole comment lines are dropped before joining, so they never end or open a statement;
        // text after code on the same line stays in it.
        if (line.trimmed().startsWith(QLatin1String("--"))) {
            continue;
        }
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            // Inner line breaks are kept and only the final semicolon is cut, e.g. "CREATE TABLE t
            // (a INT);" gives "CREATE TABLE t (a INT)".
            out << current.trimmed().chopped(1);
            current.clear();
        }
    }
    // Text after the last semicolon still counts as one statement.
    if (!current.trimmed().isEmpty()) {
        out << current.trimmed();
    }
    return out;
}

} // namespace

int migrationCount(Database::Dialect dialect)
{
    return int(migrationFiles(dialect).size());
}

// Each migration runs in its own transaction with the version it brings. On SQLite the write lock is
// taken up front (BEGIN IMMEDIATE), so that a second writer waits rather than reading a stale version.
bool applyMigrations(QSqlDatabase db, Database::Dialect dialect, const QString& displayName, QString* error)
{
    QSqlQuery q(db);
    // Every error path after the table check ends here so an open transaction is rolled back; the
    // message takes q's last error text.
    const auto fail = [&](const QString& what) {
        *error = QStringLiteral("cannot bring the database up to date (%1): %2").arg(what, q.lastError().text());
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL PRIMARY KEY, "
                               "applied_at TEXT NOT NULL)"))) {
        return fail(QStringLiteral("version table"));
    }
    const QStringList files = migrationFiles(dialect);
    const QString begin =
        dialect == Database::Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    for (;;) {
        if (!q.exec(begin)) {
            return fail(QStringLiteral("begin"));
        }
        // MAX over an empty table gives one row holding NULL, which toInt turns into 0, so a fresh
        // database starts at version 0.
        if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next()) {
            return fail(QStringLiteral("version"));
        }
        const int current = q.value(0).toInt();
        // Releases the SELECT's result before q runs the migration's statements.
        q.finish();
        if (current > files.size()) {
            q.exec(QStringLiteral("ROLLBACK"));
            *error = QStringLiteral("the database %1 has schema version %2, newer than this program knows (%3)")
                         .arg(displayName)
                         .arg(current)
                         .arg(files.size());
            return false;
        }
        // Commits the transaction that only read the version and ends the loop; an up-to-date
        // database returns on the first pass.
        if (current == files.size()) {
            return q.exec(QStringLiteral("COMMIT")) || fail(QStringLiteral("commit"));
        }
        const int version = current + 1;
        // Version 3 runs files.at(2), the third file in name order.
        for (const QString& statement : migrationStatements(files.at(version - 1))) {
            if (!q.exec(statement)) {
                return fail(QStringLiteral("migration %1").arg(version));
            }
        }
        QSqlQuery record(db);
        record.prepare(QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)"));
        record.addBindValue(version);
        record.addBindValue(Database::nowText());
        // The version row commits together with the migration's statements, so a failure partway
        // records neither.
        if (!record.exec() || !q.exec(QStringLiteral("COMMIT"))) {
            return fail(QStringLiteral("migration %1").arg(version));
        }
    }
}

} // namespace hq::server
