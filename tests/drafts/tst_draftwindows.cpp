/*
 * Drives the client's windows end to end against a test server, to check that unsaved input is
 * kept as JSON draft files in a temporary folder and offered back. init starts a fresh server, a
 * recording prompt stub and a client for each test. kill drops only the client and starts another
 * on the same draft folder, so a test can leave a draft behind, log in again and answer the
 * recorded question. Tests read the draft folder directly, either by polling or after
 * waitForWrites. The helpers reach every window and control by object name.
 */
#include "account/editprofilewindow.h"
#include "app/clientprogram.h"
#include "drafts/core/draftcontent.h"
#include "drafts/core/draftstore.h"
#include "drafts/draftkeeper.h"
#include "listings/editlistingwindow.h"
#include "listings/newlistingwindow.h"
#include "photos/photoslotswidget.h"
#include "seed.h"
#include "server.h"
#include "store.h"
#include "ui/countedlist.h"
#include "uisupport/livesession.h"
#include "uisupport/recordingprompts.h"
#include "uisupport/windowlookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace hq;
using testsupport::choose;
using testsupport::control;
using testsupport::topLevel;

namespace {

// The demo member's name as a QString. It is the default login and the member every Demo draft is
// stored under.
const QString Demo = QString::fromLatin1(server::DemoUsername);

// Every draft file under the folder, by path, with what it holds.
QMap<QString, QJsonObject> draftFiles(const QString& folder)
{
    // Keyed by path, so iteration follows sorted path order. A file that cannot be opened is
    // skipped. A file that is not a JSON object still counts, with an empty object.
    QMap<QString, QJsonObject> files;
    // Searched recursively because drafts sit in per-member folders under the root. Only names
    // matching *.json count.
    QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            files.insert(path, QJsonDocument::fromJson(file.readAll()).object());
        }
    }
    return files;
}

// Paths of all files under the folder, at any depth, matching the pattern. Used to find a draft
// that was set aside under another name.
QStringList filesNamed(const QString& folder, const QString& pattern)
{
    QStringList found;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

} // namespace

// Each private slot is one QtTest case. init runs before it and cleanup after it, so every case
// gets its own server, client and folders.
class DraftWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void wizardDraftSurvivesAKill();
    void keptDraftWaitsUntilDiscarded();
    void anotherMembersDraftIsNeverShown();
    void unreadableDraftIsSetAside();
    void editListingDraftResumesOverTheLoadedListing();
    void profileDraftNeverHoldsThePassword_data();
    void profileDraftNeverHoldsThePassword();
    void duplicateStoresTheSameFieldsUnderANewId();

private:
    void startClient();
    // Destroys the whole client without closing any window, as a kill does.
    void kill();
    QWidget* logIn(const QString& username = Demo, const QString& password = QString::fromLatin1(server::DemoPassword));
    listings::NewListingWindow* add(QWidget* main);
    // Opens edit profile from the main window; loaded: once its profile has come.
    account::EditProfileWindow* editProfile(QWidget* main, bool loaded);
    void selectRow(QWidget* main, const QString& title);
    // The single draft file whose fields satisfy the test, waited for.
    QJsonObject waitForDraft(const std::function<bool(const QJsonObject&)>& test);

    // The server's data folder, made anew in each init.
    std::unique_ptr<QTemporaryDir> m_data;
    // The draft folder. Only m_client is reset by kill, so drafts outlive a restarted client.
    std::unique_ptr<QTemporaryDir> m_drafts;
    std::unique_ptr<server::Server> m_server;
    // Kept across kill, so its shown list counts the questions from both clients in one test.
    std::unique_ptr<test::RecordingPrompts> m_prompts;
    std::unique_ptr<app::ClientProgram> m_client;
    // Made once for the whole test object, not per case. It holds the photo image written by the
    // kill test.
    QTemporaryDir m_photos;
};

