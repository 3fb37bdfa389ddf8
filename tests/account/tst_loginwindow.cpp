/*
 * Drives the login window in-process against a scripted peer socket and a local document server,
 * then checks what the peer received, which prompts were recorded, and the state of the window and
 * session. Each test builds its own Client. The Client wires a session to those two servers, a
 * connection keeper whose timer never runs, the login window, and the member windows that take
 * over after a welcome. A test must load the window before it ticks the keeper, because the first
 * connection only happens on a tick. Once connected, input comes from key events, clicks or the
 * clipboard, and server answers are pushed through the peer.
 */
#include "account/loginwindow.h"
#include "app/memberwindows.h"
#include "connection/connectionkeeper.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/mainwindow.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "support/testwire.h"
#include "ui/controls.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace hq;
using hq::test::RecordingPrompts;
using hq::testsupport::DocumentServer;
using hq::testsupport::ScriptedPeer;
namespace testwire = hq::testsupport::testwire;

namespace {

// The window's prompt texts are compared character for character with what RecordingPrompts
// captured, so any change of wording in the window must be repeated here.
const QString LoginBadText =
    QStringLiteral("The Usename and/or Password was not a match to our database, please try again.");
const QString NoUsernameText = QStringLiteral("You must fill in the Username field to continue.");
const QString SendPasswordText = QStringLiteral("Your reset password will be emailed to you manually within 24 hours "
                                                "using the email address you provided when signing up.");
const QString ConnectingText = QStringLiteral("Connecting to the Hollowquay service…");
const QString UnreachableText = QStringLiteral("Cannot reach the Hollowquay service. Still trying…");

// A login window with its session, its connection timer's cycle and a scripted server; the timer
// itself does not run, the tests tick it.
class Client
{
public:
    // Members are built in declaration order, not initializer order. The peer and web servers are
    // declared before the session, so their port and host already exist when the session's
    // endpoints are made from them.
    explicit Client(DocumentServer::Mode mode = DocumentServer::Mode::Answer)
        : session(testsupport::scriptedEndpoints(web.hostAndPort(), peer.port()))
        , keeper(session, connection::KeeperUi{})
        , added(session)
        , services{nullptr, &added}
        , window(session, prompts, services)
        , afterLogin(window, session, prompts, services)
    {
        // The mode is set before any tick, so the very first connection cycle already sees it.
        web.setMode(mode);
        // The handler only counts endings instead of quitting the process, which lets tests assert
        // that the program ended exactly once, or not at all.
        session.setEndProgramHandler([this] { ++endings; });
        // This connection is the only path from the keeper's status to the window; without it the
        // status line would keep its first text forever.
        QObject::connect(&keeper, &connection::ConnectionKeeper::statusChanged, &window,
                         [this](connection::ConnectionKeeper::Status status) { window.showConnectionStatus(status); });
    }

    // findChild searches all descendants by object name. The default type QWidget is enough for
    // checks such as isEnabled, so most callers need no cast.
    template <typename T = QWidget> T* control(const char* name) const
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* username() const { return control<QLineEdit>("txtUsername"); }
    QLineEdit* password() const { return control<QLineEdit>("txtPassword"); }
    QLabel* status() const { return control<QLabel>("lblStatus"); }

