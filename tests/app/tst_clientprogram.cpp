/*
 * Runs a whole client in-process against a scripted server peer and a document server standing in
 * for the web host, with every prompt box recorded instead of shown. Each test builds a fresh
 * Program, starts it, and then mostly polls with QTRY macros, because connecting, reconnecting and
 * loading all finish later in the event loop. The Program helper looks up login and reconnect
 * windows by object name and checks that controls are enabled or disabled in themselves. The tests
 * cover start-up, when the spelling dictionary loads, the reconnect window from the login and main
 * windows, replaying a lost list request, ending the program, the version check's upgrade offer,
 * and checking and storing the web host setting.
 */
#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "app/settings.h"
#include "connection/connectionkeeper.h"
#include "listings/mainwindow.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "ui/controls.h"
#include "ui/reconnectwindow.h"
#include "uisupport/enabledwatch.h"
#include "uisupport/programfixture.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <optional>

using namespace hq;
using hq::test::RecordingPrompts;
using hq::testsupport::DocumentServer;
using hq::testsupport::ScriptedPeer;

namespace {

// Expected text of the upgrade box, compared exactly against the recorded prompt in
// wrongVersionOffersTheUpgradeThenEnds.
const QString UpgradeText =
    QStringLiteral("A new version of Hollowquay BETA is now available. Upgrading is required to "
                   "continue use of this service. Do you want to upgrade now?");

// The recording prompts, made before the program that takes them.
struct WithPrompts
{
    RecordingPrompts prompts;
};

// A whole client in-process, against a scripted server and web host, its boxes recorded.
class Program : public WithPrompts, public testsupport::ProgramFixture
{
public:
    // Base classes are built in declaration order, so WithPrompts comes first and its prompts
    // member already exists when ProgramFixture receives its address here.
    Program()
        : ProgramFixture(&prompts)
    {}

    QLineEdit* username() { return login().findChild<QLineEdit*>(QStringLiteral("txtUsername")); }
    // Alive means the username box and its window are both enabled and the box holds the keyboard
    // focus; tests poll this to know the connection cycle has finished.
    bool loginAlive() { return username()->isEnabled() && login().isEnabled() && username()->hasFocus(); }
    // The login controls are disabled in themselves, not only through their window, and the two boxes
    // show the given background.
    bool loginControls(bool enabled)
    {
        // isEnabledTo checks only up to the login window, so a disabled window alone cannot
        // satisfy this. A missing control also counts as a failure.
        for (const char* name : {"txtUsername", "txtPassword", "lblMember", "lblForgot", "cmdLogin", "cmdExit"}) {
            auto* control = login().findChild<QWidget*>(QLatin1String(name));
            if (!control || control->isEnabledTo(&login()) != enabled) {
                return false;
            }
        }
        // Enabled boxes are expected on white, disabled ones on the button-face colour that ui
        // supplies.
        const QColor background = enabled ? QColor(Qt::white) : ui::buttonFaceColour();
        for (const char* name : {"txtUsername", "txtPassword"}) {
            const auto* box = login().findChild<QLineEdit*>(QLatin1String(name));
            // The Base colour is read from the palette group that matches the box's current state,
            // so a disabled box is checked against its Disabled group.
            const auto group = box->isEnabled() ? QPalette::Active : QPalette::Disabled;
            if (box->palette().color(group, QPalette::Base) != background) {
                return false;
            }
        }
        return true;
    }
    // Null when no reconnect window exists, which tests use to confirm it was removed after the
    // connection came back.
    ui::ReconnectWindow* reconnect() { return program.reconnectWindow(); }
    bool reconnectShown() { return reconnect() && reconnect()->isVisible(); }

    // Used after the program ends, to confirm that no top-level window was left on screen.
    bool anyWindowVisible() const
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [](QWidget* w) { return w->isVisible(); });
    }
};

} // namespace

class ClientProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAndComesAlive();
    void theDictionaryLoadsOnceTheLoginWindowIsUsable();
    void serverDropsAndComesBack();
    void reconnectFromTheMainWindowTellsWhoIsLoggedIn();
    void listLostWithTheConnectionIsAskedForAgain();
    void cancelEndsTheProgram();
    void wrongVersionOffersTheUpgradeThenEnds_data();
    void wrongVersionOffersTheUpgradeThenEnds();
    void webHostMustBeAHostAndPort_data();
    void webHostMustBeAHostAndPort();
    void webHostSetting();
};

void ClientProgramTest::startsAndComesAlive()
{
    Program p;
    p.program.start();
    // The first cycle runs at start-up, not at the connection timer's first tick: with the timer
    // stopped at once, the client still connects.
    p.program.keeper().stop();
    QVERIFY(p.login().isVisible());
    QVERIFY(p.loginControls(false));
    QVERIFY(p.login().findChild<QLabel*>(QStringLiteral("lblStatus"))->isVisible());

    QVERIFY(p.peer.waitForClient(10000));
    QTRY_VERIFY_WITH_TIMEOUT(p.loginAlive(), 10000);
    QVERIFY(p.loginControls(true));
    // Exactly one web request, for the document fetched at start-up; a second fetch would make
    // this list longer.
    QCOMPARE(p.web.requests(), QStringList{QStringLiteral("/IntPro.txt")});
    QCOMPARE(p.program.session().registry().activeWindowName(), QStringLiteral("Client"));
    QVERIFY(!p.login().findChild<QLabel*>(QStringLiteral("lblStatus"))->isVisible());
    // Polled rather than checked once, since the reconnect window only has to be gone eventually.
    QTRY_VERIFY(p.reconnect() == nullptr);
    // Connected, every tick sends the keep-alive.
    p.program.keeper().start();
    QVERIFY(p.peer.waitForBody(u"PING"));
    // ended collects each end of the program; zero means the client is still running.
    QCOMPARE(p.ended.size(), 0);
}

void ClientProgramTest::theDictionaryLoadsOnceTheLoginWindowIsUsable()
{
    Program p;
    QTemporaryDir words;
    // The own-words file sits in a temporary folder that is removed when the test returns, so no
    // real word list is touched.
    p.program.checkSpelling({}, {}, words.filePath(QStringLiteral("own-words.txt")));
    // Loading it keeps a core busy: not while the first cycle is under way, only once the login
    // window can be used.
    std::optional<bool> loadedWhenUsable;
    // The watch is parented to the username box, so it is destroyed along with the box. Its
    // callback records the speller state only the first time it fires, when the box first becomes
    // enabled.
    new testsupport::EnabledWatch(
        p.username(),
        [&] {
            if (!loadedWhenUsable) {
                loadedWhenUsable = p.program.services().speller != nullptr;
            }
        },
        p.username());
    p.program.start();
    QVERIFY(!p.program.services().speller);
    QTRY_VERIFY_WITH_TIMEOUT(p.loginAlive(), 10000);
    // False rather than empty: the watch fired, and the speller was still missing at that moment;
    // it appears only afterwards.
    QCOMPARE(loadedWhenUsable, std::optional<bool>(false));
    QTRY_VERIFY(p.program.services().speller);
}

void ClientProgramTest::serverDropsAndComesBack()
{
    Program p;
    p.program.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.loginAlive(), 10000);

    // With the server no longer listening, the client's connection fails and the reconnect window
    // must appear.
    p.peer.stopListening();
    QTRY_VERIFY_WITH_TIMEOUT(p.reconnectShown(), 10000);
    ui::ReconnectWindow* window = p.reconnect();
    QCOMPARE(window->objectName(), QStringLiteral("frmReconnect"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Re-Connect to Server"));
    QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
    // The login window is its transient parent, so the reconnect window is tied to it and stands
    // in front of it.
    QCOMPARE(window->windowHandle()->transientParent(), p.login().windowHandle());
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    // The bar must reach exactly 75 within five seconds while no server answers.
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 75, 5000);
    auto* cancel = window->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    // Usable in front of the frozen window, whose login controls are frozen in themselves too.
    QVERIFY(cancel->isEnabled());
    QVERIFY(!p.login().isEnabled());
    QVERIFY(p.loginControls(false));

    // Neither Escape nor a close request makes it go away silently.
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    // After both attempts the window is still shown and the program has not ended.
    QVERIFY(p.reconnectShown());
    QCOMPARE(p.ended.size(), 0);

    QVERIFY(p.peer.restartListening());
    QVERIFY(p.peer.waitForClient(10000));
    QTRY_VERIFY_WITH_TIMEOUT(p.loginAlive(), 10000);
    QVERIFY(p.loginControls(true));
    QTRY_VERIFY(p.reconnect() == nullptr);
    QVERIFY(p.login().isVisible());
    QVERIFY(p.peer.waitForBody(u"PING"));
    // Only the login window was open, so nobody is logged in and the reconnection sends no
    // RECONNECT message.
    QCOMPARE(p.peer.count(u"RECONNECT"), 0);
}

