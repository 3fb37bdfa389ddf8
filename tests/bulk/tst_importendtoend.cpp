/*
 * Runs the bulk CSV import against a real service in-process and the real client. init starts both
 * with fresh temporary folders for data, outbox and files. Each test logs in as the demo member,
 * opens the Import window, and checks both the row statuses the window shows and the listings the
 * service stores, read through published(). The tests that drop the client reset m_client and call
 * startClient again while the server and outbox folder remain, then check how the batch goes on
 * after the next login. cleanup destroys the client before the service, and the prompts last.
 */
#include "app/clientprogram.h"
#include "bulk/core/csvreader.h"
#include "bulk/core/listingimport.h"
#include "bulk/core/outboxposter.h"
#include "bulk/importwindow.h"
#include "clientconnection.h"
#include "connection/session.h"
#include "mainservice.h"
#include "seed.h"
#include "server.h"
#include "uisupport/livesession.h"
#include "uisupport/recordingprompts.h"
#include "uisupport/windowlookup.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace hq;
using testsupport::control;
using testsupport::topLevel;

namespace {

// Fourteen columns, in the order carRow and the boat row give their values.
const QByteArray Header = "Title,Category,Sub-Category,Description,Method,Price,Memo,Specific 1,Specific 2,"
                          "Specific 3,Specific 4,Specific 5,Display Phone,Photo 1\r\n";

// A car with the given title and photo; every specific the service names for cars is given.
QByteArray carRow(const QString& title, const QString& photo = {})
{
    // The memo holds a line break, so it is written quoted; its survival through posting and
    // export is checked later.
    return bulk::writeCsvRecord({title, "Vehicles", "Cars & Trucks", "Runs well", "price", "4500",
                                 "Two owners\nNew tires", "Mazda", "3", "2015", "98000", "Red", "yes", photo});
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    // The path written, or an empty string when the file cannot be opened or not every byte is
    // written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
}

QString writePhoto(const QTemporaryDir& dir, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    const QString path = dir.filePath(name);
    // A solid-colour JPEG at quality 95; returns its path, or an empty string when saving fails.
    return image.save(path, "JPG", 95) ? path : QString();
}

} // namespace

class ImportEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void importChecksPostsAndExports();
    void killMidBatchResumesEachRowOnce_data();
    void killMidBatchResumesEachRowOnce();
    void dropMidPhotoResumesByItself_data();
    void dropMidPhotoResumesByItself();
    void batchStoppedByTheMemberWaitsForPostAll();
    void aRowWhoseListingWasSweptIsMadeAgain();

private:
    void startClient();
    QWidget* logIn();
    bulk::ImportWindow* importWindow(QWidget* main) const;
    QString status(bulk::ImportWindow* window, int row) const;
    bool waitForStatus(bulk::ImportWindow* window, int row, const std::function<bool(const QString&)>& wanted,
                       int timeoutMs = 30000) const;
    // The member's published listings with this title, and the photo slots of each.
    QList<QList<int>> published(const QString& title);

    std::unique_ptr<QTemporaryDir> m_data;
    // Outlives each client, since startClient gives every new client this same folder.
    std::unique_ptr<QTemporaryDir> m_outbox;
    // Holds the CSV and photo files, placed under the home folder when HQ_SCREENSHOT_DIR is set.
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<server::Server> m_server;
    std::unique_ptr<test::RecordingPrompts> m_prompts;
    std::unique_ptr<app::ClientProgram> m_client;
};

void ImportEndToEnd::init()
{
    // Runs before each test function and each data row, so every test starts with an empty service
    // data folder.
    m_data = std::make_unique<QTemporaryDir>();
    m_outbox = std::make_unique<QTemporaryDir>();
    // The screenshot shows the file where a member keeps it, in the home folder (run it with a
    // scratch HOME).
    m_files = qEnvironmentVariableIsSet("HQ_SCREENSHOT_DIR")
                  ? std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/Listings-XXXXXX"))
                  : std::make_unique<QTemporaryDir>();
    QString error;
    m_server = testsupport::startService(m_data->path(), &error);
    QVERIFY2(m_server, qPrintable(error));
    startClient();
}

void ImportEndToEnd::cleanup()
{
    // The client goes first, before the service it is connected to, and the prompts go last since
    // the client was given their address.
    m_client.reset();
    m_server.reset();
    m_prompts.reset();
}

void ImportEndToEnd::startClient()
{
    // Replaces the prompts, so callers reset m_client first; the old client still holds the old
    // prompts' address.
    m_prompts = std::make_unique<test::RecordingPrompts>();
    m_client = testsupport::startClient(*m_server, m_prompts.get());
    m_client->keepOutbox(m_outbox->path());
    QVERIFY(testsupport::loginAlive());
}