    // If the window never becomes active, QVERIFY returns from this helper only and QTest records
    // the failure against the running test.
    void load()
    {
        window.load();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Loads the window and lets one tick of the connection timer connect it.
    void connectNow()
    {
        // Ticks once by hand, because the keeper's timer is never started in these tests.
        load();
        keeper.tick();
        // An enabled user name box is the visible sign that the first connection succeeded. The 10
        // second limit leaves time for the whole cycle to finish.
        QTRY_VERIFY_WITH_TIMEOUT(username()->isEnabled(), 10000);
        // Also waits until the peer has accepted the socket, so that later sends from the peer
        // reach a client.
        QVERIFY(peer.waitForClient());
    }

    // Returns false as soon as any one control is disabled. A mixed state fails both this check
    // and loginControlsDisabled, which is why the two are written separately rather than one being
    // the negation of the other.
    bool loginControlsEnabled() const
    {
        for (const char* name : {"txtUsername", "txtPassword", "lblMember", "lblForgot", "cmdLogin", "cmdExit"}) {
            if (!control(name)->isEnabled()) {
                return false;
            }
        }
        return true;
    }

    // Requires every listed control to be disabled. For example, with only cmdLogin disabled this
    // returns false, and loginControlsEnabled is false as well.
    bool loginControlsDisabled() const
    {
        for (const char* name : {"txtUsername", "txtPassword", "lblMember", "lblForgot", "cmdLogin", "cmdExit"}) {
            if (control(name)->isEnabled()) {
                return false;
            }
        }
        return true;
    }

    // Destruction runs in reverse declaration order, so the member windows and the login window go
    // before the session and keeper they were given.
    ScriptedPeer peer;
    DocumentServer web;
    RecordingPrompts prompts;
    connection::ClientSession session;
    connection::ConnectionKeeper keeper;
    listings::AddedListings added;
    connection::ProgramServices services;
    account::LoginWindow window;
    app::MemberWindows afterLogin;
    // Incremented by the end-program handler set in the constructor.
    int endings = 0;
};

// Base is the background role of editable boxes. Tests expect the button face colour while the
// boxes are disabled and white once they are enabled.
QColor baseColour(QWidget* input)
{
    return input->palette().color(QPalette::Active, QPalette::Base);
}

// WindowText is the role the links are coloured through, so link colour checks read it.
QColor textColour(QLabel* label)
{
    return label->palette().color(QPalette::Active, QPalette::WindowText);
}

// Stands in for the verification window, whose own closing comes with a later window.
class ClosingWindow final : public QWidget
{
public:
    // Runs before the base closeEvent, so the callback sees the application's state at the moment
    // the window closes.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (onClose) {
            onClose();
        }
        QWidget::closeEvent(event);
    }
};

// Sends a single press carrying text with no real key behind it. The box's input filter therefore
// sees any character, including ones no keyboard layout would produce. No release event follows
// the press.
void typeText(QWidget* input, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(input, &press);
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the test of the
// same name. Every test builds its own Client, so no state carries from one test to the next.
class LoginWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowAndControls();
    void controlsWaitForTheFirstConnection();
    void statusLineWhileTheServiceCannotBeReached();
    void loginSendsBothBoxes_data();
    void loginSendsBothBoxes();
    void loginWhileDisconnectedSendsNothing();
    void oneLoginAtATime_data();
    void oneLoginAtATime();
    void passwordEndingInHalfAMarkerIsRefusedWhenSent_data();
    void passwordEndingInHalfAMarkerIsRefusedWhenSent();
    void typedSpacesAreRefused_data();
    void typedSpacesAreRefused();
    void fieldFilterRefusesWhatTheWireCannotCarry_data();
    void fieldFilterRefusesWhatTheWireCannotCarry();
    void loginBadEmptiesTheBoxes();
    void loginGoodOpensTheMainWindow_data();
    void loginGoodOpensTheMainWindow();
    void loginGoodClosesTheVerificationWindowFirst();
    void logoutBringsBackAnEmptyLogin();
    void forgotPasswordWithoutUsername();
    void forgotPasswordSendsAndNotifies_data();
    void forgotPasswordSendsAndNotifies();
    void linksLookAndWorkLikeLinks();
    void programEndsAtOnce_data();
    void programEndsAtOnce();
    void nothingIsHandledAfterTheEnd_data();
    void nothingIsHandledAfterTheEnd();
};

