/*
 * Drives the new-member wizard end to end with Qt Test, through a LoginFixture that connects the
 * client to a scripted peer. The Wizard fixture gives a ProfileResponder a small world: three
 * countries, one province list, one city list and one stored member, "nina". It also leaves the
 * store request unanswered, so each test can inspect the waiting wizard before it sends
 * NM_USERDATAUPDATED itself. Helpers open the wizard from the login window's lblMember label, find
 * controls by object name, and step through the terms and the name check to the profile. Each slot
 * builds its own fixture, acts through clicks and key events, then compares widget state, the
 * prompts shown and the bodies the peer received.
 */
#include "account/newmemberwizard.h"
#include "loginfixture.h"
#include "profileresponder.h"
#include "ui/controls.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

using namespace hq;
using hq::test::LoginFixture;

namespace {

// Compared verbatim with the prompt texts the wizard shows, so every character must match what the
// wizard produces.
const QString NoNameText = QStringLiteral("You must enter a username to continue.");
const QString TakenText = QStringLiteral("The username you have entered already exsists.");
// Colours as "#rrggbb" names, for comparison with textColour(): the current step's label is drawn
// in this red and the others in black.
const QString DarkRed = QColor(192, 0, 0).name();
const QString Black = QColor(Qt::black).name();

// The stored record the responder returns for "nina". Its values reappear in the profile boxes
// and, in order, in the NM_EDITUSER body that profileIsLoadedStoredAndFinished expects.
const test::StoredProfile Nina{QStringLiteral("nina"),       QStringLiteral("Secret1"),
                               QStringLiteral("Nina"),       QStringLiteral("Newman"),
                               QStringLiteral("Canada"),     QStringLiteral("Ontario"),
                               QStringLiteral("Toronto"),    QStringLiteral("nina@example.com"),
                               QStringLiteral("4165550100"), QStringLiteral("The Annex")};

// One fixture per test. The peer, session, login window, prompts and settle() it uses come from
// LoginFixture.
class Wizard : public LoginFixture
{
public:
    // The service answers the profile load and the lists from a small world with one stored member,
    // "nina"; the store is answered by the test itself, once it has looked at the waiting wizard.
    Wizard()
        : responder(new test::ProfileResponder(peer))
    {
        // Not listed alphabetically. newNameWithEmptyLocationLeavesTheListsToPick expects
        // "Albania" at index 1 of the four-item country list, so that test checks the order the
        // wizard gives the list.
        responder->countries = {QStringLiteral("United States"), QStringLiteral("Canada"), QStringLiteral("Albania")};
        responder->provStates.insert(QStringLiteral("Canada"),
                                     {QStringLiteral("Ontario"), QStringLiteral("Nova Scotia")});
        // City lists are keyed by the country and province pair. Only Canada/Ontario has one.
        responder->cityTowns.insert({QStringLiteral("Canada"), QStringLiteral("Ontario")},
                                    {QStringLiteral("Toronto"), QStringLiteral("Ottawa")});
        responder->profiles.insert(QStringLiteral("nina"), Nina);
        // Requests named here get no answer from the responder. Tests append more names, such as
        // NM_LOADUSERDATA-1, before calling open().
        responder->unanswered = {QStringLiteral("NM_EDITUSER")};
    }

    // Connects, follows the Join link and waits for the wizard.
    bool open()
    {
        // A failed connection returns false, so the caller's QVERIFY fails before any control is
        // touched.
        if (!connectNow()) {
            return false;
        }
        QTest::mouseClick(loginControl("lblMember"), Qt::LeftButton);
        // Both waits must succeed: up to 5 s for the window to appear, then for the terms request
        // the wizard sends on opening.
        return QTest::qWaitFor([this] { return window() != nullptr; }, 5000) && peer.waitForBody(u"NM_CALLTERMSOFUSE");
    }