void ClientProgramTest::reconnectFromTheMainWindowTellsWhoIsLoggedIn()
{
    Program p;
    p.program.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.loginAlive(), 10000);
    // A successful-login message with fields separated by the bar character opens the main window
    // for that member.
    p.peer.send(u"LOGINGOOD¦alice¦Alice¦Smith");
    QTRY_VERIFY(p.program.mainWindow() && p.program.mainWindow()->isVisible());
    listings::MainWindow* main = p.program.mainWindow();

    p.peer.stopListening();
    QTRY_VERIFY_WITH_TIMEOUT(p.reconnectShown(), 10000);
    // While reconnecting, the main window is frozen and the login window stays hidden.
    QVERIFY(!main->isEnabled());
    QVERIFY(!p.login().isVisible());
    QVERIFY(p.peer.restartListening());
    QVERIFY(p.peer.waitForBody(u"RECONNECT", 10000));
    // Exactly one RECONNECT is sent, carrying the username taken from the earlier login message.
    QCOMPARE(p.peer.bodiesStartingWith(u"RECONNECT"), QStringList{QStringLiteral("RECONNECT¦alice")});
    QTRY_VERIFY(main->isEnabled());
    QVERIFY(main->isVisible());
    QVERIFY(!p.login().isVisible());
}

void ClientProgramTest::listLostWithTheConnectionIsAskedForAgain()
{
    Program p;
    p.program.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.loginAlive(), 10000);
    p.peer.send(u"LOGINGOOD¦alice¦Alice¦Smith");
    QVERIFY(p.peer.waitForBody(u"MAIN_REFRESHLIST"));
    listings::MainWindow* main = p.program.mainWindow();
    auto* add = main->findChild<QPushButton*>(QStringLiteral("cmdAdd"));
    // Add stays disabled until the requested list has been fully received.
    QVERIFY(!add->isEnabled());

    // The list was asked for, and the connection is lost before its answer.
    p.peer.clearBodies();
    // Unlike stopListening, the server keeps accepting connections, so the client reconnects
    // straight away and must send the list request again.
    p.peer.dropClient();
    QVERIFY(p.peer.waitForBody(u"RECONNECT", 10000));
    QVERIFY(p.peer.waitForBody(u"MAIN_REFRESHLIST"));
    // After the server knows the member again, or it would refuse the request.
    QCOMPARE(p.peer.bodies().first(), QStringLiteral("RECONNECT¦alice"));
    // An empty list followed by its done message is enough to enable Add and the search box.
    p.peer.send(u"MAIN_LISTREFRESH¦0");
    p.peer.send(u"MAIN_LISTREFRESHDONE¦0");
    QTRY_VERIFY(add->isEnabled());
    QVERIFY(main->findChild<QWidget*>(QStringLiteral("txtSearch"))->isEnabled());
}

void ClientProgramTest::cancelEndsTheProgram()
{
    Program p;
    // Listening stops before start, so the very first connection fails and the reconnect window
    // opens at once.
    p.peer.stopListening();
    p.program.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.reconnectShown(), 10000);
    QTest::mouseClick(p.reconnect()->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
    // A single click ends the program exactly once and leaves the session marked as ended.
    QCOMPARE(p.ended.size(), 1);
    QVERIFY(p.program.session().hasEnded());
    QVERIFY(!p.anyWindowVisible());
}