void LoginWindowTest::windowAndControls()
{
    Client client;
    client.load();
    QCOMPARE(client.window.objectName(), QStringLiteral("frmClient"));
    QCOMPARE(client.window.windowTitle(), QStringLiteral("[Login] - Hollowquay BETA v1.1"));
    QVERIFY(!(client.window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(client.window.minimumSize(), client.window.maximumSize());
    // While the login window is showing, the registry names it Client; after a welcome the active
    // name becomes Main.
    QCOMPARE(client.session.registry().activeWindowName(), QStringLiteral("Client"));

    QCOMPARE(client.username()->maxLength(), 50);
    QCOMPARE(client.password()->maxLength(), 20);
    QCOMPARE(client.password()->echoMode(), QLineEdit::Password);
    // The three characters echo as three masking characters. The box is then cleared so the rest
    // of the test starts with it empty.
    client.password()->setText(QStringLiteral("abc"));
    QCOMPARE(client.password()->displayText(), QStringLiteral("***"));
    client.password()->clear();
    QCOMPARE(client.control<QLabel>("lblUsername")->buddy(), client.username());
    QCOMPARE(client.control<QLabel>("lblPassword")->buddy(), client.password());
    QCOMPARE(client.control<QLabel>("lblUsername")->text(), QStringLiteral("Username:"));
    QCOMPARE(client.control<QLabel>("lblPassword")->text(), QStringLiteral("Password:"));
    QCOMPARE(client.control<QLabel>("lblMember")->text(), QStringLiteral("Not a member? Join Today!"));
    QCOMPARE(client.control<QLabel>("lblForgot")->text(), QStringLiteral("Forgot your password?"));
    QCOMPARE(client.control<QPushButton>("cmdLogin")->text(), QStringLiteral("Login"));
    QCOMPARE(client.control<QPushButton>("cmdExit")->text(), QStringLiteral("Exit"));
    // The join link is a child of the logo widget rather than of the window itself.
    QVERIFY(client.control<QLabel>("lblMember")->parentWidget() == client.control("picLogo"));

    // Tab goes through the boxes, the buttons and both links.
    QStringList reachable;
    // Walks the focus chain from the user name box back to itself, keeping only widgets that
    // accept Tab focus. The 100-step cap ends the loop even if the chain never returns to its
    // start.
    QWidget* widget = client.username();
    int steps = 0;
    do {
        if (widget->focusPolicy() & Qt::TabFocus) {
            reachable << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != client.username() && ++steps < 100);
    QCOMPARE(reachable, (QStringList{"txtUsername", "txtPassword", "cmdLogin", "cmdExit", "lblForgot", "lblMember"}));
}

void LoginWindowTest::controlsWaitForTheFirstConnection()
{
    Client client;
    client.load();
    QVERIFY(client.loginControlsDisabled());
    // Disabled boxes are painted with the button face colour rather than white.
    QCOMPARE(baseColour(client.username()), ui::buttonFaceColour());
    QCOMPARE(baseColour(client.password()), ui::buttonFaceColour());
    QVERIFY(client.status()->isVisible());
    QCOMPARE(client.status()->text(), ConnectingText);

    client.keeper.tick();
    QTRY_VERIFY_WITH_TIMEOUT(client.loginControlsEnabled(), 10000);
    QVERIFY(client.window.isEnabled());
    QCOMPARE(baseColour(client.username()), QColor(Qt::white));
    QCOMPARE(baseColour(client.password()), QColor(Qt::white));
    // QTRY is used because focus may only arrive after the event loop has run.
    QTRY_VERIFY(client.username()->hasFocus());
    QVERIFY(!client.status()->isVisible());

    // Later drops are the progress window's business, not the status line's.
    client.window.showConnectionStatus(connection::ConnectionKeeper::Status::Unreachable);
    QVERIFY(!client.status()->isVisible());
}

void LoginWindowTest::statusLineWhileTheServiceCannotBeReached()
{
    // In NotFound mode the connection cycle fails, so the window keeps waiting for its first
    // connection.
    Client client(DocumentServer::Mode::NotFound);
    client.load();
    client.keeper.tick();
    QTRY_COMPARE_WITH_TIMEOUT(client.status()->text(), UnreachableText, 10000);
    QVERIFY(client.status()->isVisible());
    QVERIFY(client.loginControlsDisabled());

    // The server starts answering again. The test waits for the failing cycle to finish so that
    // the next tick starts a new cycle.
    client.web.setMode(DocumentServer::Mode::Answer);
    QTRY_VERIFY_WITH_TIMEOUT(!client.keeper.isCycling(), 10000);
    client.keeper.tick();
    QTRY_VERIFY_WITH_TIMEOUT(client.loginControlsEnabled(), 10000);
    QVERIFY(!client.status()->isVisible());
}

void LoginWindowTest::loginSendsBothBoxes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    // The message is LOGIN followed by the user name and the password, each preceded by a
    // separator. Two empty boxes therefore still give two separators.
    QTest::newRow("empty boxes, button") << ""
                                         << ""
                                         << "button" << QStringLiteral("LOGIN¦¦");
    QTest::newRow("button") << "alice"
                            << "s3cret"
                            << "button" << QStringLiteral("LOGIN¦alice¦s3cret");
    QTest::newRow("Enter in user name") << "alice"
                                        << "pw"
                                        << "enterUser" << QStringLiteral("LOGIN¦alice¦pw");
    QTest::newRow("Enter in password") << "bob"
                                       << ""
                                       << "enterPassword" << QStringLiteral("LOGIN¦bob¦");
}

void LoginWindowTest::loginSendsBothBoxes()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, how);
    QFETCH(QString, expected);

    Client client;
    client.connectNow();
    QTest::keyClicks(client.username(), user);
    QTest::keyClicks(client.password(), password);
    if (how == QLatin1String("button")) {
        QTest::mouseClick(client.control("cmdLogin"), Qt::LeftButton);
    } else {
        // Return in either box logs in, the same as the button does.
        QTest::keyClick(how == QLatin1String("enterUser") ? client.username() : client.password(), Qt::Key_Return);
    }
    QVERIFY(client.peer.waitForBody(u"LOGIN"));
    // Exactly one LOGIN body must arrive, carrying the boxes' text unchanged.
    QCOMPARE(client.peer.bodiesStartingWith(u"LOGIN"), QStringList{expected});
    // Nothing else changes while the window waits for the answer.
    QCOMPARE(client.username()->text(), user);
    QCOMPARE(client.password()->text(), password);
    QVERIFY(client.window.isVisible());
}