// A failed QVERIFY2 here returns from init with the reason from startService, and QtTest skips
// that case.
void DraftWindows::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_drafts = std::make_unique<QTemporaryDir>();
    QString error;
    m_server = testsupport::startService(m_data->path(), &error);
    QVERIFY2(m_server, qPrintable(error));
    m_prompts = std::make_unique<test::RecordingPrompts>();
    startClient();
}

// Resets in the reverse of creation: the client goes before the server it talks to, and the
// folders go last.
void DraftWindows::cleanup()
{
    m_client.reset();
    m_server.reset();
    m_prompts.reset();
    m_data.reset();
    m_drafts.reset();
}

// keepDrafts points each new client at the same m_drafts folder. Checks that the login window is
// up before a test touches it.
void DraftWindows::startClient()
{
    m_client = testsupport::startClient(*m_server, m_prompts.get());
    m_client->keepDrafts(m_drafts->path());
    QVERIFY(testsupport::loginAlive());
}

void DraftWindows::kill()
{
    m_client.reset();
    startClient();
}

// Types the credentials and presses Return. Waits up to 10 s for the main window, then for the
// listings list to become enabled, which the tests take as the main window being ready.
QWidget* DraftWindows::logIn(const QString& username, const QString& password)
{
    QWidget* login = topLevel(QStringLiteral("frmClient"));
    control<QLineEdit>(login, "txtUsername")->setText(username);
    control<QLineEdit>(login, "txtPassword")->setText(password);
    QTest::keyClick(control<QLineEdit>(login, "txtPassword"), Qt::Key_Return);
    QWidget* main = nullptr;
    // QTRY_VERIFY returns on failure, which needs a void function. The lambda lets this helper
    // still return a pointer.
    [&] { QTRY_VERIFY_WITH_TIMEOUT((main = topLevel(QStringLiteral("frmMain"))), 10000); }();
    auto* list = control<QTreeView>(main, "lvMyListings");
    // If the list is not found the pointer is null, and this check fails after its timeout.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(list && list->isEnabled(), 10000); }();
    return main;
}

// Clicks Add and returns the NewListingWindow child of main, or nullptr. Any draft question comes
// during the click, so tests queue the answer with answerNext before calling this.
listings::NewListingWindow* DraftWindows::add(QWidget* main)
{
    control<QPushButton>(main, "cmdAdd")->click();
    return main->findChild<listings::NewListingWindow*>();
}

// When loaded is set, waits for cmdFinish to become enabled, which the tests take as the profile
// having arrived.
account::EditProfileWindow* DraftWindows::editProfile(QWidget* main, bool loaded)
{
    control<QToolButton>(main, "picEditProfile")->click();
    auto* profile = main->findChild<account::EditProfileWindow*>();
    if (profile && loaded) {
        auto* finish = control<QPushButton>(profile, "cmdFinish");
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), 10000); }();
    }
    return profile;
}

// Waits for an enabled list with more than one row. Then it clicks the cell in column 0 of the
// first row whose column 1 text equals the title. If no row matches, the test fails with the title
// as its message.
void DraftWindows::selectRow(QWidget* main, const QString& title)
{
    auto* list = control<QTreeView>(main, "lvMyListings");
    QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled() && list->model()->rowCount() > 1, 10000);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()->index(row, 1).data().toString() == title) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(row, 0)).center());
            return;
        }
    }
    QFAIL(qPrintable(title));
}

// Polls all draft files for up to 10 s. Each file's "fields" object goes to the test, but the
// whole root is returned, so callers can read "member" and "written". The first match in path
// order wins. On timeout the test fails and an empty object is returned.
QJsonObject DraftWindows::waitForDraft(const std::function<bool(const QJsonObject&)>& test)
{
    QJsonObject found;
    const auto look = [&] {
        const QMap<QString, QJsonObject> files = draftFiles(m_drafts->path());
        for (const QJsonObject& root : files) {
            if (test(root.value("fields").toObject())) {
                found = root;
                return true;
            }
        }
        return false;
    };
    // Wrapped in a lambda because QTRY_VERIFY returns on failure and this function returns a
    // value.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(look(), 10000); }();
    return found;
}