QWidget* ImportEndToEnd::logIn()
{
    QWidget* login = topLevel(QStringLiteral("frmClient"));
    QTest::keyClicks(control<QLineEdit>(login, "txtUsername"), QString::fromLatin1(server::DemoUsername));
    QTest::keyClicks(control<QLineEdit>(login, "txtPassword"), QString::fromLatin1(server::DemoPassword));
    QTest::keyClick(control<QLineEdit>(login, "txtPassword"), Qt::Key_Return);
    QWidget* main = nullptr;
    // The QTRY macro returns from its enclosing function on failure, so it runs inside a lambda
    // and logIn still returns, giving null when frmMain never showed.
    [&] { QTRY_VERIFY_WITH_TIMEOUT((main = topLevel(QStringLiteral("frmMain"))), 10000); }();
    return main;
}

bulk::ImportWindow* ImportEndToEnd::importWindow(QWidget* main) const
{
    return main ? main->findChild<bulk::ImportWindow*>() : nullptr;
}

QString ImportEndToEnd::status(bulk::ImportWindow* window, int row) const
{
    const auto* list = control<QTreeView>(window, "lvRows");
    // The status is the text of the Status column in that row of lvRows.
    return list->model()->index(row, bulk::ImportWindow::Status).data().toString();
}

bool ImportEndToEnd::waitForStatus(bulk::ImportWindow* window, int row,
                                   const std::function<bool(const QString&)>& wanted, int timeoutMs) const
{
    // If the window is deleted during the wait, the condition stays false without touching it, and
    // the wait ends in false at the timeout.
    const QPointer<bulk::ImportWindow> alive(window);
    return QTest::qWaitFor([&] { return alive && wanted(status(window, row)); }, timeoutMs);
}

QList<QList<int>> ImportEndToEnd::published(const QString& title)
{
    // E.g. {{1}} means one published listing with a photo in slot 1, {{}} means one published
    // listing without photos, and an empty list means none is published.
    QList<QList<int>> found;
    const auto member = m_server->store().members().byName(QString::fromLatin1(server::DemoUsername));
    for (const server::Listing& listing : m_server->store().listings().ofMember(member->id)) {
        if (listing.title == title && listing.published) {
            found << m_server->store().listings().photoSlots(listing.id);
        }
    }
    return found;
}