void LoginWindowTest::loginWhileDisconnectedSendsNothing()
{
    Client client;
    client.connectNow();
    // With the peer no longer listening, neither the button nor Return may produce a frame, and no
    // prompt may be shown.
    client.peer.stopListening();
    QTRY_VERIFY(!client.session.isConnected());
    QTest::keyClicks(client.username(), QStringLiteral("alice"));
    QTest::mouseClick(client.control("cmdLogin"), Qt::LeftButton);
    QTest::keyClick(client.username(), Qt::Key_Return);

    QVERIFY(client.peer.restartListening());
    client.keeper.tick();
    QVERIFY(client.peer.waitForClient(10000));
    // Frames arrive in order, so once this PING reaches the peer, any LOGIN queued before it would
    // have arrived too.
    client.session.sendCommand(u"PING\u00A6");
    QVERIFY(client.peer.waitForBody(u"PING"));
    QCOMPARE(client.peer.count(u"LOGIN"), 0);
    QVERIFY(client.prompts.shown.isEmpty());
}

void LoginWindowTest::oneLoginAtATime_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("refused") << QStringLiteral("LOGINBAD");
    // An empty answer means the connection is dropped instead of a reply being sent.
    QTest::newRow("connection lost") << QString();
}

// Logins pressed while one is unanswered would be answered late: a refusal arriving after the
// member is in would end the service's session under the open main window, and a welcome arriving
// while the new member wizard is open would open the main window behind it.
void LoginWindowTest::oneLoginAtATime()
{
    // Both rows must re-enable login, either after a refusal or after reconnecting, so that a
    // second login can be sent.
    QFETCH(QString, answer);

    Client client;
    client.connectNow();
    auto* login = client.control<QPushButton>("cmdLogin");
    QTest::keyClicks(client.username(), QStringLiteral("alice"));
    QTest::keyClicks(client.password(), QStringLiteral("pw"));
    QTest::mouseClick(login, Qt::LeftButton);
    QVERIFY(client.peer.waitForBody(u"LOGIN"));
    // While a login is unanswered, the button and both links are disabled but the boxes stay
    // enabled.
    QVERIFY(!login->isEnabled());
    QVERIFY(!client.control("lblMember")->isEnabled());
    QVERIFY(!client.control("lblForgot")->isEnabled());
    QVERIFY(client.username()->isEnabled());
    // These Return presses must be ignored; the PING that follows is the ordering marker proving
    // that no second LOGIN was sent.
    QTest::keyClick(client.password(), Qt::Key_Return);
    QTest::keyClick(client.username(), Qt::Key_Return);
    client.session.sendCommand(u"PING\u00A6");
    QVERIFY(client.peer.waitForBody(u"PING"));
    QCOMPARE(client.peer.count(u"LOGIN"), 1);

    if (answer.isEmpty()) {
        // Reconnects by hand: the drop is seen by the session, and a tick starts the new cycle.
        client.peer.dropClient();
        QTRY_VERIFY(!client.session.isConnected());
        client.keeper.tick();
        QVERIFY(client.peer.waitForClient(10000));
        QTRY_VERIFY(client.session.isConnected());
    } else {
        client.peer.send(answer);
    }
    QTRY_VERIFY(client.loginControlsEnabled());
    client.username()->setText(QStringLiteral("alice"));
    client.password()->setText(QStringLiteral("pw"));
    QTest::keyClick(client.password(), Qt::Key_Return);
    // A second LOGIN is only counted once the first one has been answered, either way.
    QTRY_COMPARE(client.peer.count(u"LOGIN"), 2);
}

void LoginWindowTest::passwordEndingInHalfAMarkerIsRefusedWhenSent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "button";
    QTest::newRow("Enter in user name") << "enterUser";
}

