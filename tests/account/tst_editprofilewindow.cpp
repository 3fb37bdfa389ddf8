/*
 * Drives the edit profile window through its main window, against a ProfileResponder answering on
 * a scripted peer. It covers the loading panel, the loaded profile and layout, closing with and
 * without edits, Save following differences from the loaded profile, the cascading location lists,
 * saving with reload, requests made again after a resumed connection, failed checks, and which
 * typed characters inputs keep. init() connects a session by hand, sets the member as login left
 * it, and loads the main window; tests open the edit window by its picture button. Prompts are
 * recorded, so tests queue answers and read texts and beeps.
 */
#include "account/editprofilewindow.h"
#include "app/memberwindows.h"
#include "connection/session.h"
#include "listings/mainwindow.h"
#include "loginfixture.h"
#include "profileresponder.h"
#include "support/scriptedpeer.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace hq;
using hq::test::ProfileResponder;
using hq::test::RecordingPrompts;
using hq::testsupport::ScriptedPeer;

namespace {

const QString Select = QStringLiteral("<Select>");
const QString LeaveUnsaved = QStringLiteral("Are you sure you want to continue without saving?");

// Builds a reply body in the responder's format for a test to send by hand.
QString body(const QString& code, const QStringList& fields = {})
{
    return ProfileResponder::body(code, fields);
}

// Types text as key presses, whatever the characters (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* input, const QString& text)
{
    // The key code is Key_Space for a space, a letter's or digit's upper-case code, or Key_unknown
    // otherwise; the character itself travels in the event text, which QLineEdit inserts. So "¦"
    // goes as Key_unknown with text "¦".
    for (const QChar c : text) {
        const int key = c == u' '                     ? int(Qt::Key_Space)
                        : c.isDigit() || c.isLetter() ? int(c.toUpper().unicode())
                                                      : int(Qt::Key_unknown);
        // Press and release are both sent, as a real keystroke would produce.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(input, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(input, &release);
    }
}

} // namespace

class EditProfileWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadingPanelFollowsTheChunks();
    void loadPlacesTheStoredProfile();
    void closeWithoutEditsAsksNothing();
    void saveFollowsTheDifferenceFromTheLoadedProfile_data();
    void saveFollowsTheDifferenceFromTheLoadedProfile();
    void anotherCountryResetsTheLevelsBelow();
    void closingWithUnsavedChanges();
    void saveStoresAndReloadsUnderSaving();
    void requestLostWithTheConnectionIsMadeAgain_data();
    void requestLostWithTheConnectionIsMadeAgain();
    void failedChecksKeepEditing_data();
    void failedChecksKeepEditing();
    void typedCharacters_data();
    void typedCharacters();

private:
    template <typename T = QWidget> T* control(const char* name) const
    {
        return m_edit->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* box(const char* name) const { return control<QLineEdit>(name); }
    QPushButton* save() const { return control<QPushButton>("cmdSave"); }
    // The loading panel is shown while a load or a save runs.
    bool panelShown() const { return control("fraLoading")->isVisible(); }
    void open();
    void openLoaded();
    void pick(QComboBox* list, const QString& entry);
    QString greeting() const;

    std::unique_ptr<ScriptedPeer> m_peer;
    ProfileResponder* m_responder = nullptr;
    std::unique_ptr<connection::ClientSession> m_session;
    connection::ProgramServices m_services;
    std::unique_ptr<RecordingPrompts> m_prompts;
    QPointer<listings::MainWindow> m_main;
    QPointer<account::EditProfileWindow> m_edit;
};