void DraftWindows::wizardDraftSurvivesAKill()
{
    // A real image file for the photo slot, saved as JPEG under m_photos.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photo = m_photos.filePath(QStringLiteral("side.jpg"));
    QVERIFY(image.save(photo));

    QWidget* main = logIn();
    auto* wizard = add(main);
    QVERIFY(wizard);
    // No draft exists yet, so opening the wizard asks nothing.
    QVERIFY(m_prompts->shown.isEmpty());
    auto* category = control<QComboBox>(wizard, "cboCategory");
    // The categories arrive from the server, so this waits. Requiring > 0 means the match is not
    // the first entry.
    QTRY_VERIFY_WITH_TIMEOUT(category->findText(QStringLiteral("Vehicles")) > 0, 10000);
    QVERIFY(choose(category, QStringLiteral("Vehicles")));
    auto* sub = control<QComboBox>(wizard, "cboSubCategory");
    QTRY_VERIFY_WITH_TIMEOUT(sub->findText(QStringLiteral("Cars & Trucks")) > 0, 10000);
    QVERIFY(choose(sub, QStringLiteral("Cars & Trucks")));
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 2, 10000);
    // The listing id given on reaching step 2. It is kept to show that the resumed wizard gets
    // another one.
    const QString firstId = wizard->newListingId();

    // Three thousand characters plus a second line, so the draft must keep a long, multi-line memo
    // whole.
    const QString memo = QString(3000, QChar(u'x')) + QStringLiteral("\nNew brakes.");
    QTest::keyClicks(control<QLineEdit>(wizard, "txtTitle"), QStringLiteral("Red hatchback"));
    QTest::keyClicks(control<QLineEdit>(wizard, "txtDescription"), QStringLiteral("Low mileage"));
    control<QPlainTextEdit>(wizard, "txtMemo")->setPlainText(memo);
    control<QRadioButton>(wizard, "OptMethod_1")->click();
    QTest::keyClicks(control<QLineEdit>(wizard, "txtEach"), QStringLiteral("25"));
    control<QCheckBox>(wizard, "chkDispPhone")->setChecked(true);
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(wizard, "lblSpecific1")->text(), QStringLiteral("Make:"), 10000);
    const QStringList specifics{"Mazda", "3 Sport", "2015", "98000", "Red"};
    for (int i = 0; i < specifics.size(); ++i) {
        control<QLineEdit>(wizard, qPrintable(QStringLiteral("txtSpecific%1").arg(i + 1)))->setText(specifics[i]);
    }
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 4, 10000);
    // The widget's slot 2 appears as index 1 in the draft's arrays. A turn of -1 is expected back
    // as 3 in photoTurns.
    wizard->findChild<photos::PhotoSlotsWidget*>()->choosePhoto(2, photo);
    wizard->findChild<photos::PhotoSlotsWidget*>()->turnPhoto(2, -1);

    // Stored steps do not end the draft: the listing is not whole until its photos are sent.
    const QJsonObject written = waitForDraft([&](const QJsonObject& fields) {
        return fields.value("photos").toArray().at(1).toString() == photo &&
               fields.value("photoTurns").toArray().at(1).toInt() == 3;
    });
    // The draft records the member who wrote it.
    QCOMPARE(written.value("member").toString(), Demo);
    // The wizard is still open when the client is destroyed, so only the written draft carries the
    // input over.
    kill();

    main = logIn();
    // Queued before add, so the question raised while the wizard opens gets Resume.
    m_prompts->answerNext(ui::Answer::Resume);
    wizard = add(main);
    QVERIFY(wizard);
    // Exactly one question was shown, and it offers resume, keep and discard.
    QCOMPARE(m_prompts->shown.size(), 1);
    const auto question = m_prompts->shown.first();
    QCOMPARE(question.buttons, ui::Buttons::ResumeKeepDiscard);
    QCOMPARE(question.title, QStringLiteral("Question"));
    const QDateTime when = QDateTime::fromString(written.value("written").toString(), Qt::ISODateWithMs);
    // The question's text must include the draft's "written" time, parsed with milliseconds and
    // formatted by drafts::writtenText.
    QVERIFY2(question.text.contains(drafts::writtenText(when)), qPrintable(question.text));

    // From step 1, every field back.
    QCOMPARE(wizard->currentStep(), 1);
    category = control<QComboBox>(wizard, "cboCategory");
    sub = control<QComboBox>(wizard, "cboSubCategory");
    // The sub-category fills in only after its list loads, so this polls.
    QTRY_COMPARE_WITH_TIMEOUT(sub->currentText(), QStringLiteral("Cars & Trucks"), 10000);
    QCOMPARE(category->currentText(), QStringLiteral("Vehicles"));
    QCOMPARE(control<QLineEdit>(wizard, "txtTitle")->text(), QStringLiteral("Red hatchback"));
    QCOMPARE(control<QLineEdit>(wizard, "txtDescription")->text(), QStringLiteral("Low mileage"));
    QCOMPARE(control<QPlainTextEdit>(wizard, "txtMemo")->toPlainText(), memo);
    QVERIFY(control<QRadioButton>(wizard, "OptMethod_1")->isChecked());
    QCOMPARE(control<QLineEdit>(wizard, "txtEach")->text(), QStringLiteral("25"));
    QVERIFY(control<QCheckBox>(wizard, "chkDispPhone")->isChecked());
    // A box that was never touched comes back unchecked.
    QVERIFY(!control<QCheckBox>(wizard, "chkDispName")->isChecked());
    for (int i = 0; i < specifics.size(); ++i) {
        QCOMPARE(control<QLineEdit>(wizard, qPrintable(QStringLiteral("txtSpecific%1").arg(i + 1)))->text(),
                 specifics[i]);
    }
    QCOMPARE(wizard->findChild<photos::PhotoSlotsWidget*>()->photoPath(2), photo);
    QCOMPARE(wizard->findChild<photos::PhotoSlotsWidget*>()->photoTurns(2), 3);
    // Slot 1 stays empty because only slot 2 was filled.
    QVERIFY(wizard->findChild<photos::PhotoSlotsWidget*>()->photoPath(1).isEmpty());

    // The member goes on as before, with a listing of its own.
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 2, 10000);
    // Moving on to step 2 again gives a fresh listing id, not the one from before the kill.
    QVERIFY(!wizard->newListingId().isEmpty());
    QVERIFY(wizard->newListingId() != firstId);
    QCOMPARE(control<QLineEdit>(wizard, "txtTitle")->text(), QStringLiteral("Red hatchback"));
}