void LoginWindowTest::passwordEndingInHalfAMarkerIsRefusedWhenSent()
{
    // Typing the ending is allowed without a beep; the refusal only comes when the login is sent.
    QFETCH(QString, how);
    Client client;
    client.connectNow();
    const auto login = [&] {
        if (how == QLatin1String("button")) {
            QTest::mouseClick(client.control("cmdLogin"), Qt::LeftButton);
        } else {
            QTest::keyClick(client.username(), Qt::Key_Return);
        }
    };
    // A user name is never the last field of the message, so it may end in half a marker.
    QTest::keyClicks(client.username(), QStringLiteral("al!#"));
    // Typed one character at a time through typeText, so that the filter sees each character on
    // its own.
    for (const QChar c : QStringLiteral("pw!#")) {
        typeText(client.password(), QString(c));
    }
    QCOMPARE(client.password()->text(), QStringLiteral("pw!#"));
    QCOMPARE(client.prompts.beeps, 0);
    // Focus is first moved away, so that the check below shows the refusal moving focus back to
    // the password box.
    client.username()->setFocus();
    login();
    QCOMPARE(client.prompts.shown.size(), 1);
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(client.prompts.shown.first().text,
             QStringLiteral("The Password field cannot end with \"!#\". Please change its last characters and try "
                            "again."));
    QTRY_VERIFY(client.password()->hasFocus());

    // With one more character the password no longer ends with the refused pair. It is then sent
    // as typed, and no second prompt appears.
    typeText(client.password(), QStringLiteral("x"));
    login();
    QVERIFY(client.peer.waitForBody(u"LOGIN"));
    QCOMPARE(client.peer.bodiesStartingWith(u"LOGIN"), QStringList{QStringLiteral("LOGIN¦al!#¦pw!#x")});
    QCOMPARE(client.prompts.shown.size(), 1);
}

void LoginWindowTest::typedSpacesAreRefused_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("user name") << QByteArray("txtUsername");
    QTest::newRow("password") << QByteArray("txtPassword");
}

void LoginWindowTest::typedSpacesAreRefused()
{
    QFETCH(QByteArray, box);
    Client client;
    client.connectNow();
    auto* input = client.control<QLineEdit>(box.constData());
    // The typed space is dropped silently, so "a b" becomes "ab".
    QTest::keyClicks(input, QStringLiteral("a b"));
    QCOMPARE(input->text(), QStringLiteral("ab"));

    // A space over a selection deletes the selection and leaves no space.
    input->setText(QStringLiteral("abcd"));
    // Selects "bc" in "abcd". The space deletes the selection and inserts nothing, which leaves
    // "ad".
    input->setSelection(1, 2);
    QTest::keyClick(input, Qt::Key_Space);
    QCOMPARE(input->text(), QStringLiteral("ad"));
}

void LoginWindowTest::fieldFilterRefusesWhatTheWireCannotCarry_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("beeps");
    // In the typed rows, one refused character is dropped and gives one beep, while the rest of
    // the text stays. Pasted text containing a refused character is rejected whole: the box stays
    // empty and there is a single beep.
    QTest::newRow("broken bar typed") << QByteArray("txtUsername") << QStringLiteral("a¦b") << false << "ab" << 1;
    QTest::newRow("Greek typed") << QByteArray("txtUsername") << QStringLiteral("aΩb") << false << "ab" << 1;
    QTest::newRow("CJK typed in password") << QByteArray("txtPassword") << QStringLiteral("p中w") << false << "pw" << 1;
    QTest::newRow("Windows-1252 letters pass")
        << QByteArray("txtUsername") << QStringLiteral("Zoë€") << false << QStringLiteral("Zoë€") << 0;
    QTest::newRow("broken bar pasted") << QByteArray("txtUsername") << QStringLiteral("x¦y") << true << "" << 1;
    QTest::newRow("emoji pasted") << QByteArray("txtPassword") << QStringLiteral("pw\U0001F600") << true << "" << 1;
}

void LoginWindowTest::fieldFilterRefusesWhatTheWireCannotCarry()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, text);
    QFETCH(bool, paste);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    Client client;
    client.connectNow();
    auto* input = client.control<QLineEdit>(box.constData());
    if (paste) {
        // Pastes through the system clipboard, so the box's paste handling is exercised rather
        // than its key handling.
        QGuiApplication::clipboard()->setText(text);
        input->paste();
    } else {
        // std::as_const keeps the range-for from detaching the QString.
        for (const QChar c : std::as_const(text)) {
            typeText(input, QString(c));
        }
    }
    QCOMPARE(input->text(), expected);
    QCOMPARE(client.prompts.beeps, beeps);
}