void EditProfileWindowTest::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    m_responder = new ProfileResponder(*m_peer);
    m_responder->fillSample();
    // With empty endpoints, the main socket is connected to the peer by hand, so nothing else
    // opens or keeps the connection.
    m_session = std::make_unique<connection::ClientSession>(connection::Endpoints{});
    m_prompts = std::make_unique<RecordingPrompts>();
    m_session->mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), m_peer->port());
    QVERIFY(m_session->mainSocket()->waitForConnected(5000));
    QVERIFY(m_peer->waitForClient());

    // As LOGINGOOD left it: no password or "located in", and the names as they were at login.
    connection::MemberProfile member;
    member.username = QStringLiteral("ann");
    member.firstName = QStringLiteral("Annie");
    member.lastName = QStringLiteral("Lee");
    member.cityTown = QStringLiteral("Toronto");
    member.provState = QStringLiteral("Ontario");
    member.country = QStringLiteral("Canada");
    member.phone = QStringLiteral("5551234");
    member.email = QStringLiteral("ann@example.com");
    // The first name "Annie" differs from the stored "Ann", which lets tests tell a greeting
    // rebuilt from the loaded profile from the one login gave.
    m_session->setCurrentMember(member);

    m_main = new listings::MainWindow(*m_session, *m_prompts, m_services);
    // Lets the main window's picEditProfile button open the edit window, which open() relies on.
    app::MemberWindows::openEditProfileFrom(*m_main, *m_session, *m_prompts, m_services);
    m_main->load();
    // The main window's load sends a PING; waiting for it, then clearing the record, leaves
    // bodies() holding only what the edit window sends.
    QVERIFY(m_peer->waitForBody(QStringLiteral("PING¦")));
    m_peer->clearBodies();
}

void EditProfileWindowTest::cleanup()
{
    // The edit window, a child of the main window, is deleted with it; the session goes before the
    // peer it is connected to, and the responder goes with the peer.
    delete m_main;
    m_session.reset();
    m_peer.reset();
    m_prompts.reset();
}

void EditProfileWindowTest::open()
{
    QTest::mouseClick(m_main->findChild<QToolButton*>(QStringLiteral("picEditProfile")), Qt::LeftButton);
    // Looked up among the main window's children, so this also checks that the edit window is
    // parented there.
    m_edit = m_main->findChild<account::EditProfileWindow*>();
    QVERIFY(m_edit);
}

void EditProfileWindowTest::openLoaded()
{
    open();
    // The panel hides once chunk 4 is placed, and the e-mail from that chunk confirms it.
    QTRY_VERIFY(!panelShown());
    QCOMPARE(box("txtEmail")->text(), QStringLiteral("ann@example.com"));
}