void DraftWindows::keptDraftWaitsUntilDiscarded()
{
    QWidget* main = logIn();
    auto* wizard = add(main);
    auto* category = control<QComboBox>(wizard, "cboCategory");
    QTRY_VERIFY_WITH_TIMEOUT(category->findText(QStringLiteral("Sports")) > 0, 10000);
    QVERIFY(choose(category, QStringLiteral("Sports")));
    // Choosing a category alone is enough to write a draft.
    waitForDraft([](const QJsonObject& fields) { return fields.value("category").toString() == "Sports"; });
    // Cancel has no question: what was typed stays for the next opening.
    QPointer<QWidget> closing(wizard);
    control<QPushButton>(wizard, "cmdCancel")->click();
    // The QPointer goes null once the window is deleted, so this waits for the cancel to finish
    // closing it.
    QTRY_VERIFY(closing.isNull());
    // The draft survived the cancel.
    QCOMPARE(draftFiles(m_drafts->path()).size(), 1);

    // Unanswered (Escape), the question keeps the draft; the wizard opens empty.
    wizard = add(main);
    // No answer was queued, so the question is shown once and counted.
    QCOMPARE(m_prompts->shown.size(), 1);
    category = control<QComboBox>(wizard, "cboCategory");
    QTRY_VERIFY_WITH_TIMEOUT(category->findText(QStringLiteral("Sports")) > 0, 10000);
    // The category is still on the placeholder entry, so the kept draft was not applied.
    QCOMPARE(category->currentText(), ui::SelectEntry);
    closing = wizard;
    wizard->close();
    QTRY_VERIFY(closing.isNull());
    // waitForWrites lets any write from closing land before the folder is counted.
    m_client->services().drafts->waitForWrites();
    QCOMPARE(draftFiles(m_drafts->path()).size(), 1);

    // Answering Discard removes the file, so the folder is polled until it is empty.
    m_prompts->answerNext(ui::Answer::Discard);
    wizard = add(main);
    QCOMPARE(m_prompts->shown.size(), 2);
    QTRY_VERIFY(draftFiles(m_drafts->path()).isEmpty());
    closing = wizard;
    wizard->close();
    QTRY_VERIFY(closing.isNull());

    wizard = add(main);
    QVERIFY(wizard);
    // With no draft left, opening asks nothing, and the count stays at 2.
    QCOMPARE(m_prompts->shown.size(), 2);
}