void ImportEndToEnd::importChecksPostsAndExports()
{
    const QString photo = writePhoto(*m_files, QStringLiteral("red car.jpg"), QSize(80, 60));
    // Rows 0 to 3 are: a car with its photo, a car without a photo, a boat in a category the
    // service does not know, and a car whose photo file does not exist.
    QByteArray bytes = Header + carRow("Imported car one", QStringLiteral("red car.jpg")) + carRow("Imported car two");
    bytes += bulk::writeCsvRecord(
        {"Boat for sale", "Boats", "Sail", "Old", "Swap", "", "Needs paint", "", "", "", "", "", "", ""});
    bytes += carRow("Car without its photo", QStringLiteral("missing.jpg"));
    const QString csv = writeFile(*m_files, QStringLiteral("listings.csv"), bytes);

    QWidget* main = logIn();
    QVERIFY(main);
    auto* importButton = control<QPushButton>(main, "cmdImport");
    QTRY_VERIFY_WITH_TIMEOUT(importButton->isEnabled(), 10000);
    importButton->click();
    bulk::ImportWindow* window = importWindow(main);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("[Import Listings] - Hollowquay BETA v1.1"));
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Import"));
    // The import window keeps the main window disabled while it is open.
    QVERIFY(!main->isEnabled());

    m_prompts->chooseNext(csv);
    control<QPushButton>(window, "cmdOpen")->click();
    // The service is asked for the categories; each fault names its column and value.
    QVERIFY(waitForStatus(window, 2, [](const QString& s) { return s.contains(QStringLiteral("Category")); }));
    QCOMPARE(status(window, 0), QStringLiteral("Waiting"));
    QCOMPARE(status(window, 1), QStringLiteral("Waiting"));
    QCOMPARE(status(window, 2), QStringLiteral("Category \"Boats\" is not a category of the service."));
    QCOMPARE(status(window, 3), QStringLiteral("Photo 1: the file \"missing.jpg\" is not there."));

    // The rows and their statuses are read through the accessibility tree too.
    auto* list = control<QTreeView>(window, "lvRows");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Listings"));
    QAccessibleInterface* cell = nullptr;
    // The view lays its rows out once the events of the change have run.
    QTRY_VERIFY((cell = table->tableInterface()->cellAt(2, bulk::ImportWindow::Status)));
    QCOMPARE(cell->text(QAccessible::Name), status(window, 2));
    // Shown from the home folder, as a file manager shows it.
    if (m_files->path().startsWith(QDir::homePath() + u'/')) {
        QVERIFY(control<QLabel>(window, "lblFile")->text().startsWith(QStringLiteral("~/Listings-")));
    }
    // Saves a picture of the window only when HQ_SCREENSHOT_DIR names a folder.
    if (const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        QVERIFY(window->grab().save(out + QStringLiteral("/import.png")));
    }

    auto* postAll = control<QPushButton>(window, "cmdPostAll");
    QCOMPARE(postAll->text(), QStringLiteral("Post All"));
    QVERIFY(postAll->isEnabled());
    postAll->click();
    // Post All is disabled as soon as it is clicked.
    QVERIFY(!postAll->isEnabled());
    QVERIFY(waitForStatus(window, 1, [](const QString& s) { return s == QStringLiteral("Posted"); }));
    QCOMPARE(status(window, 0), QStringLiteral("Posted"));
    QVERIFY(status(window, 2).startsWith(QStringLiteral("Category")));
    // Only the two clean cars are published: the first with its photo in slot 1, the second with
    // none. The car with the missing photo is not published.
    QCOMPARE(published(QStringLiteral("Imported car one")), (QList<QList<int>>{{1}}));
    QCOMPARE(published(QStringLiteral("Imported car two")), (QList<QList<int>>{{}}));
    QVERIFY(published(QStringLiteral("Car without its photo")).isEmpty());
    // No prompt was shown during the whole posting.
    QVERIFY(m_prompts->shown.isEmpty());
    // The rows left with faults are not kept: nothing is left for the next login.
    QTRY_VERIFY(!QDirIterator(m_outbox->path(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories)
                     .hasNext());

    // Closing brings My Listings back, with the new listings in it; export writes them all.
    QPointer<bulk::ImportWindow> closing(window);
    control<QPushButton>(window, "cmdClose")->click();
    // closing becomes null once the window has been deleted.
    QTRY_VERIFY(closing.isNull());
    auto* myListings = control<QTreeView>(main, "lvMyListings");
    // The main window comes back enabled once the import window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(main->isEnabled() && myListings->isEnabled() && myListings->model()->rowCount() > 2,
                             10000);
    const QString exported = m_files->filePath(QStringLiteral("export.csv"));
    // The next file dialog answer is the export path, so cmdExport writes there.
    m_prompts->chooseNext(exported);
    control<QPushButton>(main, "cmdExport")->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exported) && myListings->isEnabled(), 20000);
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The export is read back with the importer's own reader, given the files folder.
    const bulk::ImportFile again = bulk::readImportFile(file.readAll(), m_files->path());
    QCOMPARE(again.rows.size(), myListings->model()->rowCount());
    const auto car = std::find_if(again.rows.begin(), again.rows.end(), [](const bulk::ImportRow& row) {
        return row.listing.title == QStringLiteral("Imported car one");
    });
    QVERIFY(car != again.rows.end());
    QCOMPARE(car->faults, QStringList());
    QCOMPARE(car->listing.memo, QStringLiteral("Two owners\nNew tires"));
    // specifics[3] is the fourth specific, the 98000 that carRow gives.
    QCOMPARE(car->listing.specifics[3], QStringLiteral("98000"));
    QVERIFY(car->listing.displayPhone);

    // The exported file imports again, and every row passes the service's checks.
    importButton->click();
    window = importWindow(main);
    QVERIFY(window);
    // openFile takes the path directly, without a file dialog.
    window->openFile(exported);
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "cmdPostAll")->isEnabled(), 10000);
    // Every row showing Waiting means the service's checks found no fault in any exported row.
    for (int row = 0; row < again.rows.size(); ++row) {
        QCOMPARE(status(window, row), QStringLiteral("Waiting"));
    }
}

void ImportEndToEnd::killMidBatchResumesEachRowOnce_data()
{
    // The row to watch and a piece of its status text; the client is destroyed as soon as that row
    // shows it.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("when");

    // The kill comes when the second row shows this step.
    QTest::newRow("before its id") << 1 << QStringLiteral("Creating");
    QTest::newRow("with its id") << 1 << QStringLiteral("Storing the details");
    QTest::newRow("mid-photo") << 1 << QStringLiteral("Uploading Photo");
    QTest::newRow("publishing") << 1 << QStringLiteral("Publishing");
}