void EditProfileWindowTest::pick(QComboBox* list, const QString& entry)
{
    // Steps with arrow keys from the current entry so the list's change handling runs as for a
    // member; fails if the entry is not in the list.
    const int target = list->findText(entry);
    QVERIFY(target >= 0);
    list->setFocus();
    while (list->currentIndex() != target) {
        QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
}

QString EditProfileWindowTest::greeting() const
{
    // Welcome and location texts joined by "|", so one comparison checks both.
    return m_main->findChild<QLabel*>(QStringLiteral("lblWelcome"))->text() + u'|' +
           m_main->findChild<QLabel*>(QStringLiteral("lblLocation"))->text();
}

void EditProfileWindowTest::loadingPanelFollowsTheChunks()
{
    for (int chunk = 1; chunk <= 4; ++chunk) {
        // All four chunk requests are left hanging, so each reply below is sent by hand and the
        // panel can be seen between them.
        m_responder->unanswered.insert(QStringLiteral("EP_LOADUSERDATA-") + QString::number(chunk));
    }
    // Enter on the picture button opens the window as a click does.
    QToolButton* button = m_main->findChild<QToolButton*>(QStringLiteral("picEditProfile"));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    m_edit = m_main->findChild<account::EditProfileWindow*>();
    QVERIFY(m_edit);

    auto* progress = control<QProgressBar>("ProgressBar");
    // While loading, Save, Finish, the inputs and the main window are disabled, and EditProfile is
    // the registry's active window.
    QVERIFY(panelShown());
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Loading..."));
    QCOMPARE(progress->value(), 0);
    QVERIFY(!save()->isEnabled());
    QVERIFY(!control<QPushButton>("cmdFinish")->isEnabled());
    QVERIFY(!control("fraInputs")->isEnabled());
    QVERIFY(!m_main->isEnabled());
    QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("EditProfile"));
    // The country list's refill resets the levels below it, each request going out twice.
    const QString selectCity = QStringLiteral("EP_LOADCITYTOWN¦<Select>¦<Select>");
    // Lists are asked for with "<Select>" while no country or province is chosen.
    QTRY_COMPARE(m_peer->bodies().size(), 8);
    QCOMPARE(m_peer->bodies(),
             QStringList({"EP_LOADCOUNTRY¦", "EP_LOADUSERDATA-1¦ann", "EP_LOADPROVSTATE¦<Select>",
                          "EP_LOADPROVSTATE¦<Select>", selectCity, selectCity, selectCity, selectCity}));
    // Canada, Brazil and the "<Select>" entry.
    QCOMPARE(control<QComboBox>("cboCountry")->count(), 3);

    // Each chunk reply moves the bar on by 25 and leads to the request for the next chunk.
    const struct
    {
        QString reply;
        int progress;
        QString request;
    } chunks[] = {
        {body("EP_USERDATA-1", {"ann", "Secret1", "Ann", "Lee"}), 25, "EP_LOADUSERDATA-2¦ann"},
        {body("EP_USERDATA-2", {"Canada"}), 50, "EP_LOADUSERDATA-3¦ann"},
        {body("EP_USERDATA-3", {"Ontario"}), 75, "EP_LOADUSERDATA-4¦ann"},
    };
    for (const auto& chunk : chunks) {
        m_responder->send(chunk.reply);
        QVERIFY(m_peer->waitForBody(chunk.request));
        QCOMPARE(progress->value(), chunk.progress);
        QVERIFY(panelShown());
        // The lists refilled between chunks differ from the member as last loaded, but Save waits
        // for the load to end.
        QVERIFY(!save()->isEnabled());
    }
    // After chunk 3 the town list for Canada and Ontario arrives: Toronto, Ottawa and "<Select>".
    QTRY_COMPARE(control<QComboBox>("cboCityTown")->count(), 3);
    // hasUnsavedChanges already counts the refilled lists, while Save is held off.
    QVERIFY(m_edit->hasUnsavedChanges());
    QVERIFY(!save()->isEnabled());

    m_responder->send(body("EP_USERDATA-4", {"Toronto", "ann@example.com", "5551234", "the old mill"}));
    QTRY_VERIFY(!panelShown());
    // Once the last chunk is placed the bar stands at 99, not 100.
    QCOMPARE(progress->value(), 99);
    QVERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    QVERIFY(control("fraInputs")->isEnabled());
    QVERIFY(!save()->isEnabled());
    QVERIFY(!m_edit->hasUnsavedChanges());
    // Focus goes to the password, the first input the member can edit, since the user name is
    // read-only.
    QCOMPARE(m_edit->focusWidget(), box("txtPassword"));
}