void DraftWindows::anotherMembersDraftIsNeverShown()
{
    // A second member is made directly in the server's store, with its password sealed by the
    // server's secret box and marked verified, so it can log in.
    const qint64 id = m_server->store().members().reserveName(QStringLiteral("riley"));
    connection::MemberProfile profile;
    profile.username = QStringLiteral("riley");
    profile.firstName = QStringLiteral("Riley");
    profile.country = QStringLiteral("Canada");
    profile.provState = QStringLiteral("Ontario");
    profile.cityTown = QStringLiteral("Ottawa");
    profile.email = QStringLiteral("riley@example.org");
    QVERIFY(
        m_server->store().members().storeProfile(id, profile, m_server->secretBox().seal(QStringLiteral("riley1234"))));
    QVERIFY(m_server->store().members().markVerified(id));

    QWidget* main = logIn();
    auto* wizard = add(main);
    auto* category = control<QComboBox>(wizard, "cboCategory");
    QTRY_VERIFY_WITH_TIMEOUT(category->findText(QStringLiteral("Sports")) > 0, 10000);
    QVERIFY(choose(category, QStringLiteral("Sports")));
    // Leaves a Sports draft under the demo member before the kill.
    waitForDraft([](const QJsonObject& fields) { return fields.value("category").toString() == "Sports"; });
    kill();

    main = logIn(QStringLiteral("riley"), QStringLiteral("riley1234"));
    wizard = add(main);
    QVERIFY(wizard);
    // The second member is asked nothing about the demo member's draft.
    QVERIFY(m_prompts->shown.isEmpty());
    // The other member's draft is left in place.
    QCOMPARE(draftFiles(m_drafts->path()).size(), 1);
}

void DraftWindows::unreadableDraftIsSetAside()
{
    // Builds the demo member's NewListing draft path with the store's own path rules, for a slot
    // named "broken".
    drafts::DraftStore paths(m_drafts->path());
    drafts::Draft broken;
    broken.window = QStringLiteral("NewListing");
    broken.slot = QStringLiteral("broken");
    const QString path = paths.filePath(Demo, broken);
    // Writes a cut-off JSON text that cannot be parsed as a draft.
    QVERIFY(drafts::DraftStore::writeFile(paths.memberFolder(Demo), path, "{\"format\":\"hollowquay-draft\",\"ver"));

    QWidget* main = logIn();
    auto* wizard = add(main);
    QVERIFY(wizard);
    QVERIFY(m_prompts->shown.isEmpty());
    // Opening the wizard moved the unreadable file away from its draft path, without a question.
    QVERIFY(!QFile::exists(path));
    const QStringList aside = filesNamed(m_drafts->path(), QStringLiteral("*.unreadable-*"));
    // Exactly one set-aside file exists, and it holds the same bytes as before.
    QCOMPARE(aside.size(), 1);
    QFile kept(aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"format\":\"hollowquay-draft\",\"ver"));
    // The window works as ever.
    QTRY_VERIFY_WITH_TIMEOUT(control<QComboBox>(wizard, "cboCategory")->findText(QStringLiteral("Vehicles")) > 0,
                             10000);
}

