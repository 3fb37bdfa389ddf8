/*
 * Gives each test program a database of its own in the private PostgreSQL that the test run
 * starts, and empties it between cases. testPostgresUrl reads the socket folder from the file
 * socket-dir in HQ_TEST_POSTGRES_DIR, drops and recreates the program's database through the
 * postgres maintenance database, and caches either its URL or the reason it failed.
 * resetTestPostgres takes that URL apart again to find the database and socket folder. Both go
 * through runOn, which adds and removes a connection under one fixed name on each call, so calls
 * must not overlap.
 */
#include "testpostgres.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Runs statements on a short-lived connection; the first error goes to *error.
bool runOn(const QString& database, const QString& socketDir, const QStringList& statements, QString* error)
{
    // One fixed connection name; removeDatabase at the end frees it so the next call can add it
    // again.
    const QString name = QStringLiteral("hq_test_admin");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // A folder given as host makes libpq connect through the Unix socket in that folder.
        db.setHostName(socketDir);
        db.setUserName(QStringLiteral("hollowquay"));
        db.setDatabaseName(database);
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        }
        QSqlQuery q(db);
        for (const QString& statement : statements) {
            // After the first failure, a failed open included, the remaining statements are
            // skipped, so *error keeps the first message.
            if (ok && !q.exec(statement)) {
                *error = q.lastError().text();
                ok = false;
            }
        }
    }
    // The block above has already destroyed db and q; removing a connection still in use makes Qt
    // warn.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

bool quickRun()
{
    return qEnvironmentVariable("HQ_QUICK") == QLatin1String("1");
}

QString testPostgresUrl(QString* why)
{
    static QString url;
    static QString reason;
    // The lambda runs once per process, so the database is dropped and made only on the first
    // call, and every later call returns the cached url or reason. Every branch returns true; the
    // value only triggers the lambda.
    static const bool tried = [] {
        const QString dir = qEnvironmentVariable("HQ_TEST_POSTGRES_DIR");
        if (dir.isEmpty()) {
            reason = QStringLiteral("HQ_TEST_POSTGRES_DIR is not set; run the test through ctest, which starts a "
                                    "private PostgreSQL");
            return true;
        }
        QFile file(dir + QStringLiteral("/socket-dir"));
        if (!file.open(QIODevice::ReadOnly)) {
            reason = QStringLiteral("the private PostgreSQL in %1 is not running (see the test postgres_start; "
                                    "Debian's postgresql-15 is needed)")
                         .arg(dir);
            return true;
        }
        // trimmed strips surrounding whitespace, such as a trailing newline after the path.
        const QString socketDir = QString::fromLocal8Bit(file.readAll()).trimmed();
        // For example applicationName "tst_Backup" with pid 4242 gives hq_tst_backup_4242, so
        // programs running at once get distinct databases.
        const QString database = QStringLiteral("hq_%1_%2")
                                     .arg(QCoreApplication::applicationName().toLower())
                                     .arg(QCoreApplication::applicationPid());
        QString error;
        // The DROP clears a database left by an earlier process with the same name and pid.
        if (!runOn(QStringLiteral("postgres"), socketDir,
                   {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database),
                    QStringLiteral("CREATE DATABASE %1").arg(database)},
                   &error)) {
            reason = QStringLiteral("cannot make a database in the private PostgreSQL: %1").arg(error);
            return true;
        }
        url = QStringLiteral("postgresql://hollowquay@/%1?host=%2").arg(database, socketDir);
        return true;
    }();
    Q_UNUSED(tried);
    // why may be null, and is written only when there is no URL.
    if (url.isEmpty() && why) {
        *why = reason;
    }
    return url;
}

bool resetTestPostgres(const QString& url, QString* error)
{
    const QUrl u(url);
    const QString socketDir = QUrlQuery(u).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    // u.path() is "/hq_...", so mid(1) drops the slash. Lowering client_min_messages hides the
    // notices that DROP SCHEMA ... CASCADE raises per dropped object; recreating public gives the
    // next case's tables a schema to go into.
    return runOn(u.path().mid(1), socketDir,
                 {QStringLiteral("SET client_min_messages TO warning"), QStringLiteral("DROP SCHEMA public CASCADE"),
                  QStringLiteral("CREATE SCHEMA public")},
                 error);
}