void EditProfileWindowTest::loadPlacesTheStoredProfile()
{
    openLoaded();
    QCOMPARE(m_edit->objectName(), QStringLiteral("frmEditProfile"));
    QCOMPARE(m_edit->windowTitle(), QStringLiteral("[Edit Profile] - Hollowquay BETA v1.1"));
    QVERIFY(!(m_edit->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(m_edit->minimumSize(), m_edit->maximumSize());
    QCOMPARE(m_edit->parentWidget(), m_main.data());
    QCOMPARE(control<QLabel>("lblWelcome")->text(), QStringLiteral("Need to make some changes?"));

    // Each input with the text of the label whose buddy it is, its length limit and its loaded
    // value.
    const struct
    {
        const char* name;
        const char* label;
        int maxLength;
        QString text;
    } boxes[] = {
        {"txtUsername", "Username:", 50, "ann"},
        {"txtPassword", "Password:", 20, "Secret1"},
        {"txtFirstName", "First Name:", 100, "Ann"},
        {"txtLastName", "Last Name:", 100, "Lee"},
        {"txtLocatedIn", "Located In:", 225, "the old mill"},
        {"txtEmail", "Email:", 225, "ann@example.com"},
        {"txtPhone", "Phone:", 10, "5551234"},
    };
    for (const auto& b : boxes) {
        QLineEdit* input = box(b.name);
        QCOMPARE(input->text(), b.text);
        QCOMPARE(input->maxLength(), b.maxLength);
        const auto labels = m_edit->findChildren<QLabel*>();
        const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == input; });
        QVERIFY2(label != labels.end() && (*label)->text() == QLatin1String(b.label), b.name);
    }
    // The user name is shown but cannot be edited, which is why the half-marker rows of the
    // exchange test leave it out.
    QVERIFY(box("txtUsername")->isReadOnly());

    // Tab goes down the inputs in their rows, then to the buttons.
    const QStringList tabOrder = hq::test::LoginFixture::tabOrder(box("txtUsername"));
    QCOMPARE(tabOrder,
             QStringList({"txtUsername", "txtPassword", "txtFirstName", "txtLastName", "cboCountry", "cboProvState",
                          "cboCityTown", "txtLocatedIn", "txtEmail", "txtPhone", "cmdFinish"}));
    // Save, disabled until something differs, has its place before Finish.
    save()->setEnabled(true);
    QCOMPARE(hq::test::LoginFixture::tabOrder(box("txtPhone")).mid(0, 3),
             QStringList({"txtPhone", "cmdSave", "cmdFinish"}));
    save()->setEnabled(false);
    QVERIFY(!box("txtPassword")->text().isEmpty());
    // The password shows one asterisk per character.
    QCOMPARE(box("txtPassword")->displayText(), QString(box("txtPassword")->text().size(), u'*'));
    QCOMPARE(control<QComboBox>("cboCountry")->currentText(), QStringLiteral("Canada"));
    QCOMPARE(control<QComboBox>("cboProvState")->currentText(), QStringLiteral("Ontario"));
    QCOMPARE(control<QComboBox>("cboCityTown")->currentText(), QStringLiteral("Toronto"));

    // The whole stored profile is now the member as last loaded, the two fields LOGINGOOD lacks included.
    const connection::MemberProfile& member = m_session->currentMember();
    QCOMPARE(QStringList({member.username, member.password, member.firstName, member.lastName, member.country,
                          member.provState, member.cityTown, member.email, member.phone, member.locatedIn}),
             QStringList({"ann", "Secret1", "Ann", "Lee", "Canada", "Ontario", "Toronto", "ann@example.com", "5551234",
                          "the old mill"}));
    QVERIFY(!save()->isEnabled());
}

void EditProfileWindowTest::closeWithoutEditsAsksNothing()
{
    openLoaded();
    QTest::mouseClick(control<QPushButton>("cmdFinish"), Qt::LeftButton);
    // Finish closes and deletes the window; the QPointer becomes null once it is gone.
    QTRY_VERIFY(m_edit.isNull());
    QVERIFY2(m_prompts->shown.isEmpty(), qPrintable(m_prompts->texts().join(u"|")));
    // The greeting follows the freshly loaded profile ("Ann", not the "Annie" of the login).
    QCOMPARE(greeting(), QStringLiteral("Welcome Ann Lee to Hollowquay!|in Toronto, Ontario, Canada"));
    QVERIFY(m_main->isEnabled());
    QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("Main"));
    // The window has left the registry, and Main is the active window again.
    QVERIFY(m_session->registry().window(hq::connection::WindowId::EditProfile) == nullptr);
}

void EditProfileWindowTest::saveFollowsTheDifferenceFromTheLoadedProfile_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<bool>("enabled");

    // Each row types into an input from its end, then presses Backspace; enabled is whether Save
    // must be on afterwards. "type and delete" and "located in" come back to the loaded text, so
    // Save goes off again, and the phone row only deletes.
    QTest::newRow("type and delete") << "txtFirstName"
                                     << "x" << 1 << false;
    QTest::newRow("letter case only") << "txtFirstName"
                                      << "ANN" << 3 << true;
    QTest::newRow("password") << "txtPassword"
                              << "2" << 0 << true;
    QTest::newRow("located in, back to as loaded") << "txtLocatedIn"
                                                   << "mill" << 4 << false;
    QTest::newRow("phone") << "txtPhone"
                           << "" << 1 << true;
}

