/*
 * End-to-end tests that start the real service in a fresh temporary data folder and the real
 * client program, then drive the client's windows with simulated keys and clicks. They check the
 * results through the main window's list and through the pages and photos the service publishes
 * over HTTP. Each test logs in through the login window as the demo member and then runs one
 * member task. The first test adds a listing with photos through the new-listing wizard. The
 * second edits an existing listing, then replaces its photo through the change-photos window.
 */
#include "app/clientprogram.h"
#include "connection/session.h"
#include "listings/editlistingwindow.h"
#include "listings/newlistingwindow.h"
#include "photos/changephotoswindow.h"
#include "photos/photoslotswidget.h"
#include "seed.h"
#include "server.h"
#include "uisupport/livesession.h"
#include "uisupport/recordingprompts.h"
#include "uisupport/windowlookup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace hq;
using testsupport::choose;
using testsupport::control;
using testsupport::topLevel;

namespace {

// Fills an image of the given size with one flat colour and saves it as a JPEG at quality 95 in
// the temporary folder. It returns the saved file's path, or an empty string when the save fails.
QString writePhoto(const QTemporaryDir& dir, const QString& name, QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    return image.save(path, "JPG", 95) ? path : QString();
}

// JPEG compression shifts a flat colour slightly, so colours are compared with a tolerance of
// under 24 on each channel. For example, red (200, 30, 30) read back as (196, 33, 28) still
// matches. Blue (30, 60, 200) does not match it.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

} // namespace

// init and cleanup give every test its own data folder, service, prompt recorder and client, so no
// test sees another test's listings.
class ListingsEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void memberPostsAListingWithTwoPhotos();
    void memberEditsAListingAndReplacesItsPhotos();

private:
    QWidget* logIn();
    QByteArray fetch(const QString& path);
    int rowOf(QTreeView* list, const QString& title) const;

    // Holds the service's data. It is reset last in cleanup, so the folder is removed only after
    // the service using it has stopped.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<server::Server> m_server;
    std::unique_ptr<test::RecordingPrompts> m_prompts;
    std::unique_ptr<app::ClientProgram> m_client;
    // Lives as long as the test object, so both tests' photo files share this folder. Each test
    // writes its photos under different names.
    QTemporaryDir m_photos;
    QNetworkAccessManager m_http;
};

void ListingsEndToEnd::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QString error;
    // On failure the service leaves a reason in error, which the check below prints.
    m_server = testsupport::startService(m_data->path(), &error);
    QVERIFY2(m_server, qPrintable(error));

    m_prompts = std::make_unique<test::RecordingPrompts>();
    m_client = testsupport::startClient(*m_server, m_prompts.get());
    // The client's login window must be showing before logIn types into it.
    QVERIFY(topLevel(QStringLiteral("frmClient")));
    QVERIFY(testsupport::loginAlive());
}

void ListingsEndToEnd::cleanup()
{
    // The client goes first, while the service it talks to still exists; the service goes before
    // its data folder.
    m_client.reset();
    m_server.reset();
    m_prompts.reset();
    m_data.reset();
}

// Types the demo credentials and presses Return, then waits up to 10 s for the main window. It
// then waits until the member's list is enabled and holds more than one row, which means the first
// list conversation has finished.
QWidget* ListingsEndToEnd::logIn()
{
    QWidget* login = topLevel(QStringLiteral("frmClient"));
    QTest::keyClicks(control<QLineEdit>(login, "txtUsername"), QString::fromLatin1(server::DemoUsername));
    QTest::keyClicks(control<QLineEdit>(login, "txtPassword"), QString::fromLatin1(server::DemoPassword));
    QTest::keyClick(control<QLineEdit>(login, "txtPassword"), Qt::Key_Return);
    QWidget* main = nullptr;
    // The QTRY macros return from the enclosing function on failure, which only compiles in a void
    // function. Wrapping them in an immediately called lambda lets this method return a pointer;
    // on a timeout main stays null and the caller's QVERIFY fails.
    [&] { QTRY_VERIFY_WITH_TIMEOUT((main = topLevel(QStringLiteral("frmMain"))), 10000); }();
    auto* list = control<QTreeView>(main, "lvMyListings");
    [&] { QTRY_VERIFY_WITH_TIMEOUT(list && list->isEnabled() && list->model()->rowCount() > 1, 10000); }();
    return main;
}

// Sends a GET for the path to the service's web port on the local machine and waits up to 10 s. On
// a timeout or a network error it returns an empty array, which makes the callers' contains and
// QImage checks fail.
QByteArray ListingsEndToEnd::fetch(const QString& path)
{
    QNetworkReply* reply =
        m_http.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->webPort()).arg(path))));
    const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    // deleteLater frees the reply only on a later event-loop pass, so reading it on the next line
    // is still valid.
    reply->deleteLater();
    return done && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

