// Backups that restore: taken while a member posts, put back, and the service serves every listing
// and photo acknowledged before the backup began, and lets the member log in. SQLite with the
// service's own command, PostgreSQL with pg_dump and pg_restore as the operations guide gives them.
#include "seed.h"
#include "testclient.h"
#include "testpostgres.h"
#include "testserver.h"
#include "testtool.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The demo account's credentials from the server library, used for every login here.
const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// Posts a published listing with a photo in slot 1; its id once the service has answered a request
// sent after it, or empty.
QString post(TestServer& server, TestClient& client, int n)
{
    // Each step below returns empty on a wrong answer, so a failed post shows as an empty id in
    // the list.
    const auto added =
        client.request(QStringLiteral("NL_ADDLISTING"),
                       {Demo, QStringLiteral("Canada"), QStringLiteral("Ontario"), QStringLiteral("Toronto"),
                        QStringLiteral("Electronics"), QStringLiteral("Phones")});
    if (added.code() != QLatin1String("NL_LISTINGADDED")) {
        return {};
    }
    // Field 1 of NL_LISTINGADDED is the new listing's id, used by every later request.
    const QString id = added.field(1);
    client.request(QStringLiteral("NL_EDITLISTING-1"),
                   {id, QStringLiteral("phone %1").arg(n), QStringLiteral("desc"), QStringLiteral("Price"),
                    QStringLiteral("10"), QString(), QStringLiteral("memo"), QStringLiteral("-1"), QStringLiteral("0"),
                    QStringLiteral("-1")});
    const auto start = client.request(QStringLiteral("NL_UPLOADPHOTO-1"), {id, QStringLiteral("p.jpg")});
    if (start.code() != QLatin1String("NL_STARTUPLOAD-1") ||
        !sendPhoto(server.photoPort(), start.field(1), 1, start.field(2), makeBmp(60, 45))) {
        return {};
    }
    // Waits up to ten seconds until the store holds the photo in slot 1 before reporting the
    // upload done.
    if (!QTest::qWaitFor([&] { return server.server().store().listings().photo(id.toLongLong(), 1).has_value(); },
                         10000)) {
        return {};
    }
    client.send(QStringLiteral("NL_UPLOADPHOTO-1-DONE"), {start.field(1), start.field(2)});
    // Slots 2 to 4 are declared empty, so only slot 1 carries a photo.
    for (int slot = 2; slot <= 4; ++slot) {
        client.send(QStringLiteral("NL_NOPHOTO-%1").arg(slot), {id, QString()});
    }
    client.send(QStringLiteral("NL_PUBLISHLISTING"), {id});
    // send does not wait for answers; this request being answered shows the sends before it were
    // handled.
    return client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).code() ==
                   QLatin1String("MAIN_LISTREFRESH")
               ? id
               : QString();
}

// Listings acknowledged before the copy, and the copy taken by `copy` while more are posted.
QStringList postAround(TestServer& server, const std::function<ToolRun(const std::function<void()>&)>& copy)
{
    TestClient client(server.mainPort());
    if (client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code() != QLatin1String("LOGINGOOD")) {
        return {};
    }
    QStringList acknowledged;
    // Three listings posted and answered before the copy starts; these are what the restore must
    // serve.
    for (int n = 0; n < 3; ++n) {
        acknowledged << post(server, client, n);
    }
    // Numbers from 100 mark listings posted during the copy; their ids are dropped.
    int n = 100;
    // copy hands this to the tool run as meanwhile, so a listing is posted on each poll while the
    // copy runs.
    const ToolRun run = copy([&] { post(server, client, n++); });
    // A failed copy returns an empty list, which fails the size check in the caller.
    if (run.exitCode != 0) {
        qWarning().noquote() << run.err;
        return {};
    }
    // Posting goes on after the copy too; none of it is promised.
    post(server, client, n);
    return acknowledged;
}

void servesEverything(TestServer& restored, const QStringList& acknowledged)
{
    for (const QString& id : acknowledged) {
        QCOMPARE(httpGet(restored.webPort(), QStringLiteral("/listings/%1.htm").arg(id)).status, 200);
        const HttpResult photo = httpGet(restored.webPort(), QStringLiteral("/photos/%1-1.jpg").arg(id));
        QCOMPARE(photo.status, 200);
        // The uploaded bitmap must come back as JPEG data, which begins with the bytes FF D8.
        QVERIFY(photo.body.startsWith("\xff\xd8"));
    }
    TestClient client(restored.mainPort());
    // A login on the restored service shows the account came back.
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
}

} // namespace