void DraftWindows::editListingDraftResumesOverTheLoadedListing()
{
    const QString stored = QStringLiteral("ThinkPad T480 laptop");
    QWidget* main = logIn();
    // The listing must exist on the server before the editor opens.
    selectRow(main, stored);
    control<QPushButton>(main, "cmdEdit")->click();
    auto* editor = main->findChild<listings::EditListingWindow*>();
    QVERIFY(editor);
    // cmdFinish turning enabled marks the listing as loaded.
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(editor, "cmdFinish")->isEnabled(), 10000);
    QVERIFY(choose(control<QComboBox>(editor, "cboSubCategory"), QStringLiteral("Phones")));
    // The specific labels follow the sub-category, so "Model:" shows that Phones took effect.
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(editor, "lblSpecific2")->text(), QStringLiteral("Model:"), 10000);
    control<QLineEdit>(editor, "txtTitle")->setText(QStringLiteral("ThinkPad, price drop"));
    control<QCheckBox>(editor, "chkDispName")->click();
    // The draft must hold the new title and displayName false. The click cleared a box that was
    // checked when the listing loaded.
    waitForDraft([](const QJsonObject& fields) {
        return fields.value("title").toString() == "ThinkPad, price drop" && !fields.value("displayName").toBool();
    });
    kill();

    main = logIn();
    selectRow(main, stored);
    // Queued before Edit, so the question raised when the editor opens gets Resume.
    m_prompts->answerNext(ui::Answer::Resume);
    control<QPushButton>(main, "cmdEdit")->click();
    editor = main->findChild<listings::EditListingWindow*>();
    QVERIFY(editor);
    QCOMPARE(m_prompts->shown.size(), 1);
    // The draft is applied over the listing once the listing has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(editor, "cmdFinish")->isEnabled(), 10000);
    auto* save = control<QPushButton>(editor, "cmdSave");
    QCOMPARE(control<QLineEdit>(editor, "txtTitle")->text(), QStringLiteral("ThinkPad, price drop"));
    QCOMPARE(control<QComboBox>(editor, "cboSubCategory")->currentText(), QStringLiteral("Phones"));
    QCOMPARE(control<QLabel>(editor, "lblSpecific2")->text(), QStringLiteral("Model:"));
    QVERIFY(!control<QCheckBox>(editor, "chkDispName")->isChecked());
    // The saved copy still holds the stored title and sub-category, so only the fields took the
    // draft.
    QCOMPARE(editor->savedListing().title, stored);
    QCOMPARE(editor->savedListing().subCategory, QStringLiteral("Computers"));
    // Save is enabled because the fields differ from the saved listing.
    QVERIFY(save->isEnabled());

    // Save follows the differences from the stored listing, one by one.
    QVERIFY(choose(control<QComboBox>(editor, "cboSubCategory"), QStringLiteral("Computers")));
    // Back on Computers, the labels return to "Processor:".
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(editor, "lblSpecific2")->text(), QStringLiteral("Processor:"), 10000);
    control<QCheckBox>(editor, "chkDispName")->click();
    // The title still differs, so Save stays enabled.
    QVERIFY(save->isEnabled());
    control<QLineEdit>(editor, "txtTitle")->setText(stored);
    // Every field now matches the saved listing, so Save turns off.
    QVERIFY(!save->isEnabled());

    // A stored change ends the draft.
    control<QLineEdit>(editor, "txtTitle")->setText(QStringLiteral("ThinkPad T480"));
    // Waits until the draft holds the new title before saving.
    waitForDraft([](const QJsonObject& fields) { return fields.value("title").toString() == "ThinkPad T480"; });
    save->click();
    // cmdFinish turning enabled again marks the save as done.
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(editor, "cmdFinish")->isEnabled(), 10000);
    m_client->services().drafts->waitForWrites();
    // The saved listing leaves no draft file.
    QVERIFY(draftFiles(m_drafts->path()).isEmpty());
}