void EditProfileWindowTest::saveFollowsTheDifferenceFromTheLoadedProfile()
{
    QFETCH(QString, input);
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(bool, enabled);

    openLoaded();
    QLineEdit* edited = box(qPrintable(input));
    edited->setFocus();
    edited->end(false);
    // The letter case row replaces the whole name through the selection ("Ann" to "ANN") instead
    // of appending, so no Backspace follows.
    if (input == QLatin1String("txtFirstName") && typed == QLatin1String("ANN")) {
        edited->selectAll();
        QTest::keyClicks(edited, typed);
        backspaces = 0;
    } else {
        QTest::keyClicks(edited, typed);
        // Typing anything enables Save at once; a row that types nothing leaves it off.
        QCOMPARE(save()->isEnabled(), !typed.isEmpty());
    }
    for (int i = 0; i < backspaces; ++i) {
        QTest::keyClick(edited, Qt::Key_Backspace);
    }
    QCOMPARE(save()->isEnabled(), enabled);
    QCOMPARE(m_edit->hasUnsavedChanges(), enabled);
}

void EditProfileWindowTest::anotherCountryResetsTheLevelsBelow()
{
    openLoaded();
    auto* country = control<QComboBox>("cboCountry");
    auto* provState = control<QComboBox>("cboProvState");
    auto* cityTown = control<QComboBox>("cboCityTown");
    // Brazil has no provinces in the sample, so after the refill the province and town lists hold
    // only "<Select>".
    pick(country, QStringLiteral("Brazil"));
    QVERIFY(save()->isEnabled());
    QTRY_COMPARE(cityTown->count(), 1);
    QCOMPARE(provState->currentText(), Select);
    QCOMPARE(cityTown->currentText(), Select);
    QVERIFY(save()->isEnabled());

    m_peer->clearBodies();
    QTest::mouseClick(save(), Qt::LeftButton);
    // Saving with no province or town chosen fails the fill check before anything is sent, and
    // focus goes to the country list.
    QCOMPARE(m_prompts->texts(), QStringList{"You must fill in all of the fields."});
    QCOMPARE(m_prompts->shown.first().title, QStringLiteral("Error"));
    QCOMPARE(m_prompts->shown.first().icon, ui::Icon::Critical);
    QCOMPARE(m_edit->focusWidget(), country);
    QVERIFY(!panelShown());

    // Back to the stored country: its provinces come again, and the window is as loaded once the
    // province and town are picked again.
    pick(country, QStringLiteral("Canada"));
    QTRY_COMPARE(provState->count(), 3);
    pick(provState, QStringLiteral("Ontario"));
    QTRY_COMPARE(cityTown->count(), 3);
    QVERIFY(save()->isEnabled());
    pick(cityTown, QStringLiteral("Toronto"));
    // Picking Toronto again makes the window equal the loaded profile, so Save goes off, and no
    // save was ever sent.
    QVERIFY(!save()->isEnabled());
    QCOMPARE(m_peer->count(u"EP_EDITUSER"), 0);
}

void EditProfileWindowTest::closingWithUnsavedChanges()
{
    openLoaded();
    box("txtFirstName")->setFocus();
    box("txtFirstName")->selectAll();
    QTest::keyClicks(box("txtFirstName"), QStringLiteral("Zed"));
    const QString before = greeting();

    // No: the window stays, with the edit and Save as they were.
    m_prompts->answerNext(ui::Answer::No);
    QTest::mouseClick(control<QPushButton>("cmdFinish"), Qt::LeftButton);
    QCOMPARE(m_prompts->texts(), QStringList{LeaveUnsaved});
    QCOMPARE(m_prompts->shown.first().title, QStringLiteral("Question"));
    QCOMPARE(m_prompts->shown.first().buttons, ui::Buttons::YesNo);
    QVERIFY(m_edit && m_edit->isVisible());
    QCOMPARE(box("txtFirstName")->text(), QStringLiteral("Zed"));
    QVERIFY(save()->isEnabled());
    QVERIFY(!m_main->isEnabled());
    QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("EditProfile"));
    QCOMPARE(greeting(), before);

    // Yes, by the close box: the greeting comes from the stored profile, not from the discarded edit.
    m_prompts->answerNext(ui::Answer::Yes);
    // close() asks the same question as Finish; this time the queued answer is Yes.
    m_edit->close();
    QTRY_VERIFY(m_edit.isNull());
    QCOMPARE(m_prompts->shown.size(), 2);
    // The discarded edit never reached the session member, so the greeting still uses "Ann".
    QCOMPARE(greeting(), QStringLiteral("Welcome Ann Lee to Hollowquay!|in Toronto, Ontario, Canada"));
    QCOMPARE(m_session->currentMember().firstName, QStringLiteral("Ann"));
    QVERIFY(m_main->isEnabled());
}