// Qt Test runs each private slot as one case.
class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sqliteBackupTakenWhilePostingRestores();
    void postgresDumpTakenWhilePostingRestores();
};

void TestBackup::sqliteBackupTakenWhilePostingRestores()
{
    // The temporary folder holds the backup, its key file and the restore targets, and is removed
    // when the case ends.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("hq.backup"));
    QStringList acknowledged;
    {
        TestServer server;
        QVERIFY2(server.start(), qPrintable(server.lastError));
        acknowledged = postAround(server, [&](const std::function<void()>& meanwhile) {
            // The backup command reads the running service's data folder while postAround keeps
            // posting.
            return runTool({QStringLiteral("backup"), file, QStringLiteral("--data"), server.dataDir()},
                           QProcessEnvironment::systemEnvironment(), meanwhile);
        });
        QCOMPARE(acknowledged.size(), 3);
        QVERIFY(!acknowledged.contains(QString()));
        // The backup writes its key beside it as a separate file, which must not be readable by
        // group or others.
        QVERIFY(QFile::exists(file + QStringLiteral(".key")));
        QCOMPARE(QFile::permissions(file + QStringLiteral(".key")) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // A second backup to the same file must be asked for.
        const ToolRun again = runTool({QStringLiteral("backup"), file, QStringLiteral("--data"), server.dataDir()});
        // A second backup to an existing file exits with 1 and names --force.
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains(QLatin1String("--force")));
    }

    const QString target = dir.filePath(QStringLiteral("restored"));
    // The restore goes to a new folder, after the first service stopped at the end of the block
    // above.
    ToolRun run = runTool({QStringLiteral("restore"), file, QStringLiteral("--data"), target});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    {
        TestServer restored;
        // With dataDir set elsewhere, start copies no seeded files into the restore target.
        restored.config.dataDir = target;
        QVERIFY2(restored.start(), qPrintable(restored.lastError));
        servesEverything(restored, acknowledged);
        // Never under a running service, even when forced.
        run = runTool({QStringLiteral("restore"), file, QStringLiteral("--data"), target, QStringLiteral("--force")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("stop it first")), qPrintable(run.err));
    }
    // The restored service stopped at the end of the block; restoring over existing data still
    // needs --force.
    run = runTool({QStringLiteral("restore"), file, QStringLiteral("--data"), target});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("--force")), qPrintable(run.err));
    run = runTool({QStringLiteral("restore"), file, QStringLiteral("--data"), target, QStringLiteral("--force")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // What is not a backup is refused before anything is touched.
    run = runTool({QStringLiteral("restore"), file + QStringLiteral(".key"), QStringLiteral("--data"),
                   dir.filePath(QStringLiteral("other"))});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("other/hollowquay.sqlite"))));
}

void TestBackup::postgresDumpTakenWhilePostingRestores()
{
    QString url;
    // Fails or skips the case when there is no PostgreSQL, and otherwise empties the program's
    // database first.
    HQ_REQUIRE_POSTGRES(url);
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("hq.dump"));
    // The key goes to a file of its own outside the database, since the dump holds only the
    // database.
    const QString key = dir.filePath(QStringLiteral("secret.key"));
    QStringList acknowledged;
    {
        TestServer server;
        server.config.database = url;
        server.config.keyFile = key;
        QVERIFY2(server.start(), qPrintable(server.lastError));
        acknowledged = postAround(server, [&](const std::function<void()>& meanwhile) {
            // The custom format is the one pg_restore reads; pg_dump connects through the same
            // socket URL as the service.
            return runProgram(QStringLiteral("pg_dump"),
                              {QStringLiteral("--format=custom"), QStringLiteral("--file=") + dump, url},
                              QProcessEnvironment::systemEnvironment(), meanwhile);
        });
        QCOMPARE(acknowledged.size(), 3);
        QVERIFY(!acknowledged.contains(QString()));
    }
    // The database is lost; the dump and the key are what is left.
    QString error;
    // Emptying the database leaves only the dump and the key to restore from.
    QVERIFY2(resetTestPostgres(url, &error), qPrintable(error));
    const ToolRun run = runProgram(QStringLiteral("pg_restore"),
                                   {QStringLiteral("--no-owner"), QStringLiteral("--dbname=") + url, dump});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    TestServer restored;
    restored.config.database = url;
    // The restored service reads the same key file as the one that wrote the data.
    restored.config.keyFile = key;
    QVERIFY2(restored.start(), qPrintable(restored.lastError));
    servesEverything(restored, acknowledged);
}

// QTEST_GUILESS_MAIN makes a QCoreApplication, whose application name and pid testPostgresUrl puts
// in the database name.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