    // Null once the wizard is closed. control(), box(), list() and button() then return null, and
    // step() returns 0.
    QWidget* window() const { return shownWindow(QStringLiteral("frmNewMember")); }
    account::NewMemberWizard* wizard() const { return qobject_cast<account::NewMemberWizard*>(window()); }
    // Searches all descendants of the window by object name. T defaults to QWidget, and a name
    // that exists but has another type yields null.
    template <typename T = QWidget> T* control(const char* name) const
    {
        QWidget* w = window();
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QLineEdit* box(const char* name) const { return control<QLineEdit>(name); }
    QComboBox* list(const char* name) const { return control<QComboBox>(name); }
    QPushButton* button(const char* name) const { return control<QPushButton>(name); }
    // 0 stands for "no wizard shown", so it cannot be mistaken for steps 1 to 4.
    int step() const { return wizard() ? wizard()->currentStep() : 0; }

    // Accepts the terms, has the name confirmed and waits for the stored profile to load.
    bool reachProfile(const QString& name = QStringLiteral("nina"))
    {
        // On step 1 Next is the Accept button, and clicking it moves to the name step.
        button("cmdNext")->click();
        // keyClicks appends to the box, so callers must start with an empty name box.
        QTest::keyClicks(box("txtUsername"), name);
        button("cmdNext")->click();
        // Waits for the exact body: the command, the "¦" separator and the name, e.g.
        // "NM_CHECKUSERNAME¦nina".
        if (!peer.waitForBody(QString(QStringLiteral("NM_CHECKUSERNAME¦") + name))) {
            return false;
        }
        // "-N" reports the name as free, which moves the wizard to step 3 and starts the profile
        // load.
        peer.send(u"NM_USEREXSIST-N");
        return profileLoaded();
    }

    // The last chunk is asked for once the lists it needs are on their way; its answer comes last.
    bool profileLoaded()
    {
        // Compares against m_loadsSeen, not zero, so a second load in the same test waits for a
        // new request. For example, after one load m_loadsSeen is 1, and the next call waits until
        // the count reaches 2.
        if (!QTest::qWaitFor([this] { return peer.count(u"NM_LOADUSERDATA-4") > m_loadsSeen; }, 5000)) {
            return false;
        }
        m_loadsSeen = peer.count(u"NM_LOADUSERDATA-4");
        // settle() lets the remaining answers arrive before the caller reads the boxes.
        return settle();
    }

    // Returns the bodies after index from. Record peer.bodies().size() before an action, then read
    // the requests that action caused.
    QStringList sentSince(qsizetype from) const { return peer.bodies().mid(from); }
    QStringList sent(QStringView prefix) const { return peer.bodiesStartingWith(prefix); }

    // True only when the wizard window is gone and the login window is visible and enabled, with
    // both boxes empty and "Client" as the registry's active window.
    bool backAtEmptyLogin()
    {
        return !window() && login.isVisible() && login.isEnabled() &&
               loginControl<QLineEdit>("txtUsername")->text().isEmpty() &&
               loginControl<QLineEdit>("txtPassword")->text().isEmpty() &&
               session.registry().activeWindowName() == QLatin1String("Client");
    }

    // Public so that tests can add to unanswered before calling open().
    test::ProfileResponder* responder;

private:
    // The number of NM_LOADUSERDATA-4 requests already consumed by profileLoaded().
    qsizetype m_loadsSeen = 0;
};

// The colour the label draws its text with.
QString textColour(QWidget* label)
{
    // Reads the Active colour of the label's foreground role and returns it as a name string
    // comparable with DarkRed and Black.
    return label->palette().color(QPalette::Active, label->foregroundRole()).name();
}

// The ten profile-step inputs. Tests expect all of them enabled on step 3 and all disabled while a
// store waits for its answer.
const char* const ProfileInputs[] = {"txtPassword", "cboCountry", "cboProvState", "cboCityTown", "txtLocatedIn",
                                     "txtEmail",    "txtPhone",   "txtFirstName", "txtLastName", "txtConfirmPassword"};

} // namespace

// Each *_data slot supplies the rows for the slot of the same name without the suffix.
class NewMemberWizardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensFromTheJoinLink();
    void selectStep_data();
    void selectStep();
    void usernameIsCheckedByTheServer();
    void enterAsksWithoutWaiting();
    void profileIsLoadedStoredAndFinished();
    void profileChecksStopTheStore_data();
    void profileChecksStopTheStore();
    void newNameWithEmptyLocationLeavesTheListsToPick();
    void goingBack();
    void closing_data();
    void closing();
    void inputsRefuseWhatTheyMayNotHold_data();
    void inputsRefuseWhatTheyMayNotHold();
    void askedAgainOnANewConnection();
};