void DraftWindows::profileDraftNeverHoldsThePassword_data()
{
    // Both rows run the same test. The second also emits the session's resumed signal after
    // opening the profile.
    QTest::addColumn<bool>("loadAskedAgain");
    QTest::newRow("resumed") << false;
    // The resumed draft outlives a load started again after a reconnection.
    QTest::newRow("resumed, the load asked again") << true;
}

void DraftWindows::profileDraftNeverHoldsThePassword()
{
    QFETCH(bool, loadAskedAgain);
    QWidget* main = logIn();
    auto* profile = editProfile(main, true);
    QVERIFY(profile);
    // Whatever the loaded profile shows in the password box, which may be empty.
    const QString storedPassword = control<QLineEdit>(profile, "txtPassword")->text();
    control<QLineEdit>(profile, "txtPassword")->setText(QStringLiteral("Zq8newsecret"));
    // A new password alone leaves nothing to keep.
    profile->findChild<drafts::DraftKeeper*>()->flush();
    m_client->services().drafts->waitForWrites();
    QVERIFY(draftFiles(m_drafts->path()).isEmpty());
    control<QLineEdit>(profile, "txtFirstName")->setText(QStringLiteral("Dana-Lee"));
    control<QLineEdit>(profile, "txtPhone")->setText(QStringLiteral("4165550199"));
    QVERIFY(choose(control<QComboBox>(profile, "cboCityTown"), QStringLiteral("Ottawa")));
    const QJsonObject written = waitForDraft([](const QJsonObject& fields) {
        return fields.value("firstName").toString() == "Dana-Lee" && fields.value("cityTown").toString() == "Ottawa";
    });
    // The raw bytes of every file are searched, not just the parsed fields.
    for (const QString& path : draftFiles(m_drafts->path()).keys()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("Zq8newsecret"));
        // The stored password is searched for only when it is non-empty. QByteArray::contains
        // finds an empty array in any bytes, so it would always fail.
        QVERIFY(storedPassword.isEmpty() || !bytes.contains(storedPassword.toUtf8()));
    }
    kill();

    main = logIn();
    m_prompts->answerNext(ui::Answer::Resume);
    profile = editProfile(main, false);
    QVERIFY(profile);
    if (loadAskedAgain) {
        // Stands in for a reconnection that asks for the profile again. The draft values must
        // still win.
        Q_EMIT m_client->session().resumed();
    }
    QCOMPARE(m_prompts->shown.size(), 1);
    // The city fills in only after the load, so this polls.
    QTRY_COMPARE_WITH_TIMEOUT(control<QComboBox>(profile, "cboCityTown")->currentText(), QStringLiteral("Ottawa"),
                              10000);
    QCOMPARE(control<QLineEdit>(profile, "txtFirstName")->text(), QStringLiteral("Dana-Lee"));
    QCOMPARE(control<QLineEdit>(profile, "txtPhone")->text(), QStringLiteral("4165550199"));
    // The password box shows the loaded value, not the new one typed before the kill.
    QCOMPARE(control<QLineEdit>(profile, "txtPassword")->text(), storedPassword);
    QCOMPARE(control<QComboBox>(profile, "cboProvState")->currentText(), QStringLiteral("Ontario"));
    // Resumed fields differ from the stored profile, so Save is enabled.
    QVERIFY(control<QPushButton>(profile, "cmdSave")->isEnabled());

    control<QPushButton>(profile, "cmdSave")->click();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(profile, "cmdFinish")->isEnabled(), 10000);
    // Saving updates the session's current member.
    QCOMPARE(m_client->session().currentMember().firstName, QStringLiteral("Dana-Lee"));
    m_client->services().drafts->waitForWrites();
    QVERIFY(draftFiles(m_drafts->path()).isEmpty());
}