void EditProfileWindowTest::saveStoresAndReloadsUnderSaving()
{
    openLoaded();
    box("txtPhone")->clear();
    box("txtPhone")->setFocus();
    QTest::keyClicks(box("txtPhone"), QStringLiteral("5559876"));
    pick(control<QComboBox>("cboCityTown"), QStringLiteral("Ottawa"));
    // Chunk 4 of the reload that follows the save is left hanging so the panel can be seen
    // mid-reload.
    m_responder->unanswered.insert(QStringLiteral("EP_LOADUSERDATA-4"));
    m_peer->clearBodies();

    QTest::mouseClick(save(), Qt::LeftButton);
    QVERIFY(panelShown());
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Saving..."));
    QVERIFY(!save()->isEnabled());
    QVERIFY(!control<QPushButton>("cmdFinish")->isEnabled());

    QVERIFY(m_peer->waitForBody(u"EP_LOADUSERDATA-4"));
    // Save sends EP_EDITUSER, then the reload starts over from the country list and chunk 1.
    QCOMPARE(m_peer->bodies().mid(0, 3),
             QStringList({"EP_EDITUSER¦ann¦Secret1¦Ann¦Lee¦Canada¦Ontario¦Ottawa¦ann@example.com¦5559876¦the old mill",
                          "EP_LOADCOUNTRY¦", "EP_LOADUSERDATA-1¦ann"}));
    // The reload runs under the same panel, still "Saving...".
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Saving..."));
    // Three reload chunks answered, 25 each.
    QCOMPARE(control<QProgressBar>("ProgressBar")->value(), 75);
    QVERIFY(panelShown());

    // The member as last loaded is what the service sends back, not what was typed.
    m_responder->send(body("EP_USERDATA-4", {"Ottawa", "ann@example.com", "555-9876", "the old mill"}));
    QTRY_VERIFY(!panelShown());
    QCOMPARE(m_session->currentMember().phone, QStringLiteral("555-9876"));
    QCOMPARE(m_session->currentMember().cityTown, QStringLiteral("Ottawa"));
    QCOMPARE(box("txtPhone")->text(), QStringLiteral("555-9876"));
    QVERIFY(!save()->isEnabled());
    QVERIFY(control<QPushButton>("cmdFinish")->isEnabled());

    QTest::mouseClick(control<QPushButton>("cmdFinish"), Qt::LeftButton);
    // Finish after a completed save asks nothing, and the greeting shows the reloaded town.
    QTRY_VERIFY(m_edit.isNull());
    QVERIFY(m_prompts->shown.isEmpty());
    QCOMPARE(greeting(), QStringLiteral("Welcome Ann Lee to Hollowquay!|in Ottawa, Ontario, Canada"));
}

void EditProfileWindowTest::requestLostWithTheConnectionIsMadeAgain_data()
{
    QTest::addColumn<QString>("lost");
    QTest::newRow("a chunk of the load") << "EP_LOADUSERDATA-2";
    QTest::newRow("the save") << "EP_EDITUSER";
}