void NewMemberWizardTest::opensFromTheJoinLink()
{
    Wizard client;
    QVERIFY(client.open());
    QWidget* window = client.window();
    // The login window is hidden for as long as the wizard is shown.
    QVERIFY(!client.login.isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("[New Member] - Hollowquay BETA v1.1"));
    // No minimise or maximise button, and equal minimum and maximum sizes, so the window cannot be
    // resized.
    QVERIFY(!(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // A top-level window with no parent widget.
    QVERIFY(window->parentWidget() == nullptr);
    QCOMPARE(client.session.registry().activeWindowName(), QStringLiteral("NewMember"));
    QVERIFY(client.peer.waitForBody(u"NM_CALLTERMSOFUSE"));
    // Exactly one terms request is sent, and its argument after the separator is empty.
    QCOMPARE(client.sent(u"NM_CALLTERMSOFUSE"), QStringList{QStringLiteral("NM_CALLTERMSOFUSE¦")});
    QCOMPARE(client.step(), 1);

    // The terms arrive as plain text; markup in them is shown, not obeyed.
    client.peer.send(u"NM_TERMSOFUSE¦1. Be <b>kind</b>.\n2. No spam.");
    auto* terms = client.control<QTextEdit>("rtbTermsofuse");
    // QTRY because the peer's message is handled asynchronously.
    QTRY_COMPARE(terms->toPlainText(), QStringLiteral("1. Be <b>kind</b>.\n2. No spam."));
    QVERIFY(terms->isReadOnly());
    // Read-only, yet still reachable with Tab.
    QVERIFY(terms->focusPolicy() & Qt::TabFocus);

    const QList<std::pair<const char*, QString>> texts = {
        {"lblStep1", "1. Terms of Use"},
        {"lblStep2", "2. Select Username"},
        {"lblStep3", "3. Profile Details"},
        {"lblStep4", "4. Finish"},
        {"lblWelcome", "Welcome to Hollowquay!"},
        {"lblMessage0", "This is the listings editor software for your free online classifieds. You must agree to "
                        "the terms of use before becoming a member. Read them below and click accept to continue."},
        {"lblMessage1", "Please enter a username:"},
        {"lblemailmsg", "NOTE: An e-mail will be sent to this address within 24 hours with a verification code."},
        {"lblWelcome4", "Congratulations!"},
        {"lblMessage4", "You are now a member of Hollowquay, you can now login and post, edit or delete listings. "
                        "You can also change your contact details by editing your profile. Enjoy!"},
        {"Label1", "REMEMBER: This is the BETA version of this software and there may be issues that have not been "
                   "addressed yet. Please contact us if any issues or suggestions arise."},
    };
    for (const auto& [name, text] : texts) {
        QCOMPARE(client.control<QLabel>(name)->text(), text);
    }
    // Every input is named by its label.
    const QList<std::pair<const char*, QString>> labels = {
        {"txtUsername", "Please enter a username:"},
        {"txtPassword", "Password:"},
        {"txtConfirmPassword", "Confirm Above:"},
        {"txtFirstName", "First Name:"},
        {"txtLastName", "Last Name:"},
        {"cboCountry", "Country:"},
        {"cboProvState", "Province / State:"},
        {"cboCityTown", "City / Town:"},
        {"txtLocatedIn", "Located In:"},
        {"txtEmail", "Email:"},
        {"txtPhone", "Phone:"},
    };
    // An input counts as named when any label in the window has it as buddy and carries the exact
    // text. txtUsername therefore shares lblMessage1's text.
    for (const auto& [input, text] : labels) {
        bool named = false;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // The flag is ORed across every label, so the order in which findChildren returns them
            // does not matter.
            named = named || (label->buddy() == client.control(input) && label->text() == text);
        }
        QVERIFY2(named, input);
    }
    const QList<std::pair<const char*, int>> limits = {
        {"txtUsername", 50},  {"txtPassword", 20},   {"txtConfirmPassword", 20}, {"txtFirstName", 100},
        {"txtLastName", 100}, {"txtLocatedIn", 225}, {"txtEmail", 225},          {"txtPhone", 10},
    };
    for (const auto& [input, limit] : limits) {
        QCOMPARE(client.box(input)->maxLength(), limit);
    }
    // Both password boxes show one "*" per character.
    for (const char* input : {"txtPassword", "txtConfirmPassword"}) {
        client.box(input)->setText(QStringLiteral("abc"));
        // displayText shows the masked form while text() keeps the typed characters.
        QCOMPARE(client.box(input)->displayText(), QStringLiteral("***"));
        client.box(input)->clear();
    }

    // At the profile step Tab goes through the inputs in reading order, then the buttons.
    client.wizard()->selectStep(3);
    // tabOrder follows the chain from txtPassword: the ten inputs in reading order, then the three
    // buttons.
    QCOMPARE(
        LoginFixture::tabOrder(client.box("txtPassword")),
        (QStringList{"txtPassword", "txtConfirmPassword", "txtFirstName", "txtLastName", "cboCountry", "cboProvState",
                     "cboCityTown", "txtLocatedIn", "txtEmail", "txtPhone", "cmdPrevious", "cmdNext", "cmdCancel"}));
}

void NewMemberWizardTest::selectStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("previousEnabled");
    QTest::addColumn<QString>("nextCaption");
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<QString>("focus");
    // An empty focus column means the row does not check focus. Step 1 has no Previous and reads
    // Accept; step 4 has no Cancel and reads Done.
    QTest::newRow("1") << 1 << false << "Accept" << true << "";
    QTest::newRow("2") << 2 << true << "Next >>" << true << "txtUsername";
    QTest::newRow("3") << 3 << true << "Next >>" << true << "txtPassword";
    QTest::newRow("4") << 4 << true << "Done" << false << "";
}

