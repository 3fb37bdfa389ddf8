/*
 * Drives the email-verification window end to end through a login fixture and a scripted peer: the
 * peer answers LOGIN with EVERIFY, and that reply opens the window over the login window. Each
 * test then types or clicks, and checks what the peer received, the prompts recorded in place of
 * real dialogs, the focus, and which window the session registry names as active. The Verification
 * helper holds the shared steps. open() must succeed before control() returns anything but null,
 * because control() looks only at the shown window.
 */
#include "loginfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>

using namespace hq;
using hq::test::LoginFixture;
using hq::test::RecordingPrompts;

namespace {

// Each prompt text is compared whole, so any change to the window's wording must be made here too.
const QString BlankText =
    QStringLiteral("Verification code field cannot be blank. Please enter the code e-mailed to you.");
const QString WrongText =
    QStringLiteral("The verification code you entered is incorrect. Please enter the code e-mailed to you.");
const QString SentAgainText = QStringLiteral("The verification code will be emailed to you manually within 24 "
                                             "hours using the email address you provided when signing up.");

// A login that the server answers with EVERIFY, and the verification window it opens.
class Verification : public LoginFixture
{
public:
    // Connects, types the user name and a password, and presses Return so the login window sends
    // LOGIN. It waits for that body before the peer answers EVERIFY, so the reply cannot overtake
    // the login. Returns false at the first step that fails, or if no window is shown within 5000
    // ms; callers wrap it in QVERIFY.
    bool open(const QString& user = QStringLiteral("alice"))
    {
        if (!connectNow()) {
            return false;
        }
        QTest::keyClicks(loginControl<QLineEdit>("txtUsername"), user);
        QTest::keyClicks(loginControl<QLineEdit>("txtPassword"), QStringLiteral("pw"));
        QTest::keyClick(loginControl<QLineEdit>("txtPassword"), Qt::Key_Return);
        if (!peer.waitForBody(u"LOGIN")) {
            return false;
        }
        peer.send(u"EVERIFY");
        // qWaitFor runs the event loop while it polls, and that loop is what lets the EVERIFY
        // reply be read and the window built.
        return QTest::qWaitFor([this] { return window() != nullptr; }, 5000);
    }

    // Looks the window up by object name among shown windows, so this returns null as soon as the
    // window is closed or hidden.
    QWidget* window() const { return shownWindow(QStringLiteral("frmEverify")); }
    // Returns null both when no window is shown and when no child has that name. The default type
    // lets callers get a plain QWidget to focus or click.
    template <typename T = QWidget> T* control(const char* name) const
    {
        QWidget* w = window();
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QLineEdit* code() const { return control<QLineEdit>("txtCode"); }

    // The login window is in front again, enabled, with both boxes empty.
    bool backAtEmptyLogin()
    {
        // Every part must hold at once: window gone, login visible and enabled, both boxes empty,
        // and "Client" active in the registry. Because they settle at different moments, callers
        // poll this with QTRY_VERIFY.
        return !window() && login.isVisible() && login.isEnabled() &&
               loginControl<QLineEdit>("txtUsername")->text().isEmpty() &&
               loginControl<QLineEdit>("txtPassword")->text().isEmpty() &&
               session.registry().activeWindowName() == QLatin1String("Client");
    }
};

} // namespace

// Each slot builds its own Verification, so no state carries from one test to the next. Each _data
// slot feeds rows to the slot of the same name.
class EverifyWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensInFrontOfTheLoginWindow();
    void blankCodeIsRefused_data();
    void blankCodeIsRefused();
    void codeIsSentAsTyped_data();
    void codeIsSentAsTyped();
    void wrongCodeEmptiesTheBox();
    void sendEmailAgain_data();
    void sendEmailAgain();
    void closingBringsBackAnEmptyLogin_data();
    void closingBringsBackAnEmptyLogin();
    void loginGoodClosesItFirst();
    void codeBoxRefusesWhatTheWireCannotCarry();
};