void EditProfileWindowTest::requestLostWithTheConnectionIsMadeAgain()
{
    QFETCH(QString, lost);
    // The chosen request goes unanswered, as the connection took its answer with it.
    m_responder->unanswered.insert(lost);
    if (lost == QLatin1String("EP_EDITUSER")) {
        openLoaded();
        box("txtPhone")->clear();
        box("txtPhone")->setFocus();
        QTest::keyClicks(box("txtPhone"), QStringLiteral("5559876"));
        QTest::mouseClick(save(), Qt::LeftButton);
    } else {
        open();
    }
    QVERIFY(m_peer->waitForBody(lost));
    QVERIFY(panelShown());

    // The answer went with the connection; the reconnection tells the server who is logged in.
    m_responder->unanswered.clear();
    m_peer->clearBodies();
    // resumed() makes the window send the hanging request again; with unanswered now empty, the
    // responder answers it this time.
    Q_EMIT m_session->resumed();
    QVERIFY(m_peer->waitForBody(lost));
    QTRY_VERIFY(!panelShown());
    QVERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    if (lost == QLatin1String("EP_EDITUSER")) {
        // The save goes out exactly once more, and the reload after it returns the stored phone,
        // matching what was typed.
        QCOMPARE(m_peer->count(u"EP_EDITUSER"), 1);
        QCOMPARE(box("txtPhone")->text(), QStringLiteral("5559876"));
    }
}

void EditProfileWindowTest::failedChecksKeepEditing_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // Each row gives the input, the text set in it, the expected message and the control that gets
    // focus. An empty last name sends focus to the password, the first editable input, and a bad
    // e-mail keeps it on the e-mail.
    QTest::newRow("empty last name") << "txtLastName"
                                     << ""
                                     << "You must fill in all of the fields to continue."
                                     << "txtPassword";
    QTest::newRow("e-mail without a dot after the @")
        << "txtEmail"
        << "ann@example"
        << "E-mail must be in the proper format. (eg. someone@example.com)"
        << "txtEmail";
}

void EditProfileWindowTest::failedChecksKeepEditing()
{
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    openLoaded();
    box(qPrintable(input))->setText(text);
    // Focus starts on Finish so the check can be seen moving it.
    control<QPushButton>("cmdFinish")->setFocus();
    m_peer->clearBodies();
    QTest::mouseClick(save(), Qt::LeftButton);
    QCOMPARE(m_prompts->texts(), QStringList{message});
    QCOMPARE(m_edit->focusWidget(), box(qPrintable(focus)));
    QVERIFY(!panelShown());
    QVERIFY(save()->isEnabled());
    QCOMPARE(box(qPrintable(input))->text(), text);
    // Nothing was stored: the next request is the first the service sees.
    m_session->sendCommand(u"PING¦");
    QVERIFY(m_peer->waitForBody(u"PING¦"));
    QCOMPARE(m_peer->bodies(), QStringList{"PING¦"});
}

void EditProfileWindowTest::typedCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("beeps");

    // kept is the text left after typing, and beeps counts the refused characters. Spaces vanish
    // silently from password and e-mail but stay in names. The phone keeps digits, "(" and ".",
    // beeping at ")", letters, hyphen and space. The separator and characters beyond Windows-1252
    // are refused with a beep.
    QTest::newRow("space in the password") << "txtPassword"
                                           << "a b"
                                           << "ab" << 0;
    QTest::newRow("space in the e-mail") << "txtEmail"
                                         << " x@y.z"
                                         << "x@y.z" << 0;
    QTest::newRow("space in a name") << "txtFirstName"
                                     << "Mary Ann"
                                     << "Mary Ann" << 0;
    QTest::newRow("phone digits and marks") << "txtPhone"
                                            << "(555).12"
                                            << "(555.12" << 1;
    QTest::newRow("phone letters and hyphen") << "txtPhone"
                                              << "5a-b1"
                                              << "51" << 3;
    QTest::newRow("phone space") << "txtPhone"
                                 << "5 1"
                                 << "51" << 1;
    QTest::newRow("field separator") << "txtLastName"
                                     << "Lee¦x"
                                     << "Leex" << 1;
    QTest::newRow("beyond Windows-1252") << "txtLocatedIn"
                                         << "mill\u4e2d"
                                         << "mill" << 1;
}

void EditProfileWindowTest::typedCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, beeps);

    openLoaded();
    QLineEdit* edited = box(qPrintable(input));
    // Cleared first, so the kept text is only what was typed.
    edited->clear();
    edited->setFocus();
    typeText(edited, typed);
    QCOMPARE(edited->text(), kept);
    QCOMPARE(m_prompts->beeps, beeps);
}

QTEST_MAIN(EditProfileWindowTest)
#include "tst_editprofilewindow.moc"