void NewMemberWizardTest::selectStep()
{
    QFETCH(int, step);
    QFETCH(bool, previousEnabled);
    QFETCH(QString, nextCaption);
    QFETCH(bool, cancelEnabled);
    QFETCH(QString, focus);

    Wizard client;
    // Leaves the stored-record request unanswered, so step 3 never finishes loading during the
    // checks.
    client.responder->unanswered << QStringLiteral("NM_LOADUSERDATA-1");
    QVERIFY(client.open());
    QTest::keyClicks(client.box("txtUsername"), QStringLiteral("nina"));
    // Start from another step, with everything disabled, as a wizard waiting for the server is.
    client.wizard()->selectStep(step == 4 ? 1 : 4);
    // These controls are disabled by hand, so the test checks that selectStep itself re-enables
    // what its step needs.
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel", "txtUsername", "txtPassword", "cboCountry"}) {
        client.control(name)->setEnabled(false);
    }
    // The baseline for sentSince(), taken after the setup so that only requests caused by
    // selectStep are counted.
    const qsizetype before = client.peer.bodies().size();

    client.wizard()->selectStep(step);
    QCOMPARE(client.step(), step);
    for (int i = 1; i <= 4; ++i) {
        const QByteArray panel = "fraStep" + QByteArray::number(i);
        const QByteArray label = "lblStep" + QByteArray::number(i);
        QCOMPARE(client.control(panel.constData())->isVisible(), i == step);
        QCOMPARE(textColour(client.control(label.constData())), i == step ? DarkRed : Black);
        // Only the current step's label carries an accessible description.
        QCOMPARE(client.control(label.constData())->accessibleDescription().isEmpty(), i != step);
    }
    QCOMPARE(client.button("cmdPrevious")->isEnabled(), previousEnabled);
    QCOMPARE(client.button("cmdPrevious")->text(), QStringLiteral("<< Previous"));
    // Next is enabled on every step, even though it was disabled just before.
    QVERIFY(client.button("cmdNext")->isEnabled());
    QCOMPARE(client.button("cmdNext")->text(), nextCaption);
    QCOMPARE(client.button("cmdCancel")->isEnabled(), cancelEnabled);
    if (!focus.isEmpty()) {
        QCOMPARE(client.window()->focusWidget(), client.control(focus.toLatin1().constData()));
    }
    if (step == 2) {
        QVERIFY(client.box("txtUsername")->isEnabled());
        // An enabled name box gets the window colour as its base. A waiting one gets
        // greyTextColour instead, as the next test checks.
        QCOMPARE(client.box("txtUsername")->palette().color(QPalette::Base), ui::windowColour());
    }
    if (step == 3) {
        for (const char* input : ProfileInputs) {
            QVERIFY2(client.control(input)->isEnabled(), input);
        }
    }
    // Only the profile step asks for anything: the stored record of the name.
    QVERIFY(client.settle());
    QStringList requests = client.sentSince(before);
    // PING bodies can arrive at any moment, so they are removed before comparing the wizard's own
    // requests.
    requests.removeAll(QStringLiteral("PING¦"));
    // The name in the request is the "nina" typed into txtUsername at the start of the test.
    QCOMPARE(requests, step == 3 ? QStringList{QStringLiteral("NM_LOADUSERDATA-1¦nina")} : QStringList{});
}

void NewMemberWizardTest::usernameIsCheckedByTheServer()
{
    Wizard client;
    QVERIFY(client.open());
    // Accept the terms to reach step 2.
    client.button("cmdNext")->click();
    QCOMPARE(client.step(), 2);

    // No name: refused here, nothing asked.
    client.button("cmdNext")->click();
    // prompts records every message the wizard shows, with its title and icon.
    QCOMPARE(client.prompts.texts(), QStringList{NoNameText});
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Critical);
    QCOMPARE(client.window()->focusWidget(), client.box("txtUsername"));
    QVERIFY(client.button("cmdNext")->isEnabled());

    // Next waits with the name box and the buttons disabled.
    QTest::keyClicks(client.box("txtUsername"), QStringLiteral("demo"));
    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_CHECKUSERNAME"));
    QCOMPARE(client.sent(u"NM_CHECKUSERNAME"), QStringList{QStringLiteral("NM_CHECKUSERNAME¦demo")});
    QVERIFY(!client.box("txtUsername")->isEnabled());
    QCOMPARE(client.box("txtUsername")->palette().color(QPalette::Base), ui::greyTextColour());
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel"}) {
        QVERIFY2(!client.control(name)->isEnabled(), name);
    }

    // Taken: the message, an empty box, everything enabled again.
    client.prompts.clear();
    // "-Y" reports the name as taken.
    client.peer.send(u"NM_USEREXSIST-Y");
    QTRY_COMPARE(client.prompts.texts(), QStringList{TakenText});
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Critical);
    QCOMPARE(client.step(), 2);
    QCOMPARE(client.box("txtUsername")->text(), QString());
    QVERIFY(client.box("txtUsername")->isEnabled());
    QCOMPARE(client.box("txtUsername")->palette().color(QPalette::Base), ui::windowColour());
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel"}) {
        QVERIFY2(client.control(name)->isEnabled(), name);
    }
    QCOMPARE(client.window()->focusWidget(), client.box("txtUsername"));

    // Free: the profile step, naming the name exactly as typed, loads the server's record.
    QTest::keyClicks(client.box("txtUsername"), QStringLiteral("Nina_N"));
    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_CHECKUSERNAME¦Nina_N"));
    client.peer.send(u"NM_USEREXSIST-N");
    // The step changes only once the answer has been handled, hence QTRY.
    QTRY_COMPARE(client.step(), 3);
    QCOMPARE(client.control<QLabel>("lblMessage3")->text(),
             QStringLiteral("The username Nina_N is available for use. The fields below allow buyers to contact you "
                            "about your listings. Please fill in the information below:"));
    QVERIFY(client.peer.waitForBody(u"NM_LOADUSERDATA-1"));
    QCOMPARE(client.sent(u"NM_LOADUSERDATA-1"), QStringList{QStringLiteral("NM_LOADUSERDATA-1¦Nina_N")});
    // Waits for the last chunk of the load before checking focus and buttons.
    QVERIFY(client.profileLoaded());
    QCOMPARE(client.window()->focusWidget(), client.box("txtPassword"));
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel"}) {
        QVERIFY2(client.control(name)->isEnabled(), name);
    }
}