void ImportEndToEnd::killMidBatchResumesEachRowOnce()
{
    QFETCH(int, row);
    QFETCH(QString, when);
    writePhoto(*m_files, QStringLiteral("car.jpg"), QSize(96, 72));
    const QStringList titles{"Batch car A", "Batch car B", "Batch car C"};
    QByteArray bytes = Header;
    for (const QString& title : titles) {
        bytes += carRow(title, QStringLiteral("car.jpg"));
    }
    // importAfterLogin hands the file over so the Import window opens with it once the member logs
    // in.
    m_client->importAfterLogin(writeFile(*m_files, QStringLiteral("batch.csv"), bytes));
    QWidget* main = logIn();
    bulk::ImportWindow* window = importWindow(main);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "cmdPostAll")->isEnabled(), 10000);
    control<QPushButton>(window, "cmdPostAll")->click();
    QVERIFY(waitForStatus(window, row, [&when](const QString& s) { return s.contains(when); }));

    // Killed: every object of the program goes at once, as with SIGKILL; the data folder stays.
    m_client.reset();
    // The new client gets the same service and the same outbox folder.
    startClient();
    main = logIn();
    // The Import window opens by itself after the new login, with row 0 already Posted.
    QTRY_VERIFY_WITH_TIMEOUT((window = importWindow(main)), 10000);
    QCOMPARE(status(window, 0), QStringLiteral("Posted"));
    // The batch goes on by itself where it was, without Post All.
    QVERIFY(!control<QPushButton>(window, "cmdPostAll")->isEnabled());
    QVERIFY(waitForStatus(
        window, 2, [](const QString& s) { return s == QStringLiteral("Posted"); }, 60000));
    for (const QString& title : titles) {
        // Each title is published exactly once, with its photo in slot 1, at whichever step the
        // kill came.
        QCOMPARE(published(title), (QList<QList<int>>{{1}}));
    }
    QVERIFY(m_prompts->shown.isEmpty());

    // All posted: the next login opens nothing by itself.
    m_client.reset();
    startClient();
    main = logIn();
    // 300 ms gives an unprompted window time to open before its absence is checked.
    QTest::qWait(300);
    QVERIFY(!importWindow(main));
}

void ImportEndToEnd::dropMidPhotoResumesByItself_data()
{
    // Which side drops: the service's main connection to the client, or the client's photo socket.
    QTest::addColumn<bool>("mainConnection");
    QTest::newRow("photo connection") << false;
    QTest::newRow("main connection") << true;
}

void ImportEndToEnd::dropMidPhotoResumesByItself()
{
    QFETCH(bool, mainConnection);
    writePhoto(*m_files, QStringLiteral("car.jpg"), QSize(96, 72));
    const QStringList titles{"Dropped car A", "Dropped car B"};
    QByteArray bytes = Header;
    for (const QString& title : titles) {
        bytes += carRow(title, QStringLiteral("car.jpg"));
    }
    m_client->importAfterLogin(writeFile(*m_files, QStringLiteral("drop.csv"), bytes));
    QWidget* main = logIn();
    bulk::ImportWindow* window = importWindow(main);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "cmdPostAll")->isEnabled(), 10000);
    control<QPushButton>(window, "cmdPostAll")->click();
    // Row 0 is mid-upload of its photo when the connection is dropped.
    QVERIFY(
        waitForStatus(window, 0, [](const QString& s) { return s.contains(QStringLiteral("Uploading Photo... ")); }));

    if (mainConnection) {
        // Lost on the way, as the service sees it: the member's session may be taken up again.
        const auto connections = m_server->mainService()->findChildren<server::ClientConnection*>();
        QVERIFY(!connections.isEmpty());
        for (server::ClientConnection* connection : connections) {
            connection->abortAsLost();
        }
    } else {
        // Only the client's photo socket is aborted; the main connection stays.
        m_client->session().photoSocket()->abort();
    }
    if (mainConnection) {
        // After the main connection is lost, row 0's status names the connection before the batch
        // goes on.
        QVERIFY(waitForStatus(window, 0, [](const QString& s) { return s.contains(QStringLiteral("connection")); }));
    }
    // Post All is not clicked again, so row 1 reaching Posted shows the batch went on by itself.
    QVERIFY(waitForStatus(
        window, 1, [](const QString& s) { return s == QStringLiteral("Posted"); }, 60000));
    QCOMPARE(status(window, 0), QStringLiteral("Posted"));
    for (const QString& title : titles) {
        QCOMPARE(published(title), (QList<QList<int>>{{1}}));
    }
}