void LoginWindowTest::loginBadEmptiesTheBoxes()
{
    Client client;
    client.connectNow();
    QTest::keyClicks(client.username(), QStringLiteral("alice"));
    QTest::keyClicks(client.password(), QStringLiteral("wrong"));
    // Focus starts in the password box so the check at the end shows the refusal moving it to the
    // user name box.
    client.password()->setFocus();

    // The refusal is sent without any login having been pressed; the window reacts to the answer
    // alone.
    client.peer.send(u"LOGINBAD");
    QTRY_COMPARE(client.prompts.shown.size(), 1);
    const RecordingPrompts::Shown shown = client.prompts.shown.first();
    QCOMPARE(shown.text, LoginBadText);
    QCOMPARE(shown.title, QStringLiteral("Error"));
    QCOMPARE(shown.icon, ui::Icon::Critical);
    QCOMPARE(shown.buttons, ui::Buttons::Ok);
    QCOMPARE(client.username()->text(), QString());
    QCOMPARE(client.password()->text(), QString());
    QTRY_VERIFY(client.username()->hasFocus());
    QVERIFY(client.window.isVisible());
}

void LoginWindowTest::loginGoodOpensTheMainWindow_data()
{
    QTest::addColumn<QString>("message");
    // The message fields after LOGINGOOD fill the profile in this column's order.
    QTest::addColumn<QStringList>("member"); // user, first, last, city, province, country, phone, email
    QTest::addColumn<QString>("welcome");
    QTest::addColumn<QString>("location");
    QTest::newRow("all fields") << testwire::body(u"LOGINGOOD", {"alice", "Alice", "Smith", "Halifax", "NS", "Canada",
                                                                 "555-0100", "a@x.ca"})
                                << QStringList{"alice", "Alice",  "Smith",    "Halifax",
                                               "NS",    "Canada", "555-0100", "a@x.ca"}
                                << "Welcome Alice Smith to Hollowquay!"
                                << "in Halifax, NS, Canada";
    // Fields missing at the end become empty strings. The location label still joins three of them
    // with ", ", which gives "in , , ".
    QTest::newRow("no place") << QStringLiteral("LOGINGOOD¦u¦F¦L") << QStringList{"u", "F", "L", "", "", "", "", ""}
                              << "Welcome F L to Hollowquay!"
                              << "in , , ";
}

void LoginWindowTest::loginGoodOpensTheMainWindow()
{
    QFETCH(QString, message);
    QFETCH(QStringList, member);
    QFETCH(QString, welcome);
    QFETCH(QString, location);

    Client client;
    client.connectNow();
    QTest::keyClicks(client.username(), QStringLiteral("alice"));
    QTest::keyClicks(client.password(), QStringLiteral("pw"));

    // The welcome is pushed without any login being pressed.
    client.peer.send(message);
    QTRY_VERIFY(client.afterLogin.mainWindow() != nullptr);
    const connection::MemberProfile& current = client.session.currentMember();
    QCOMPARE((QStringList{current.username, current.firstName, current.lastName, current.cityTown, current.provState,
                          current.country, current.phone, current.email}),
             member);
    // The profile never takes the password from the box, and locatedIn stays empty.
    QVERIFY(current.password.isEmpty());
    QVERIFY(current.locatedIn.isEmpty());

    listings::MainWindow* main = client.afterLogin.mainWindow();
    QTRY_VERIFY(main->isVisible());
    QVERIFY(!client.window.isVisible());
    QCOMPARE(client.session.registry().activeWindowName(), QStringLiteral("Main"));
    QCOMPARE(main->findChild<QLabel*>(QStringLiteral("lblWelcome"))->text(), welcome);
    QCOMPARE(main->findChild<QLabel*>(QStringLiteral("lblLocation"))->text(), location);
    // The boxes keep their text while the login window is hidden.
    QCOMPARE(client.username()->text(), QStringLiteral("alice"));
    QCOMPARE(client.password()->text(), QStringLiteral("pw"));
    // On opening, the main window asks the server for its listing.
    QVERIFY(client.peer.waitForBody(u"MAIN_REFRESHLIST"));
}

void LoginWindowTest::loginGoodClosesTheVerificationWindowFirst()
{
    Client client;
    client.connectNow();
    ClosingWindow verification;
    // The verification window is registered under Everify and made the active window, as it would
    // be while it is open.
    ui::WidgetWindow handle(&verification);
    client.session.registry().attach(hq::connection::WindowId::Everify, &handle, &verification);
    client.session.registry().setActiveWindowName(QStringLiteral("Everify"));
    verification.show();
    // Starts as true, so if the window is never closed the final check fails.
    bool mainWindowOpenWhenClosed = true;
    // Records whether the main window already existed at the moment of closing; it must not have.
    verification.onClose = [&] { mainWindowOpenWhenClosed = client.afterLogin.mainWindow() != nullptr; };

    client.peer.send(u"LOGINGOOD¦alice¦Alice¦Smith");
    QTRY_VERIFY(client.afterLogin.mainWindow() && client.afterLogin.mainWindow()->isVisible());
    QVERIFY(!verification.isVisible());
    QVERIFY(!mainWindowOpenWhenClosed);
}