// Column 1 holds the title, so this returns the first row whose title matches, or -1 when no row
// does.
int ListingsEndToEnd::rowOf(QTreeView* list, const QString& title) const
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()->index(row, 1).data().toString() == title) {
            return row;
        }
    }
    return -1;
}

void ListingsEndToEnd::memberPostsAListingWithTwoPhotos()
{
    const QColor red(200, 30, 30);
    const QColor blue(30, 60, 200);
    // The two photos get different sizes and colours, so each served image can be matched to the
    // slot it was put in.
    const QString first = writePhoto(m_photos, QStringLiteral("front view.jpg"), QSize(80, 60), red);
    const QString second = writePhoto(m_photos, QStringLiteral("side.jpg"), QSize(64, 48), blue);
    QWidget* main = logIn();
    QVERIFY(main);

    control<QPushButton>(main, "cmdAdd")->click();
    auto* wizard = main->findChild<listings::NewListingWindow*>();
    QVERIFY(wizard);
    auto* category = control<QComboBox>(wizard, "cboCategory");
    // The categories come from the service, so this waits for them. "> 0" requires the entry to
    // sit after the combo box's first item.
    QTRY_VERIFY_WITH_TIMEOUT(category->findText(QStringLiteral("Vehicles")) > 0, 10000);
    QVERIFY(choose(category, QStringLiteral("Vehicles")));
    auto* sub = control<QComboBox>(wizard, "cboSubCategory");
    QTRY_VERIFY_WITH_TIMEOUT(sub->findText(QStringLiteral("Cars & Trucks")) > 0, 10000);
    QVERIFY(choose(sub, QStringLiteral("Cars & Trucks")));
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 2, 10000);

    const QString title = QStringLiteral("Red hatchback, end to end");
    QTest::keyClicks(control<QLineEdit>(wizard, "txtTitle"), title);
    QTest::keyClicks(control<QLineEdit>(wizard, "txtDescription"), QStringLiteral("Low mileage"));
    control<QPlainTextEdit>(wizard, "txtMemo")->setPlainText(QStringLiteral("Winter tires.\nNew brakes."));
    QTest::keyClicks(control<QLineEdit>(wizard, "txtPrice"), QStringLiteral("4500"));
    control<QCheckBox>(wizard, "chkDispName")->setChecked(true);
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 3, 10000);
    // The label reads "Make:" only once the fields specific to the chosen subcategory have
    // arrived.
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(wizard, "lblSpecific1")->text(), QStringLiteral("Make:"), 10000);
    const QStringList specifics{"Mazda", "3 Sport", "2015", "98000", "Red"};
    for (int i = 0; i < specifics.size(); ++i) {
        // The values go to txtSpecific1 through txtSpecific5 in list order.
        control<QLineEdit>(wizard, qPrintable(QStringLiteral("txtSpecific%1").arg(i + 1)))->setText(specifics[i]);
    }
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 4, 10000);
    // The listing already has an ID at step 4, before any photo is uploaded; the photo URLs below
    // are built from it.
    const QString id = wizard->newListingId();
    QVERIFY(!id.isEmpty());

    auto* slots = wizard->findChild<photos::PhotoSlotsWidget*>();
    // Slots 1 and 3 are filled and slot 2 is left empty; the last check of this test relies on
    // that.
    slots->choosePhoto(1, first);
    slots->choosePhoto(3, second);
    control<QPushButton>(wizard, "cmdNext")->click();
    // The wait is longer here because this step uploads both photos.
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 5, 30000);
    // The QPointer turns null once the wizard is deleted, which is how its closing is detected.
    QPointer<listings::NewListingWindow> closing(wizard);
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_VERIFY(closing.isNull());
    // No prompt may have appeared anywhere along the way.
    QVERIFY(m_prompts->shown.isEmpty());

    // The main window's list, refreshed while the wizard stored the details, shows the listing.
    auto* list = control<QTreeView>(main, "lvMyListings");
    QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled() && rowOf(list, title) >= 0, 10000);
    QCOMPARE(list->model()->index(rowOf(list, title), 0).data().toString(), id);
    QCOMPARE(list->model()->index(rowOf(list, title), 2).data().toString(), QStringLiteral("Vehicles"));

    // The published page shows its fields and both photos.
    const QString page = QString::fromUtf8(fetch(QStringLiteral("/listings/%1.htm").arg(id)));
    for (const QString& expected :
         QStringList{title, "Low mileage", "4500", "Winter tires.", "New brakes.", "Mazda", "98000", "Vehicles"}) {
        QVERIFY2(page.contains(expected), qPrintable(expected));
    }
    // Photos are published as /photos/<id>-<slot>.jpg. Each one must be linked from the page,
    // decode with its original size, and keep its colour at the centre; for the 80×60 photo that
    // is pixel (40, 30).
    for (const auto& [slot, colour, size] : {std::tuple{1, red, QSize(80, 60)}, std::tuple{3, blue, QSize(64, 48)}}) {
        const QString photo = QStringLiteral("/photos/%1-%2.jpg").arg(id).arg(slot);
        QVERIFY2(page.contains(photo), qPrintable(photo));
        const QImage image = QImage::fromData(fetch(photo));
        QVERIFY2(!image.isNull(), qPrintable(photo));
        QCOMPARE(image.size(), size);
        QVERIFY(near(image.pixelColor(size.width() / 2, size.height() / 2), colour));
    }
    QVERIFY(!page.contains(QStringLiteral("/photos/%1-2.jpg").arg(id)));
}