void ImportEndToEnd::batchStoppedByTheMemberWaitsForPostAll()
{
    writePhoto(*m_files, QStringLiteral("car.jpg"), QSize(96, 72));
    const QStringList titles{"Stopped car A", "Stopped car B", "Stopped car C"};
    QByteArray bytes = Header;
    for (const QString& title : titles) {
        bytes += carRow(title, QStringLiteral("car.jpg"));
    }
    m_client->importAfterLogin(writeFile(*m_files, QStringLiteral("stopped.csv"), bytes));
    QWidget* main = logIn();
    bulk::ImportWindow* window = importWindow(main);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "cmdPostAll")->isEnabled(), 10000);
    control<QPushButton>(window, "cmdPostAll")->click();
    // Row 0 is in its photo step when the window is closed.
    QVERIFY(waitForStatus(window, 0, [](const QString& s) { return s.contains(QStringLiteral("Photo")); }));

    // Closed while posting, with Yes: the row under way is finished, the others are left.
    m_prompts->answerNext(ui::Answer::Yes);
    // The queued Yes answers the question raised by closing during a post.
    control<QPushButton>(window, "cmdClose")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!importWindow(main), 10000);
    // Row 0 still gets finished after the window is gone, and appears published with its photo.
    QTRY_COMPARE_WITH_TIMEOUT(published(titles.at(0)), (QList<QList<int>>{{1}}), 30000);

    m_client.reset();
    startClient();
    main = logIn();
    QTRY_VERIFY_WITH_TIMEOUT((window = importWindow(main)), 10000);
    QCOMPARE(status(window, 0), QStringLiteral("Posted"));
    // Not posted by itself: the member stopped it, and Post All goes on.
    auto* postAll = control<QPushButton>(window, "cmdPostAll");
    QTRY_VERIFY(postAll->isEnabled());
    // Half a second passes with no click, to show the batch does not restart by itself.
    QTest::qWait(500);
    QCOMPARE(status(window, 1), QStringLiteral("Waiting"));
    QVERIFY(published(titles.at(1)).isEmpty());
    postAll->click();
    QVERIFY(waitForStatus(
        window, 2, [](const QString& s) { return s == QStringLiteral("Posted"); }, 60000));
    for (const QString& title : titles) {
        QCOMPARE(published(title), (QList<QList<int>>{{1}}));
    }
}

void ImportEndToEnd::aRowWhoseListingWasSweptIsMadeAgain()
{
    const QStringList titles{"Swept car A", "Swept car B"};
    QByteArray bytes = Header;
    for (const QString& title : titles) {
        // No photos here, so published gives empty slot lists.
        bytes += carRow(title);
    }
    m_client->importAfterLogin(writeFile(*m_files, QStringLiteral("swept.csv"), bytes));
    QWidget* main = logIn();
    bulk::ImportWindow* window = importWindow(main);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "cmdPostAll")->isEnabled(), 10000);
    control<QPushButton>(window, "cmdPostAll")->click();
    // The client is destroyed once row 0's status mentions specifics; the listing the row made is
    // found on the service below.
    QVERIFY(waitForStatus(window, 0, [](const QString& s) { return s.contains(QStringLiteral("specifics")); }));
    m_client.reset();

    // Days later: the service has swept the listing, never published, that the row holds.
    const auto member = m_server->store().members().byName(QString::fromLatin1(server::DemoUsername));
    int swept = 0;
    for (const server::Listing& listing : m_server->store().listings().ofMember(member->id)) {
        if (listing.title == titles.at(0)) {
            // Removing it plays the part of the service's sweep. Exactly one such listing must
            // exist, so row 0 made only one.
            QVERIFY(m_server->store().listings().remove(listing.id));
            ++swept;
        }
    }
    QCOMPARE(swept, 1);
    startClient();
    main = logIn();
    QTRY_VERIFY_WITH_TIMEOUT((window = importWindow(main)), 10000);
    QVERIFY(waitForStatus(
        window, 1, [](const QString& s) { return s == QStringLiteral("Posted"); }, 60000));
    // Row 0 reaches Posted again with a new listing in place of the removed one, and each title is
    // published once.
    QCOMPARE(status(window, 0), QStringLiteral("Posted"));
    for (const QString& title : titles) {
        QCOMPARE(published(title), (QList<QList<int>>{{}}));
    }
}

QTEST_MAIN(ImportEndToEnd)
#include "tst_importendtoend.moc"