void LoginWindowTest::logoutBringsBackAnEmptyLogin()
{
    Client client;
    client.connectNow();
    QTest::keyClicks(client.username(), QStringLiteral("alice"));
    QTest::keyClicks(client.password(), QStringLiteral("pw"));
    client.peer.send(u"LOGINGOOD¦alice¦Alice¦Smith¦Halifax¦NS¦Canada");
    QTRY_VERIFY(client.afterLogin.mainWindow() && client.afterLogin.mainWindow()->isVisible());

    // The close asks a question first, answered Yes by the recording prompts.
    client.prompts.answerNext(ui::Answer::Yes);
    client.afterLogin.mainWindow()->close();
    QTRY_VERIFY(client.window.isVisible());
    QVERIFY(client.window.isEnabled());
    QCOMPARE(client.username()->text(), QString());
    QCOMPARE(client.password()->text(), QString());
    QCOMPARE(client.session.registry().activeWindowName(), QStringLiteral("Client"));
    QTRY_VERIFY(client.username()->hasFocus());
    QTRY_VERIFY(client.afterLogin.mainWindow() == nullptr);
    QVERIFY(client.session.currentMember().username.isEmpty());
    // Logging out returns to the login window without ending the program.
    QCOMPARE(client.endings, 0);
}

void LoginWindowTest::forgotPasswordWithoutUsername()
{
    Client client;
    client.connectNow();
    // Focus starts in the password box so that the check below shows the error moving it to the
    // user name box.
    client.password()->setFocus();
    QTest::mouseClick(client.control("lblForgot"), Qt::LeftButton);

    QCOMPARE(client.prompts.shown.size(), 1);
    QCOMPARE(client.prompts.shown.first().text, NoUsernameText);
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Critical);
    QTRY_VERIFY(client.username()->hasFocus());

    // Frames arrive in order: once the login is there, a reset request would have been too.
    QTest::mouseClick(client.control("cmdLogin"), Qt::LeftButton);
    QVERIFY(client.peer.waitForBody(u"LOGIN"));
    QCOMPARE(client.peer.count(u"REQUESTPASS"), 0);
}

void LoginWindowTest::forgotPasswordSendsAndNotifies_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << true;
    QTest::newRow("disconnected") << false;
}

void LoginWindowTest::forgotPasswordSendsAndNotifies()
{
    QFETCH(bool, connected);
    Client client;
    client.connectNow();
    QTest::keyClicks(client.username(), QStringLiteral("alice"));
    if (!connected) {
        client.peer.dropClient();
        QTRY_VERIFY(!client.session.isConnected());
    }
    // The information prompt is shown whether or not the session is connected.
    QTest::mouseClick(client.control("lblForgot"), Qt::LeftButton);

    QCOMPARE(client.prompts.shown.size(), 1);
    QCOMPARE(client.prompts.shown.first().title, QStringLiteral("Send Password"));
    QCOMPARE(client.prompts.shown.first().text, SendPasswordText);
    QCOMPARE(client.prompts.shown.first().icon, ui::Icon::Information);
    if (connected) {
        QVERIFY(client.peer.waitForBody(u"REQUESTPASS"));
        QCOMPARE(client.peer.bodiesStartingWith(u"REQUESTPASS"), QStringList{QStringLiteral("REQUESTPASS¦alice")});
    } else {
        // Nothing is queued on the socket either, not just absent at the peer.
        QCOMPARE(client.session.mainSocket()->bytesToWrite(), 0);
        QCOMPARE(client.peer.count(u"REQUESTPASS"), 0);
    }
}