void ClientProgramTest::wrongVersionOffersTheUpgradeThenEnds_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("upgrade");
    // The document holds an address and a version, separated by the marker shown. Every row,
    // including the one whose version ends in a line break, must lead to the upgrade box and then
    // to the program ending.
    QTest::newRow("newer version, Yes") << QByteArray("127.0.0.1!#!1.2") << true;
    QTest::newRow("newer version, No") << QByteArray("127.0.0.1!#!1.2") << false;
    QTest::newRow("line break after the version") << QByteArray("127.0.0.1!#!1.1\r\n") << false;
}

void ClientProgramTest::wrongVersionOffersTheUpgradeThenEnds()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, upgrade);
    Program p;
    p.web.setDocument(document);
    // The answer is queued before start because the box comes up during start-up.
    p.prompts.answerNext(upgrade ? ui::Answer::Yes : ui::Answer::No);
    p.program.start();
    QTRY_COMPARE_WITH_TIMEOUT(p.ended.size(), 1, 10000);

    QCOMPARE(p.prompts.shown.size(), 1);
    const RecordingPrompts::Shown shown = p.prompts.shown.first();
    QCOMPARE(shown.title, QStringLiteral("Software Upgrade"));
    QCOMPARE(shown.text, UpgradeText);
    QCOMPARE(shown.icon, ui::Icon::Information);
    QCOMPARE(shown.buttons, ui::Buttons::YesNo);
    // Yes opens one address built from the web host and the listing page; No opens nothing.
    const QList<QUrl> expected =
        upgrade
            ? QList<QUrl>{QUrl(QStringLiteral("http://") + p.web.hostAndPort() + QStringLiteral("/postalisting.htm"))}
            : QList<QUrl>{};
    QCOMPARE(p.prompts.opened, expected);
    QVERIFY(!p.anyWindowVisible());
    // The program ends without ever connecting to the scripted server.
    QCOMPARE(p.peer.connectionCount(), 0);
}

void ClientProgramTest::webHostMustBeAHostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Valid means a host name or bracketed IPv6 address, optionally followed by a port. A scheme,
    // path, user part, query, fragment, whitespace, backslash, empty, zero or too-large port, or a
    // missing host all fail.
    QTest::newRow("default") << QStringLiteral("127.0.0.1:8420") << true;
    QTest::newRow("name") << "www.hollowquay.example" << true;
    QTest::newRow("name and port") << "hollowquay.example:8080" << true;
    QTest::newRow("IPv6 and port") << "[::1]:8420" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("scheme") << "http://example.org" << false;
    QTest::newRow("path") << "example.org/evil" << false;
    QTest::newRow("user") << "me@example.org" << false;
    QTest::newRow("query") << "example.org?x" << false;
    QTest::newRow("fragment") << "example.org#x" << false;
    QTest::newRow("space") << "example .org" << false;
    QTest::newRow("backslash") << "example.org\\x" << false;
    QTest::newRow("empty port") << "example.org:" << false;
    QTest::newRow("port out of range") << "example.org:70000" << false;
    QTest::newRow("port zero") << "example.org:0" << false;
    QTest::newRow("port only") << ":8420" << false;
}

void ClientProgramTest::webHostMustBeAHostAndPort()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(app::isValidWebHost(text), valid);
}

void ClientProgramTest::webHostSetting()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // User-scope native settings are redirected into the temporary folder, so the first read sees
    // nothing stored and returns the default.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QCOMPARE(app::storedWebHost(), QStringLiteral("127.0.0.1:8420"));
    {
        // Scoped so that the QSettings object is destroyed and its value written before
        // storedWebHost reads it. The organisation, application and key must match the ones
        // storedWebHost reads.
        QSettings settings(QStringLiteral("Hollowquay"), QStringLiteral("hollowquay"));
        settings.setValue(QStringLiteral("service/webHost"), QStringLiteral("classifieds.example:81"));
    }
    QCOMPARE(app::storedWebHost(), QStringLiteral("classifieds.example:81"));
}

QTEST_MAIN(ClientProgramTest)
#include "tst_clientprogram.moc"