void EverifyWindowTest::opensInFrontOfTheLoginWindow()
{
    Verification client;
    QVERIFY(client.open(QStringLiteral("newbie")));
    QWidget* window = client.window();
    QCOMPARE(window->windowTitle(), QStringLiteral("[Email Verification] - Hollowquay BETA v1.1"));
    // No minimize or maximize buttons, together with equal minimum and maximum sizes on the next
    // line, keeps the window at one fixed size.
    QVERIFY(!(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // The window is parented to the login window, and the login is disabled below, so the
    // verification window stands in front and takes all input.
    QCOMPARE(window->parentWidget(), &client.login);
    QVERIFY(window->isEnabled());
    QVERIFY(!client.login.isEnabled());
    QCOMPARE(client.session.registry().activeWindowName(), QStringLiteral("Everify"));
    // The session records the typed user name as the current member before verification. The later
    // EVERIFYCHECK and REQUESTEVERIFY bodies carry that name.
    QCOMPARE(client.session.currentMember().username, QStringLiteral("newbie"));
    // Focus arrives only after the window is activated, so this polls rather than checking once.
    QTRY_VERIFY(client.code()->hasFocus());

    QCOMPARE(client.control<QLabel>("lblWelcome")->text(), QStringLiteral("Are you really who you say you are?"));
    QVERIFY(client.control<QLabel>("lblWelcome")->font().bold());
    QCOMPARE(client.control<QLabel>("lblMessage")->text(),
             QStringLiteral("Thanks for becoming a new member of Hollowquay! However, we need to make sure that the "
                            "email address you provided belongs to you. You will be sent an e-mail that has a "
                            "Verfication Code that needs to be entered in the space below."));
    QCOMPARE(client.control<QLabel>("Label1")->text(),
             QStringLiteral("PLEASE NOTE: If you did not recieve your e-mail you can click 'Send Email Again' button "
                            "and we will manually send you the code."));
    QCOMPARE(client.control<QLabel>("lblCode")->text(), QStringLiteral("Code:"));
    QCOMPARE(client.control<QLabel>("lblCode")->buddy(), client.code());
    // 32767 is QLineEdit's default maxLength, so the code box sets no limit of its own.
    QCOMPARE(client.code()->maxLength(), 32767);
    QCOMPARE(client.control<QPushButton>("cmdVerify")->text(), QStringLiteral("Verify"));
    QCOMPARE(client.control<QPushButton>("cmdSendEmailAgain")->text(), QStringLiteral("Send Email Again"));
    QCOMPARE(client.control<QPushButton>("cmdCancel")->text(), QStringLiteral("Cancel"));

    // tabOrder walks the focus chain starting from the code box, and the four names must come in
    // exactly this order.
    QCOMPARE(LoginFixture::tabOrder(client.code()),
             (QStringList{"txtCode", "cmdVerify", "cmdSendEmailAgain", "cmdCancel"}));

    // A second EVERIFY shows the same window again.
    client.peer.send(u"EVERIFY");
    QVERIFY(client.settle());
    // Counts every top-level widget with the window's object name, hidden or not. A second EVERIFY
    // that built a new window beside the old one would give 2.
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        open += w->objectName() == QLatin1String("frmEverify") ? 1 : 0;
    }
    QCOMPARE(open, 1);
}

void EverifyWindowTest::blankCodeIsRefused_data()
{
    QTest::addColumn<bool>("enter");
    // The "Verify" row clicks the button while focus stays on Cancel. The "Enter" row presses
    // Return inside the code box.
    QTest::newRow("Verify") << false;
    QTest::newRow("Enter") << true;
}

void EverifyWindowTest::blankCodeIsRefused()
{
    QFETCH(bool, enter);
    Verification client;
    QVERIFY(client.open());
    // Focus starts on Cancel so the focus check below can tell whether refusing a blank code moves
    // it. In the Enter row focus is then put back on the code box.
    client.control("cmdCancel")->setFocus();
    if (enter) {
        client.code()->setFocus();
        QTest::keyClick(client.code(), Qt::Key_Return);
    } else {
        client.control<QPushButton>("cmdVerify")->click();
    }
    // The prompt is recorded synchronously, so its count needs no wait.
    QCOMPARE(client.prompts.shown.size(), 1);
    QCOMPARE(client.prompts.shown.first().text, BlankText);
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Critical);
    // The focus stays where it was.
    QCOMPARE(client.window()->focusWidget(), enter ? client.code() : client.control("cmdCancel"));
    // settle lets pending writes reach the peer, so a count of zero means no EVERIFYCHECK was
    // sent, not that it was still on its way.
    QVERIFY(client.settle());
    QCOMPARE(client.peer.count(u"EVERIFYCHECK"), 0);
    QVERIFY(client.window());
}