// Opens an existing listing of the demo member and changes it in two separate ways. First it saves
// new details, then it replaces the photo through Change Photos. Both changes must reach the
// published page.
void ListingsEndToEnd::memberEditsAListingAndReplacesItsPhotos()
{
    QWidget* main = logIn();
    QVERIFY(main);
    auto* list = control<QTreeView>(main, "lvMyListings");
    const int row = rowOf(list, QStringLiteral("ThinkPad T480 laptop"));
    QVERIFY(row >= 0);
    const QString id = list->model()->index(row, 0).data().toString();
    // The row is selected by a real click on its ID cell, so Edit acts on it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    control<QPushButton>(main, "cmdEdit")->click();
    auto* editor = main->findChild<listings::EditListingWindow*>();
    QVERIFY(editor);
    // Finish is enabled only once the listing's details have loaded into the editor.
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(editor, "cmdFinish")->isEnabled(), 10000);
    QCOMPARE(control<QLineEdit>(editor, "txtTitle")->text(), QStringLiteral("ThinkPad T480 laptop"));
    QCOMPARE(control<QComboBox>(editor, "cboSubCategory")->currentText(), QStringLiteral("Computers"));
    QCOMPARE(control<QPlainTextEdit>(editor, "txtMemo")->toPlainText(),
             QStringLiteral("Battery holds about five hours.\nComes with the charger."));
    // Save starts disabled and is enabled only after a field has changed.
    QVERIFY(!control<QPushButton>(editor, "cmdSave")->isEnabled());

    auto* title = control<QLineEdit>(editor, "txtTitle");
    // Selecting all first makes the typed text replace the old title instead of being added to it.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("ThinkPad T480, price drop"));
    control<QLineEdit>(editor, "txtPrice")->setText(QStringLiteral("399"));
    QVERIFY(control<QPushButton>(editor, "cmdSave")->isEnabled());
    control<QPushButton>(editor, "cmdSave")->click();
    // The loading frame shows as soon as Save is clicked and hides when the save is done; Save is
    // then disabled again until the next change.
    QVERIFY(control<QWidget>(editor, "fraLoading")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!control<QWidget>(editor, "fraLoading")->isVisible(), 10000);
    QVERIFY(!control<QPushButton>(editor, "cmdSave")->isEnabled());
    QCOMPARE(editor->savedListing().title, QStringLiteral("ThinkPad T480, price drop"));
    QVERIFY(m_prompts->shown.isEmpty());

    // Change Photos replaces the photos; its closing publishes the listing again.
    const QColor green(40, 170, 60);
    const QString replacement = writePhoto(m_photos, QStringLiteral("new.jpg"), QSize(48, 36), green);
    control<QPushButton>(editor, "cmdPhotos")->click();
    auto* photos = main->findChild<photos::ChangePhotosWindow*>();
    QVERIFY(photos);
    photos->photoSlots()->choosePhoto(1, replacement);
    QPointer<photos::ChangePhotosWindow> uploading(photos);
    control<QPushButton>(photos, "cmdUpload")->click();
    // The change-photos window closes itself once its upload is done. The registry then reports
    // the edit window as active again.
    QTRY_VERIFY_WITH_TIMEOUT(uploading.isNull(), 30000);
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("EditListing"));

    QPointer<listings::EditListingWindow> closing(editor);
    control<QPushButton>(editor, "cmdFinish")->click();
    QTRY_VERIFY(closing.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled() && rowOf(list, QStringLiteral("ThinkPad T480, price drop")) >= 0, 10000);

    const QString page = QString::fromUtf8(fetch(QStringLiteral("/listings/%1.htm").arg(id)));
    QVERIFY(page.contains(QStringLiteral("ThinkPad T480, price drop")));
    QVERIFY(page.contains(QStringLiteral("399")));
    const QImage image = QImage::fromData(fetch(QStringLiteral("/photos/%1-1.jpg").arg(id)));
    QCOMPARE(image.size(), QSize(48, 36));
    // (24, 18) is the centre of the 48×36 replacement photo.
    QVERIFY(near(image.pixelColor(24, 18), green));
}

QTEST_MAIN(ListingsEndToEnd)
#include "tst_listingsendtoend.moc"