void LoginWindowTest::linksLookAndWorkLikeLinks()
{
    Client client;
    client.connectNow();
    const QColor blue(0, 0, 255);
    const QColor darkRed(192, 0, 0);
    QSignalSpy joins(&client.window, &account::LoginWindow::joinRequested);

    // A press turns a link dark red and a release turns it blue again. The click on lblMember
    // emits joinRequested, while the click on lblForgot with an empty user name shows the error
    // prompt.
    for (const char* name : {"lblMember", "lblForgot"}) {
        auto* link = client.control<QLabel>(name);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(textColour(link), blue);
        QTest::mousePress(link, Qt::LeftButton);
        QCOMPARE(textColour(link), darkRed);
        QTest::mouseRelease(link, Qt::LeftButton);
        QCOMPARE(textColour(link), blue);
    }
    QCOMPARE(joins.size(), 1);
    QCOMPARE(client.prompts.texts(), QStringList{NoUsernameText});

    // From the keyboard: Enter and Space follow the focused link.
    client.prompts.clear();
    // Focus is set again before each key because the error prompt moves focus to the user name
    // box.
    client.control("lblForgot")->setFocus();
    QTest::keyClick(client.control("lblForgot"), Qt::Key_Space);
    client.control("lblForgot")->setFocus();
    QTest::keyClick(client.control("lblForgot"), Qt::Key_Return);
    QCOMPARE(client.prompts.texts(), (QStringList{NoUsernameText, NoUsernameText}));
    client.control("lblMember")->setFocus();
    // Key_Enter is the keypad Enter, which is checked separately from Return.
    QTest::keyClick(client.control("lblMember"), Qt::Key_Enter);
    QCOMPARE(joins.size(), 2);
}

void LoginWindowTest::programEndsAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("LOGOUT from the server") << "LOGOUT";
    QTest::newRow("Exit") << "Exit";
    QTest::newRow("closing the window") << "close";
}

void LoginWindowTest::programEndsAtOnce()
{
    QFETCH(QString, how);
    Client client;
    client.connectNow();
    if (how == QLatin1String("LOGOUT")) {
        client.peer.send(u"LOGOUT");
    } else if (how == QLatin1String("Exit")) {
        QTest::mouseClick(client.control("cmdExit"), Qt::LeftButton);
    } else {
        client.window.close();
    }
    // Every way of ending calls the handler exactly once, closes the socket, and shows no
    // confirmation prompt.
    QTRY_COMPARE(client.endings, 1);
    QVERIFY(client.session.hasEnded());
    QTRY_VERIFY(!client.session.isConnected());
    QVERIFY(client.peer.waitForDisconnect());
    QVERIFY(client.prompts.shown.isEmpty());
}

void LoginWindowTest::nothingIsHandledAfterTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("LOGOUT") << "LOGOUT";
    QTest::newRow("upgrade answered during a box") << "upgrade";
}

void LoginWindowTest::nothingIsHandledAfterTheEnd()
{
    QFETCH(QString, how);
    Client client;
    client.connectNow();
    QByteArray arrival;
    if (how == QLatin1String("LOGOUT")) {
        // The raw frame for LOGOUT. Whatever follows it in the same arrival must then be ignored.
        arrival = "!<!LOGOUT!>!!#!";
    } else {
        // While the LOGINBAD box is open the connection drops and the next cycle finds a newer version
        // required; the program ends with the answer, and the box with it.
        arrival = "!<!LOGINBAD!>!!#!";
        // The next cycle is served a document asking for a newer version than the window's title
        // shows, so that cycle ends the program.
        client.web.setDocument(DocumentServer::documentFor("1.2"));
        // The callback runs while the refusal box counts as open. It drops the connection and
        // ticks the keeper, so the program ends before the box is closed. It returns early once
        // the session has ended, so any later prompt does not repeat this.
        client.prompts.setOnShow([&client](const RecordingPrompts::Shown&) {
            if (client.session.hasEnded()) {
                return;
            }
            client.peer.dropClient();
            (void)QTest::qWaitFor([&] { return !client.session.isConnected(); }, 5000);
            client.keeper.tick();
            (void)QTest::qWaitFor([&] { return client.session.hasEnded(); }, 10000);
        });
    }
    // A welcome and a second refusal in the same raw framing, which must both go unhandled once
    // the program has ended.
    arrival += "!<!LOGINGOOD\xA6u\xA6"
               "F\xA6L!>!!#!!<!LOGINBAD!>!!#!";
    client.peer.sendRaw(arrival);
    QTRY_COMPARE_WITH_TIMEOUT(client.endings, 1, 15000);
    QVERIFY(client.peer.waitForDisconnect());
    // Give anything still queued its chance to run.
    QTest::qWait(50);
    // Only the upgrade row's first refusal may have produced a prompt.
    QCOMPARE(client.prompts.shown.size(), how == QLatin1String("LOGOUT") ? 0 : 1);
    QVERIFY(client.session.currentMember().username.isEmpty());
    QVERIFY(client.afterLogin.mainWindow() == nullptr);
}

// QTEST_MAIN creates the QApplication these widget tests need and runs every private slot in
// order. The moc include is needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(LoginWindowTest)
#include "tst_loginwindow.moc"