void NewMemberWizardTest::enterAsksWithoutWaiting()
{
    Wizard client;
    QVERIFY(client.open());
    client.button("cmdNext")->click();

    // Return in the name box acts as Next, including the empty-name refusal.
    QTest::keyClick(client.box("txtUsername"), Qt::Key_Return);
    QCOMPARE(client.prompts.texts(), QStringList{NoNameText});
    // Settling first makes sure no check is sent later either.
    QVERIFY(client.settle());
    QCOMPARE(client.peer.count(u"NM_CHECKUSERNAME"), 0);

    QTest::keyClicks(client.box("txtUsername"), QStringLiteral("bob"));
    // The keypad Enter key is handled like Return.
    QTest::keyClick(client.box("txtUsername"), Qt::Key_Enter);
    QVERIFY(client.peer.waitForBody(u"NM_CHECKUSERNAME"));
    QCOMPARE(client.sent(u"NM_CHECKUSERNAME"), QStringList{QStringLiteral("NM_CHECKUSERNAME¦bob")});
    // Unlike a click on Next, Enter leaves the box and the buttons enabled while the check is
    // pending.
    QVERIFY(client.box("txtUsername")->isEnabled());
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel"}) {
        QVERIFY2(client.control(name)->isEnabled(), name);
    }

    // The box stays editable while the server answers; the answer is about the name it was asked.
    QTest::keyClicks(client.box("txtUsername"), QStringLiteral("by"));
    client.peer.send(u"NM_USEREXSIST-N");
    QTRY_COMPARE(client.step(), 3);
    // Once the step changes, the box holds "bob", the name that was asked about, not what was
    // typed meanwhile.
    QCOMPARE(client.box("txtUsername")->text(), QStringLiteral("bob"));
    QVERIFY(client.control<QLabel>("lblMessage3")->text().startsWith(QStringLiteral("The username bob is available")));
    QVERIFY(client.peer.waitForBody(u"NM_LOADUSERDATA-1"));
    QCOMPARE(client.sent(u"NM_LOADUSERDATA-1"), QStringList{QStringLiteral("NM_LOADUSERDATA-1¦bob")});
}

void NewMemberWizardTest::profileIsLoadedStoredAndFinished()
{
    Wizard client;
    QVERIFY(client.open());
    QVERIFY(client.reachProfile());
    // The stored record fills both password boxes, so that it passes the confirmation unchanged.
    QCOMPARE(client.box("txtPassword")->text(), QStringLiteral("Secret1"));
    QCOMPARE(client.box("txtConfirmPassword")->text(), QStringLiteral("Secret1"));
    QCOMPARE(client.list("cboCountry")->currentText(), QStringLiteral("Canada"));
    QCOMPARE(client.list("cboProvState")->currentText(), QStringLiteral("Ontario"));
    QCOMPARE(client.box("txtLocatedIn")->text(), QStringLiteral("The Annex"));
    QCOMPARE(client.box("txtEmail")->text(), QStringLiteral("nina@example.com"));

    // The member edits, picks another city and stores: the ten fields in order.
    client.box("txtFirstName")->setText(QStringLiteral("Nina Jo"));
    // setCurrentIndex does not emit activated, so no province or city reload is triggered here.
    client.list("cboCityTown")->setCurrentIndex(client.list("cboCityTown")->findText(QStringLiteral("Ottawa")));
    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_EDITUSER"));
    // The order traced from this body is: name, password, first name, last name, country,
    // province, city, e-mail, phone, located in.
    QCOMPARE(
        client.sent(u"NM_EDITUSER"),
        QStringList{QStringLiteral(
            "NM_EDITUSER¦nina¦Secret1¦Nina Jo¦Newman¦Canada¦Ontario¦Ottawa¦nina@example.com¦4165550100¦The Annex")});
    // No prompt means every profile check passed.
    QVERIFY(client.prompts.shown.isEmpty());
    for (const char* input : ProfileInputs) {
        QVERIFY2(!client.control(input)->isEnabled(), input);
        QCOMPARE(client.control(input)->palette().color(QPalette::Base), ui::greyTextColour());
    }
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel"}) {
        QVERIFY2(!client.control(name)->isEnabled(), name);
    }

    // The test answers the store itself, because NM_EDITUSER is in the responder's unanswered
    // list.
    client.peer.send(u"NM_USERDATAUPDATED");
    QTRY_COMPARE(client.step(), 4);
    // On step 4 focus goes to Next, now the Done button.
    QCOMPARE(client.window()->focusWidget(), client.button("cmdNext"));
    QVERIFY(!client.button("cmdCancel")->isEnabled());

    // Done: back at the empty login window; the name is the member's now, so nothing is deleted.
    client.button("cmdNext")->click();
    QTRY_VERIFY(client.backAtEmptyLogin());
    QTRY_VERIFY(client.loginControl("txtUsername")->hasFocus());
    QVERIFY(client.settle());
    // Settling first means no delete request is sent later either.
    QCOMPARE(client.peer.count(u"NM_DELETEUSER"), 0);
}