void EverifyWindowTest::codeIsSentAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    QTest::newRow("Verify") << QStringLiteral("K7QH2MXR") << false;
    // Leading, inner and trailing spaces all reach the wire. For example, " K7QH 2MXR " is sent as
    // the command, the user name, then " K7QH 2MXR " unchanged.
    QTest::newRow("Enter, spaces kept") << QStringLiteral(" K7QH 2MXR ") << true;
}

void EverifyWindowTest::codeIsSentAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    Verification client;
    QVERIFY(client.open());
    QTest::keyClicks(client.code(), typed);
    if (enter) {
        // The keypad Enter key is used here, while other tests use Return; both submit the code.
        QTest::keyClick(client.code(), Qt::Key_Enter);
    } else {
        QTest::mouseClick(client.control("cmdVerify"), Qt::LeftButton);
    }
    QVERIFY(client.peer.waitForBody(u"EVERIFYCHECK"));
    // The body joins the command, the user name and the typed code with the ¦ separator, with no
    // trimming.
    QCOMPARE(client.peer.bodiesStartingWith(u"EVERIFYCHECK"),
             QStringList{QStringLiteral("EVERIFYCHECK¦alice¦") + typed});
    QVERIFY(client.prompts.shown.isEmpty());
    // It waits for the answer as it stands.
    QCOMPARE(client.code()->text(), typed);
    QVERIFY(client.window());
}

void EverifyWindowTest::wrongCodeEmptiesTheBox()
{
    Verification client;
    QVERIFY(client.open());
    QTest::keyClicks(client.code(), QStringLiteral("WRONG"));
    QTest::mouseClick(client.control("cmdVerify"), Qt::LeftButton);
    QVERIFY(client.peer.waitForBody(u"EVERIFYCHECK"));
    // Focus is moved away so the test can see the EVERIFYBAD reply bring it back to the code box.
    client.control("cmdCancel")->setFocus();

    client.peer.send(u"EVERIFYBAD");
    // Polls because the EVERIFYBAD reply is only handled once the event loop reads it.
    QTRY_COMPARE(client.prompts.texts(), QStringList{WrongText});
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Critical);
    QCOMPARE(client.code()->text(), QString());
    QTRY_VERIFY(client.code()->hasFocus());

    // The member may try again.
    QTest::keyClicks(client.code(), QStringLiteral("RIGHT"));
    QTest::keyClick(client.code(), Qt::Key_Return);
    // Two checks in all, the wrong code and then the retry; the last body carries the new code.
    QTRY_COMPARE(client.peer.count(u"EVERIFYCHECK"), 2);
    QCOMPARE(client.peer.bodiesStartingWith(u"EVERIFYCHECK").last(), QStringLiteral("EVERIFYCHECK¦alice¦RIGHT"));
}

void EverifyWindowTest::sendEmailAgain_data()
{
    QTest::addColumn<bool>("connected");
    // The disconnected row drops the peer's end and waits until the session notices, so the click
    // runs with no live connection.
    QTest::newRow("connected") << true;
    QTest::newRow("disconnected") << false;
}

void EverifyWindowTest::sendEmailAgain()
{
    QFETCH(bool, connected);
    Verification client;
    QVERIFY(client.open());
    if (!connected) {
        client.peer.dropClient();
        QTRY_VERIFY(!client.session.isConnected());
    }
    QTest::mouseClick(client.control("cmdSendEmailAgain"), Qt::LeftButton);

    // The information prompt appears in both rows, and it comes before the window closes back to
    // the login.
    QCOMPARE(client.prompts.shown.size(), 1);
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Send Email Again"));
    QCOMPARE(client.prompts.shown.first().text, SentAgainText);
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Information);
    QTRY_VERIFY(client.backAtEmptyLogin());
    QTRY_VERIFY(client.loginControl("txtUsername")->hasFocus());
    if (connected) {
        QVERIFY(client.peer.waitForBody(u"REQUESTEVERIFY"));
        QCOMPARE(client.peer.bodiesStartingWith(u"REQUESTEVERIFY"),
                 QStringList{QStringLiteral("REQUESTEVERIFY¦alice")});
    } else {
        // With no connection nothing is queued on the socket and the peer sees no request, so the
        // request is dropped rather than buffered.
        QCOMPARE(client.session.mainSocket()->bytesToWrite(), 0);
        QCOMPARE(client.peer.count(u"REQUESTEVERIFY"), 0);
    }
}