void DraftWindows::duplicateStoresTheSameFieldsUnderANewId()
{
    const QString original = QStringLiteral("2012 Honda Civic LX, one owner");
    QWidget* main = logIn();
    auto* duplicate = control<QPushButton>(main, "cmdDuplicate");
    QVERIFY(duplicate);
    QCOMPARE(duplicate->text(), QStringLiteral("Duplicate"));
    // Duplicate must come right after Edit in the tab order.
    QCOMPARE(control<QPushButton>(main, "cmdEdit")->nextInFocusChain(), duplicate);
    selectRow(main, original);
    auto* list = control<QTreeView>(main, "lvMyListings");
    // Column 0 of the selected row holds the listing id, read as an integer.
    const qint64 originalId = list->selectionModel()->selectedRows().first().data().toLongLong();

    QVERIFY(duplicate->isEnabled());
    // Takes a screenshot of the main window only when HQ_SCREENSHOT_DIR is set.
    if (const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        QVERIFY(main->grab().save(out + QStringLiteral("/main.png")));
    }
    duplicate->click();
    listings::NewListingWindow* wizard = nullptr;
    // The wizard may open after the click returns, so this polls for it.
    QTRY_VERIFY_WITH_TIMEOUT((wizard = main->findChild<listings::NewListingWindow*>()), 10000);
    // A duplicate opens without a draft question.
    QVERIFY(m_prompts->shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(control<QComboBox>(wizard, "cboSubCategory")->currentText(),
                              QStringLiteral("Cars & Trucks"), 10000);
    // Photos are not carried over to the copy.
    QVERIFY(wizard->findChild<photos::PhotoSlotsWidget*>()->photoPath(1).isEmpty());
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 2, 10000);
    const qint64 newId = wizard->newListingId().toLongLong();
    // The copy gets its own positive id, unlike the original's.
    QVERIFY(newId > 0 && newId != originalId);
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(wizard, "lblSpecific1")->text(), QStringLiteral("Make:"), 10000);
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 4, 10000);
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->currentStep(), 5, 10000);
    QPointer<QWidget> closing(wizard);
    // Next on step 5 stores the listing and closes the wizard.
    control<QPushButton>(wizard, "cmdNext")->click();
    QTRY_VERIFY(closing.isNull());
    QVERIFY(m_prompts->shown.isEmpty());

    const std::optional<server::Listing> from = m_server->store().listings().byId(originalId);
    std::optional<server::Listing> copy;
    // Polls the server's store until the copy exists and is published.
    QTRY_VERIFY_WITH_TIMEOUT((copy = m_server->store().listings().byId(newId)) && copy->published, 10000);
    QVERIFY(from);
    // Each field pair is compared in turn, and the pair's name is the failure message.
    for (const auto& [name, a, b] :
         {std::tuple{"category", from->category, copy->category},
          std::tuple{"sub-category", from->subCategory, copy->subCategory},
          std::tuple{"title", from->title, copy->title},
          std::tuple{"description", from->description, copy->description},
          std::tuple{"price method", from->priceMethod, copy->priceMethod},
          std::tuple{"price", from->price, copy->price}, std::tuple{"each", from->each, copy->each},
          std::tuple{"memo", from->memo, copy->memo}}) {
        QVERIFY2(a == b, name);
    }
    QCOMPARE(copy->specifics, from->specifics);
    QCOMPARE(copy->dispName, from->dispName);
    QCOMPARE(copy->allowEmail, from->allowEmail);
    QCOMPARE(copy->dispPhone, from->dispPhone);
    // The copy has no photo slots on the server.
    QVERIFY(m_server->store().listings().photoSlots(newId).isEmpty());
    // A stored listing leaves no draft behind.
    m_client->services().drafts->waitForWrites();
    // Finishing the duplicate leaves the draft folder empty.
    QVERIFY(draftFiles(m_drafts->path()).isEmpty());
}

// Builds the application object and runs every private slot. The moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(DraftWindows)
#include "tst_draftwindows.moc"