void NewMemberWizardTest::profileChecksStopTheStore_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // focus is the widget expected to hold focus after the message. confirmationAfter is the text
    // expected in the confirmation box afterwards.
    QTest::addColumn<QString>("confirmationAfter");
    // A list at <Select> gives a message without "to continue", and focus goes to cboCountry
    // rather than to the list that was left. The confirmation box keeps its text.
    QTest::newRow("a list at <Select>") << "cboCityTown"
                                        << "<Select>"
                                        << "You must fill in all of the fields."
                                        << "cboCountry"
                                        << "Secret1";
    // An empty confirmation sends focus to the password box, and the confirmation stays empty.
    QTest::newRow("no confirmation") << "txtConfirmPassword"
                                     << ""
                                     << "You must fill in all of the fields to continue."
                                     << "txtPassword"
                                     << "";
    // The stored password is case-sensitive: a confirmation in another case is a typing mistake.
    QTest::newRow("confirmation differs in case only") << "txtConfirmPassword"
                                                       << "secret1"
                                                       << "This field must be the same as the above field."
                                                       << "txtConfirmPassword"
                                                       << "";
    // An address with two dots after the "@" is refused, and the confirmation box is left as it
    // was.
    QTest::newRow("two dots after the @") << "txtEmail"
                                          << "nina@mail.example.com"
                                          << "E-mail must be in the proper format. (eg. someone@example.com)"
                                          << "txtEmail"
                                          << "Secret1";
}

void NewMemberWizardTest::profileChecksStopTheStore()
{
    QFETCH(QString, input);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, confirmationAfter);

    Wizard client;
    QVERIFY(client.open());
    QVERIFY(client.reachProfile());
    // list() returns null for a line edit, because findChild<QComboBox*> only matches combo boxes.
    // That choice selects how the value is set.
    if (auto* list = client.list(input.toLatin1().constData())) {
        // Selects the item whose text is the row's value, e.g. the "<Select>" entry.
        list->setCurrentIndex(list->findText(value));
    } else {
        client.box(input.toLatin1().constData())->setText(value);
    }
    client.button("cmdNext")->click();
    QCOMPARE(client.prompts.texts(), QStringList{message});
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Critical);
    QCOMPARE(client.window()->focusWidget(), client.control(focus.toLatin1().constData()));
    // A mismatched or empty confirmation leaves the box empty, while the other rows keep
    // "Secret1".
    QCOMPARE(client.box("txtConfirmPassword")->text(), confirmationAfter);
    // Nothing is sent and nothing is disabled.
    QCOMPARE(client.step(), 3);
    // A refusal leaves controls enabled, unlike a store that is waiting for its answer.
    for (const char* name : {"cmdPrevious", "cmdNext", "cmdCancel", "txtPassword", "txtEmail", "cboCountry"}) {
        QVERIFY2(client.control(name)->isEnabled(), name);
    }
    QVERIFY(client.settle());
    QCOMPARE(client.peer.count(u"NM_EDITUSER"), 0);

    // An exact confirmation passes.
    client.prompts.clear();
    // Only the confirmation rows go on to store with a correct confirmation.
    if (input != QLatin1String("txtConfirmPassword")) {
        return;
    }
    client.box("txtConfirmPassword")->setText(QStringLiteral("Secret1"));
    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_EDITUSER"));
    QVERIFY(client.prompts.shown.isEmpty());
}

void NewMemberWizardTest::newNameWithEmptyLocationLeavesTheListsToPick()
{
    // A name the service has only just reserved: its record is empty.
    Wizard client;
    QVERIFY(client.open());
    QVERIFY(client.reachProfile(QStringLiteral("fresh")));
    // With an empty record, every list shows <Select>, and none has a blank entry.
    for (const char* name : {"cboCountry", "cboProvState", "cboCityTown"}) {
        QCOMPARE(client.list(name)->currentText(), QStringLiteral("<Select>"));
        QVERIFY2(client.list(name)->findText(QString()) < 0, name);
    }
    // Four items: <Select> plus the three countries.
    QCOMPARE(client.list("cboCountry")->count(), 4);
    QCOMPARE(client.list("cboCountry")->itemText(1), QStringLiteral("Albania"));

    // The member picks, and the levels below follow.
    auto* country = client.list("cboCountry");
    country->setCurrentIndex(country->findText(QStringLiteral("Canada")));
    // activated is emitted by hand, because setCurrentIndex does not emit it and the province
    // reload follows that signal.
    Q_EMIT country->activated(country->currentIndex());
    // Three items: <Select>, Ontario and Nova Scotia.
    QTRY_COMPARE(client.list("cboProvState")->count(), 3);
    QCOMPARE(client.list("cboProvState")->currentText(), QStringLiteral("<Select>"));
    QVERIFY(client.peer.waitForBody(u"NM_LOADPROVSTATE¦Canada"));

    // The province is still at <Select>, so the store is refused with the lists message.
    client.button("cmdNext")->click();
    QCOMPARE(client.prompts.texts(), QStringList{QStringLiteral("You must fill in all of the fields.")});
}