void EverifyWindowTest::closingBringsBackAnEmptyLogin_data()
{
    QTest::addColumn<bool>("closeBox");
    // Both ways of closing must behave the same: no check is sent, no resend is requested and no
    // prompt is shown.
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void EverifyWindowTest::closingBringsBackAnEmptyLogin()
{
    QFETCH(bool, closeBox);
    Verification client;
    QVERIFY(client.open());
    // A code is left typed in the box to show that closing does not send it.
    QTest::keyClicks(client.code(), QStringLiteral("K7QH2MXR"));
    if (closeBox) {
        client.window()->close();
    } else {
        QTest::mouseClick(client.control("cmdCancel"), Qt::LeftButton);
    }
    QTRY_VERIFY(client.backAtEmptyLogin());
    QTRY_VERIFY(client.loginControl("txtUsername")->hasFocus());
    QVERIFY(client.prompts.shown.isEmpty());
    QVERIFY(client.settle());
    QCOMPARE(client.peer.count(u"EVERIFYCHECK"), 0);
    QCOMPARE(client.peer.count(u"REQUESTEVERIFY"), 0);

    // A wrong-code answer that comes after the window has gone shows nothing.
    client.peer.send(u"EVERIFYBAD");
    // settle makes sure the late reply has been handled before the check that nothing was shown.
    QVERIFY(client.settle());
    QVERIFY(client.prompts.shown.isEmpty());

    // The next login that is answered with EVERIFY opens a fresh window.
    QTest::keyClicks(client.loginControl<QLineEdit>("txtUsername"), QStringLiteral("alice"));
    // The peer sends EVERIFY without any LOGIN this time. The new window must still open with an
    // empty box and disable the login again.
    client.peer.send(u"EVERIFY");
    QTRY_VERIFY(client.window());
    QCOMPARE(client.code()->text(), QString());
    QVERIFY(!client.login.isEnabled());
}

void EverifyWindowTest::loginGoodClosesItFirst()
{
    Verification client;
    QVERIFY(client.open());
    QTest::keyClicks(client.code(), QStringLiteral("K7QH2MXR"));
    QTest::mouseClick(client.control("cmdVerify"), Qt::LeftButton);
    QVERIFY(client.peer.waitForBody(u"EVERIFYCHECK"));

    // A LOGINGOOD body carrying profile fields. The main window's welcome text checked below is
    // built from the first-name and last-name fields.
    client.peer.send(u"LOGINGOOD¦alice¦Alice¦Smith¦Halifax¦NS¦Canada¦555¦a@example.com");
    // mainWindow() is null until the main window exists, so the first half guards the call in the
    // second half.
    QTRY_VERIFY(client.afterLogin.mainWindow() && client.afterLogin.mainWindow()->isVisible());
    QVERIFY(!client.window());
    QVERIFY(!client.login.isVisible());
    QCOMPARE(client.session.registry().activeWindowName(), QStringLiteral("Main"));
    QCOMPARE(client.afterLogin.mainWindow()->findChild<QLabel*>(QStringLiteral("lblWelcome"))->text(),
             QStringLiteral("Welcome Alice Smith to Hollowquay!"));
    // The closing emptied the login window behind the main window.
    QCOMPARE(client.loginControl<QLineEdit>("txtUsername")->text(), QString());
    QCOMPARE(client.loginControl<QLineEdit>("txtPassword")->text(), QString());
    QVERIFY(client.prompts.shown.isEmpty());
}

void EverifyWindowTest::codeBoxRefusesWhatTheWireCannotCarry()
{
    Verification client;
    QVERIFY(client.open());
    // Each character is sent as a raw key press carrying its text, instead of through keyClicks,
    // so the code box's own filtering decides what is kept.
    for (const QChar c : QStringLiteral("a¦Ωb")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(client.code(), &press);
    }
    // The two middle characters are refused, and each refusal beeps once. The result is "ab" and a
    // beep count of 2.
    QCOMPARE(client.code()->text(), QStringLiteral("ab"));
    QCOMPARE(client.prompts.beeps, 2);
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc include supplies meta-object
// code for the slots declared in this .cpp file.
QTEST_MAIN(EverifyWindowTest)
#include "tst_everifywindow.moc"