void NewMemberWizardTest::goingBack()
{
    Wizard client;
    QVERIFY(client.open());

    // Previous at step 1 does nothing; at step 2 it shows the terms again.
    client.button("cmdPrevious")->click();
    QCOMPARE(client.step(), 1);
    client.button("cmdNext")->click();
    // Previous on step 2 returns to step 1.
    client.button("cmdPrevious")->click();
    QCOMPARE(client.step(), 1);

    // From the profile step the name is given back to the server and stays in the box to change.
    QVERIFY(client.reachProfile());
    client.button("cmdPrevious")->click();
    QCOMPARE(client.step(), 2);
    // Going back from step 3 releases the name with NM_DELETEUSER, yet the box keeps it.
    QVERIFY(client.peer.waitForBody(u"NM_DELETEUSER"));
    QCOMPARE(client.sent(u"NM_DELETEUSER"), QStringList{QStringLiteral("NM_DELETEUSER¦nina")});
    QCOMPARE(client.box("txtUsername")->text(), QStringLiteral("nina"));
    QVERIFY(client.box("txtUsername")->isEnabled());

    // From the last step the stored profile loads again, editable, and is stored a second time.
    client.button("cmdNext")->click();
    // The box still holds "nina", so Next asks again without retyping; this is the second check in
    // the test.
    QTRY_COMPARE(client.peer.count(u"NM_CHECKUSERNAME"), 2);
    client.peer.send(u"NM_USEREXSIST-N");
    // Because of m_loadsSeen, this waits for the second NM_LOADUSERDATA-4 request, not the first.
    QVERIFY(client.profileLoaded());
    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_EDITUSER"));
    client.peer.send(u"NM_USERDATAUPDATED");
    QTRY_COMPARE(client.step(), 4);

    const qsizetype loadsBefore = client.peer.count(u"NM_LOADUSERDATA-1");
    // Cleared while step 4 is shown. The reload on going back must bring "The Annex" back.
    client.box("txtLocatedIn")->clear();
    client.button("cmdPrevious")->click();
    QCOMPARE(client.step(), 3);
    // Going back from step 4 asks for the stored record again.
    QTRY_COMPARE(client.peer.count(u"NM_LOADUSERDATA-1"), loadsBefore + 1);
    QVERIFY(client.profileLoaded());
    QCOMPARE(client.box("txtLocatedIn")->text(), QStringLiteral("The Annex"));
    for (const char* input : ProfileInputs) {
        QVERIFY2(client.control(input)->isEnabled(), input);
    }
    client.box("txtLocatedIn")->setText(QStringLiteral("Yorkville"));
    client.button("cmdNext")->click();
    // The second store of the test.
    QTRY_COMPARE(client.peer.count(u"NM_EDITUSER"), 2);
    // Located in is the last field of the body.
    QVERIFY(client.sent(u"NM_EDITUSER").last().endsWith(QStringLiteral("¦Yorkville")));
    // Only the return from step 3 deleted the name; going back from step 4 sends no delete.
    QCOMPARE(client.peer.count(u"NM_DELETEUSER"), 1);
}

void NewMemberWizardTest::closing_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    // A null deleted value means no delete request is expected at all. Step 1 rows expect the
    // command with an empty name.
    QTest::addColumn<QString>("deleted");
    QTest::newRow("step 1, Cancel") << 1 << ""
                                    << "Cancel" << QStringLiteral("NM_DELETEUSER¦");
    QTest::newRow("step 1, close box") << 1 << ""
                                       << "close" << QStringLiteral("NM_DELETEUSER¦");
    QTest::newRow("step 2, name never confirmed") << 2 << "maybe"
                                                  << "Cancel" << QStringLiteral("NM_DELETEUSER¦maybe");
    QTest::newRow("step 2, waiting for the answer") << 2 << "maybe"
                                                    << "close" << QStringLiteral("NM_DELETEUSER¦maybe");
    QTest::newRow("step 3, Cancel") << 3 << "nina"
                                    << "Cancel" << QStringLiteral("NM_DELETEUSER¦nina");
    QTest::newRow("step 3, waiting for the store") << 3 << "nina"
                                                   << "close" << QStringLiteral("NM_DELETEUSER¦nina");
    // Rows for step 4 expect no delete, since the name has been stored as the member's.
    QTest::newRow("step 4, Done") << 4 << "nina"
                                  << "Done" << QString();
    QTest::newRow("step 4, close box") << 4 << "nina"
                                       << "close" << QString();
}

void NewMemberWizardTest::closing()
{
    QFETCH(int, step);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, deleted);

    Wizard client;
    QVERIFY(client.open());
    // The login window had text; it comes back empty.
    QTest::keyClicks(client.loginControl<QLineEdit>("txtUsername"), QStringLiteral("someone"));
    // In the close row on step 2, the check is sent first, so the window closes while the answer
    // is pending.
    if (step == 2) {
        client.button("cmdNext")->click();
        QTest::keyClicks(client.box("txtUsername"), typed);
        if (how == QLatin1String("close")) {
            client.button("cmdNext")->click();
            QVERIFY(client.peer.waitForBody(u"NM_CHECKUSERNAME"));
        }
    } else if (step >= 3) {
        // The typed name is "nina" in every row for steps 3 and 4, so the stored profile loads.
        QVERIFY(client.reachProfile(typed));
        // The store is sent for step 4, and for closing on step 3 while its answer is pending.
        if (step == 4 || how == QLatin1String("close")) {
            client.button("cmdNext")->click();
            QVERIFY(client.peer.waitForBody(u"NM_EDITUSER"));
        }
        if (step == 4) {
            client.peer.send(u"NM_USERDATAUPDATED");
            QTRY_COMPARE(client.step(), 4);
        }
    }

    if (how == QLatin1String("close")) {
        // close() goes through the window's close event, like the close box.
        client.window()->close();
    } else {
        client.button(how == QLatin1String("Done") ? "cmdNext" : "cmdCancel")->click();
    }
    QTRY_VERIFY(client.backAtEmptyLogin());
    QTRY_VERIFY(client.loginControl("txtUsername")->hasFocus());
    QVERIFY(client.settle());
    // Whatever the route, at most one delete is sent, and it carries the name exactly as the row
    // gives it.
    QCOMPARE(client.sent(u"NM_DELETEUSER"), deleted.isNull() ? QStringList{} : QStringList{deleted});
    QCOMPARE(client.endings, 0);

    // The link opens a fresh wizard at its first step.
    QTest::mouseClick(client.loginControl("lblMember"), Qt::LeftButton);
    QTRY_VERIFY(client.window());
    QCOMPARE(client.step(), 1);
    QCOMPARE(client.box("txtUsername")->text(), QString());
}

void NewMemberWizardTest::inputsRefuseWhatTheyMayNotHold_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // beeps counts the refused characters that beep. Spaces are dropped silently. In the phone
    // row, "a" and "-" are refused with a beep each while "(" and "." are kept, giving "5(.1" and
    // 2 beeps.
    QTest::addColumn<int>("beeps");
    QTest::newRow("space in the user name") << QByteArray("txtUsername") << "a b"
                                            << "ab" << 0;
    QTest::newRow("broken bar in the user name") << QByteArray("txtUsername") << "a¦b"
                                                 << "ab" << 1;
    QTest::newRow("space in the password") << QByteArray("txtPassword") << "p w"
                                           << "pw" << 0;
    QTest::newRow("space in the e-mail") << QByteArray("txtEmail") << "a @b.c"
                                         << "a@b.c" << 0;
    QTest::newRow("letters and hyphen in the phone") << QByteArray("txtPhone") << "5a-(.1"
                                                     << "5(.1" << 2;
    QTest::newRow("broken bar in located in") << QByteArray("txtLocatedIn") << "Old¦Town"
                                              << "OldTown" << 1;
    // A Greek letter is refused from the first name with one beep.
    QTest::newRow("Greek in the first name") << QByteArray("txtFirstName") << QStringLiteral("ΩNina") << "Nina" << 1;
    QTest::newRow("spaces pass in located in") << QByteArray("txtLocatedIn") << "Old Town"
                                               << "Old Town" << 0;
}

void NewMemberWizardTest::inputsRefuseWhatTheyMayNotHold()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    Wizard client;
    // No stored record arrives, so nothing changes the box while the test types into it.
    client.responder->unanswered << QStringLiteral("NM_LOADUSERDATA-1");
    QVERIFY(client.open());
    // Jumps straight to the input's step without any server exchange.
    client.wizard()->selectStep(input == "txtUsername" ? 2 : 3);
    QLineEdit* box = client.box(input.constData());
    for (const QChar c : std::as_const(typed)) {
        // Each character is sent as its own key press with the character as event text. Space maps
        // to Key_Space and everything else to Key_unknown, so the box must judge by the text.
        QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
    QCOMPARE(box->text(), expected);
    QCOMPARE(client.prompts.beeps, beeps);
}

void NewMemberWizardTest::askedAgainOnANewConnection()
{
    Wizard client;
    QVERIFY(client.open());
    // The connection goes before each answer Next waits for, and a new one is made.
    const auto dropAndReconnect = [&client] {
        client.peer.dropClient();
        QTRY_VERIFY(!client.session.isConnected());
        client.session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), client.peer.port());
        QVERIFY(client.session.mainSocket()->waitForConnected(5000));
        QVERIFY(client.peer.waitForClient());
    };
    client.button("cmdNext")->click();
    QTest::keyClicks(client.box("txtUsername"), QStringLiteral("nina"));
    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_CHECKUSERNAME¦nina"));
    dropAndReconnect();
    // A count of 2 means the wizard sent the same check again on the new connection.
    QTRY_COMPARE(client.peer.count(u"NM_CHECKUSERNAME¦nina"), 2);
    client.peer.send(u"NM_USEREXSIST-N");
    QTRY_COMPARE(client.step(), 3);
    QVERIFY(client.profileLoaded());

    client.button("cmdNext")->click();
    QVERIFY(client.peer.waitForBody(u"NM_EDITUSER¦nina¦"));
    dropAndReconnect();
    // The pending store is likewise sent again after the reconnect, and the answer then finishes
    // the wizard.
    QTRY_COMPARE(client.peer.count(u"NM_EDITUSER¦nina¦"), 2);
    client.peer.send(u"NM_USERDATAUPDATED");
    QTRY_COMPARE(client.step(), 4);
}

// QTEST_MAIN supplies the application and main(). The moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_MAIN(NewMemberWizardTest)
#include "tst_newmemberwizard.moc"
