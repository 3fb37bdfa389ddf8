/*
 * Tests the member's main window against a scripted peer on a local TCP port that stands in for
 * the service. init connects a session to the peer, loads the window and waits for its first
 * requests, so every test starts with a list request pending and the window inactive. The tests
 * then send protocol lines from the peer, with fields separated by "¦". They check what the window
 * sends back, its rows, selection, focus and button states, and the prompts and web pages it opens
 * through RecordingPrompts. A list conversation runs like this: MAIN_LISTREFRESH brings a count
 * and the IDs, and the client asks for each row with MAIN_GETLISTITEM and then sends
 * MAIN_GETLISTDONE. MAIN_PUTLISTITEM fills the rows, and MAIN_LISTREFRESHDONE makes the window
 * active again.
 */
#include "app/memberwindows.h"
#include "connection/connectionkeeper.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/mainwindow.h"
#include "support/fakewindow.h"
#include "support/scriptedpeer.h"
#include "support/testwire.h"
#include "ui/controls.h"
#include "uisupport/recordingprompts.h"

#include <QFrame>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

using namespace hq;
using hq::test::RecordingPrompts;
using hq::testsupport::FakeWindow;
using hq::testsupport::ScriptedPeer;
namespace testwire = hq::testsupport::testwire;

namespace {

// The view and print URLs must use this host and port as their authority.
const QString WebHost = QStringLiteral("listings.example:8080");
const QString User = QStringLiteral("alice");
// The notice shown before View or Print opens a listing page.
const QString PleaseNote = QStringLiteral(
    "PLEASE NOTE: If you have just added or edited a listing it may take a few minutes for the changes to be made "
    "to the website. You can also try refreshing the browser if the changes are not shown.");

// The body of each keep-alive the client sends.
const QString Ping = QStringLiteral("PING¦");

// Renders an icon at 32×32 so that two icons can be compared pixel by pixel as images.
QImage look(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadAsksForTheListAndPings();
    void loadWhileDisconnectedClosesThroughLogout();
    void listRefreshAsksForEachRowInOrder();
    void emptyListRefresh();
    void listRefreshMakesRowsOnlyFromArrivedIds_data();
    void listRefreshMakesRowsOnlyFromArrivedIds();
    void putListItemFillsOnlyItsRow();
    void refreshReselectsTheClickedRow();
    void refreshWithoutTheClickedRowSelectsTheFirst();
    void searchSendsTheSearchText_data();
    void searchSendsTheSearchText();
    void listingRemovedRefreshes();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void viewAndPrintOpenTheListingPage_data();
    void viewAndPrintOpenTheListingPage();
    void rowButtonsWithoutRowsDoNothingHarmful();
    void editAndDoubleClickAskForTheSelectedListing();
    void logout_data();
    void logout();
    void logoutWhileDisconnected();
    void formState_data();
    void formState();
    void pictureButtonLooks_data();
    void pictureButtonLooks();
    void pictureButtonsWorkFromTheKeyboard();

private:
    // Finds a child of the window by object name; it returns null when no child has that name and
    // type.
    template <typename T> T* control(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    QTreeView* list() const { return control<QTreeView>("lvMyListings"); }
    int rowCount() const { return list()->model()->rowCount(); }
    QString cell(int row, int column) const { return list()->model()->index(row, column).data().toString(); }
    QStringList rowIds() const;
    QStringList selectedIds() const;
    // isEnabledTo ignores whether the window itself is enabled, so this reports only the form
    // state that the window sets on its own controls.
    bool isActive() const { return control<QLineEdit>("txtSearch")->isEnabledTo(m_window); }
    void connectSession(connection::ClientSession& session);
    // Runs one whole list conversation with the given IDs; the rows get "T<id>", "C<id>", ...
    void serveList(const QStringList& ids);
    void clickRow(int row);
    // True when, since the bodies were cleared, the client sent nothing but two keep-alives. A request
    // that the member's last action sent, even one held back for a moment, would come before the
    // second, which the keeper writes at least one tick later on the same connection.
    bool onlyKeepAlivesFollow();

    // Declared before the session, so it is destroyed after it; cleanup also resets it after the
    // session.
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<connection::ClientSession> m_session;
    std::unique_ptr<listings::AddedListings> m_added;
    // Its addedListings pointer refers to m_added, so m_added must outlive every use of these
    // services.
    connection::ProgramServices m_services;
    std::unique_ptr<RecordingPrompts> m_prompts;
    // A QPointer, because the window deletes itself after a logout. Deleting the null pointer left
    // behind in cleanup does nothing.
    QPointer<listings::MainWindow> m_window;
};

void MainWindowTest::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    QVERIFY(m_peer->isListening());
    connection::Endpoints endpoints;
    endpoints.webHost = WebHost;
    m_session = std::make_unique<connection::ClientSession>(endpoints);
    m_prompts = std::make_unique<RecordingPrompts>();
    connectSession(*m_session);
    // The member is set before the window is made, so the window's first request already carries
    // "alice".
    m_session->setCurrentMember({.username = User, .firstName = QStringLiteral("Alice")});

    m_added = std::make_unique<listings::AddedListings>(*m_session);
    m_services.addedListings = m_added.get();
    m_window = new listings::MainWindow(*m_session, *m_prompts, m_services);
    // The program opens the edit profile window from the main window's picture.
    app::MemberWindows::openEditProfileFrom(*m_window, *m_session, *m_prompts, m_services);
    m_window->load();
    // load sends the list request and then a ping. Once the ping has arrived, both requests are
    // known to be there.
    QVERIFY(m_peer->waitForBody(QStringLiteral("PING¦")));
}

void MainWindowTest::cleanup()
{
    // The window goes first, because it holds references to the session, the prompts and the
    // services.
    delete m_window;
    m_added.reset();
    m_session.reset();
    m_peer.reset();
    m_prompts.reset();
}

void MainWindowTest::connectSession(connection::ClientSession& session)
{
    // Connects the session's main socket to the peer and waits until both sides see the
    // connection.
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), m_peer->port());
    QVERIFY(session.mainSocket()->waitForConnected(5000));
    QVERIFY(m_peer->waitForClient());
}

QStringList MainWindowTest::rowIds() const
{
    QStringList ids;
    for (int row = 0; row < rowCount(); ++row) {
        ids << cell(row, 0);
    }
    return ids;
}

QStringList MainWindowTest::selectedIds() const
{
    QStringList ids;
    for (const QModelIndex& index : list()->selectionModel()->selectedRows()) {
        ids << index.data().toString();
    }
    return ids;
}

// For IDs {"17", "23"} the rows become 17 | T17 | C17 | P17 | D17 and 23 | T23 | C23 | P23 | D23.
// It waits for the window to become active and for the rows to match the IDs, in order.
void MainWindowTest::serveList(const QStringList& ids)
{
    // The done count is taken before sending, so the wait at the end spots this conversation's own
    // MAIN_GETLISTDONE and not an earlier one.
    const qsizetype done = m_peer->count(QStringLiteral("MAIN_GETLISTDONE¦"));
    m_peer->send(testwire::body(u"MAIN_LISTREFRESH", QStringList{QString::number(ids.size())} + ids));
    for (int k = 1; k <= ids.size(); ++k) {
        const QString& id = ids[k - 1];
        m_peer->send(
            testwire::body(u"MAIN_PUTLISTITEM", {QString::number(k), u'T' + id, u'C' + id, u'P' + id, u'D' + id}));
    }
    m_peer->send(testwire::body(u"MAIN_LISTREFRESHDONE", {QString::number(ids.size())}));
    QTRY_VERIFY(isActive());
    QCOMPARE(rowIds(), ids);
    // The requests this conversation made have all reached the peer once its last one has.
    QTRY_COMPARE(m_peer->count(QStringLiteral("MAIN_GETLISTDONE¦")), done + 1);
}

void MainWindowTest::clickRow(int row)
{
    const QRect rect = list()->visualRect(list()->model()->index(row, 0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
}

bool MainWindowTest::onlyKeepAlivesFollow()
{
    // A fresh keeper on the same session writes keep-alives on its ticks. This returns false if
    // two pings do not arrive within 10 s.
    connection::ConnectionKeeper keeper(*m_session, connection::KeeperUi{});
    keeper.start();
    if (!QTest::qWaitFor([this] { return m_peer->count(Ping) >= 2; }, 10000)) {
        return false;
    }
    const QStringList bodies = m_peer->bodies();
    return bodies == QStringList(bodies.size(), Ping);
}

// After load the window is registered as Main, shown, and inactive while it waits for the list.
// Focus is not on a picture button, and its size is fixed because its minimum and maximum sizes
// are equal. It also has a minimize button but no maximize button.
void MainWindowTest::loadAsksForTheListAndPings()
{
    QCOMPARE(m_peer->bodies(), QStringList({QStringLiteral("MAIN_REFRESHLIST¦alice¦"), QStringLiteral("PING¦")}));
    QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("Main"));
    QCOMPARE(m_session->registry().window(hq::connection::WindowId::Main),
             static_cast<connection::WindowHandle*>(m_window));
    QVERIFY(m_window->isVisible());
    QVERIFY(!isActive());
    QVERIFY(!qobject_cast<QToolButton*>(m_window->focusWidget()));
    QCOMPARE(control<QFrame>("fraSearch")->frameShape(), QFrame::NoFrame);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Hollowquay BETA v1.1"));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());

    // The greeting and location texts are shown as given, including a location made only of empty
    // parts.
    m_window->setGreeting(QStringLiteral("Welcome Alice Smith to Hollowquay!"), QStringLiteral("in , , "));
    QCOMPARE(control<QLabel>("lblWelcome")->text(), QStringLiteral("Welcome Alice Smith to Hollowquay!"));
    QCOMPARE(control<QLabel>("lblLocation")->text(), QStringLiteral("in , , "));
}

// On a session that never connected, load asks the logout question. Answering Yes runs the full
// logout: loggedOut is emitted, the member is cleared, the login window is shown and made active,
// and the main window deletes itself and leaves the registry.
void MainWindowTest::loadWhileDisconnectedClosesThroughLogout()
{
    connection::ClientSession offline(connection::Endpoints{});
    offline.setCurrentMember({.username = User});
    FakeWindow login(QStringLiteral("Client"));
    // FakeWindow records what is done to it, so it can be checked that the logout showed it.
    offline.registry().attach(hq::connection::WindowId::Client, &login, &login);

    QPointer<listings::MainWindow> window = new listings::MainWindow(offline, *m_prompts, m_services);
    QSignalSpy loggedOut(window.data(), &listings::MainWindow::loggedOut);
    m_prompts->answerNext(ui::Answer::Yes);
    window->load();

    QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Are you sure you want to logout?")});
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY(offline.currentMember().username.isEmpty());
    QCOMPARE(offline.registry().activeWindowName(), QStringLiteral("Client"));
    QVERIFY(login.history().contains(QStringLiteral("shown:")));
    QTRY_VERIFY(window.isNull());
    QVERIFY(offline.registry().window(hq::connection::WindowId::Main) == nullptr);
}

// Each ID is asked for with its 1-based position, in order. MAIN_GETLISTDONE carries the member
// and the current search text. The rows hold only their IDs until MAIN_PUTLISTITEM fills them, and
// the window stays inactive because the conversation is not finished.
void MainWindowTest::listRefreshAsksForEachRowInOrder()
{
    control<QLineEdit>("txtSearch")->setText(QStringLiteral("red bike"));
    m_peer->clearBodies();
    m_peer->send(QStringLiteral("MAIN_LISTREFRESH¦2¦17¦23"));

    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_GETLISTDONE¦")));
    QCOMPARE(m_peer->bodies(),
             QStringList({QStringLiteral("MAIN_GETLISTITEM¦17¦1"), QStringLiteral("MAIN_GETLISTITEM¦23¦2"),
                          QStringLiteral("MAIN_GETLISTDONE¦alice¦red bike")}));
    QCOMPARE(rowIds(), QStringList({QStringLiteral("17"), QStringLiteral("23")}));
    QCOMPARE(cell(0, 1), QString());
    QVERIFY(!isActive());
}

// With a count of 0 no row is asked for, and only MAIN_GETLISTDONE is sent. After the done message
// the window is active with Add enabled, while the row buttons stay disabled because there is no
// row. Focus returns to the search box.
void MainWindowTest::emptyListRefresh()
{
    serveList({QStringLiteral("9")});
    m_peer->clearBodies();
    m_window->refreshMyListings();
    m_peer->send(QStringLiteral("MAIN_LISTREFRESH¦0"));
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_GETLISTDONE¦")));
    QCOMPARE(m_peer->bodies(),
             QStringList({QStringLiteral("MAIN_REFRESHLIST¦alice¦"), QStringLiteral("MAIN_GETLISTDONE¦alice¦")}));
    QCOMPARE(rowCount(), 0);

    m_peer->send(QStringLiteral("MAIN_LISTREFRESHDONE¦0"));
    QTRY_VERIFY(isActive());
    QCOMPARE(rowCount(), 0);
    QVERIFY(control<QPushButton>("cmdAdd")->isEnabled());
    for (const char* name : {"cmdEdit", "cmdView", "cmdDelete", "cmdPrint"}) {
        QVERIFY2(!control<QPushButton>(name)->isEnabled(), name);
    }
    QCOMPARE(m_window->focusWidget(), control<QLineEdit>("txtSearch"));
}

// Rows are made from the IDs that actually arrived, up to the count. A count of 2147483647 with
// two IDs gives two rows, and a count of 1 gives one. A negative, non-numeric or missing count
// gives no rows, but empty IDs still make rows.
void MainWindowTest::listRefreshMakesRowsOnlyFromArrivedIds_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("count beyond the IDs") << QStringLiteral("MAIN_LISTREFRESH¦2147483647¦a¦b") << QStringList{"a", "b"};
    QTest::newRow("count below the IDs") << QStringLiteral("MAIN_LISTREFRESH¦1¦a¦b") << QStringList{"a"};
    QTest::newRow("none") << QStringLiteral("MAIN_LISTREFRESH¦0") << QStringList{};
    QTest::newRow("negative count") << QStringLiteral("MAIN_LISTREFRESH¦-3¦a") << QStringList{};
    QTest::newRow("count not a number") << QStringLiteral("MAIN_LISTREFRESH¦many¦a") << QStringList{};
    QTest::newRow("no count") << QStringLiteral("MAIN_LISTREFRESH") << QStringList{};
    QTest::newRow("empty IDs") << QStringLiteral("MAIN_LISTREFRESH¦2¦¦") << QStringList{"", ""};
}

// MAIN_LISTREFRESH alone leaves the window active; one row is asked for per row made, and the row
// buttons follow whether any row exists.
void MainWindowTest::listRefreshMakesRowsOnlyFromArrivedIds()
{
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    // Active with a row, so that only the handler itself can disable the row buttons.
    serveList({QStringLiteral("9")});
    m_peer->clearBodies();

    m_peer->send(message);
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_GETLISTDONE¦")));
    QCOMPARE(rowIds(), rows);
    QCOMPARE(m_peer->count(QStringLiteral("MAIN_GETLISTITEM¦")), rows.size());
    for (const char* name : {"cmdEdit", "cmdView", "cmdDelete", "cmdPrint"}) {
        QVERIFY2(control<QPushButton>(name)->isEnabled() == !rows.isEmpty(), name);
    }
    QVERIFY(isActive());
    QVERIFY(control<QPushButton>("cmdAdd")->isEnabled());
}

// Row numbers are 1-based, so "0", "-1", "3" (beyond the count of 2), "x", "" and 2147483648 (past
// the largest int) must all be ignored. Row 1 keeps empty cells, and row 2 keeps its fields
// exactly as sent, spaces included.
void MainWindowTest::putListItemFillsOnlyItsRow()
{
    m_peer->send(QStringLiteral("MAIN_LISTREFRESH¦2¦17¦23"));
    for (const char* row : {"0", "-1", "3", "x", "", "2147483648"}) {
        m_peer->send(QStringLiteral("MAIN_PUTLISTITEM¦%1¦bad¦bad¦bad¦bad").arg(QLatin1String(row)));
    }
    m_peer->send(QStringLiteral("MAIN_PUTLISTITEM¦2¦ Red  bike ¦Bikes & More¦$1,200.00¦2024-01-31"));
    m_peer->send(QStringLiteral("MAIN_LISTREFRESHDONE¦2"));
    QTRY_VERIFY(isActive());

    QCOMPARE(rowIds(), QStringList({QStringLiteral("17"), QStringLiteral("23")}));
    for (int column = 1; column < 5; ++column) {
        QCOMPARE(cell(0, column), QString());
    }
    QCOMPARE(cell(1, 1), QStringLiteral(" Red  bike "));
    QCOMPARE(cell(1, 2), QStringLiteral("Bikes & More"));
    QCOMPARE(cell(1, 3), QStringLiteral("$1,200.00"));
    QCOMPARE(cell(1, 4), QStringLiteral("2024-01-31"));
}

// Selection follows the ID and not the row number. The clicked row 23 moves from index 1 to index
// 2 and is still the one selected, and focus goes back to the search box.
void MainWindowTest::refreshReselectsTheClickedRow()
{
    serveList({QStringLiteral("17"), QStringLiteral("23")});
    clickRow(1);
    QCOMPARE(m_window->selectedListingId(), QStringLiteral("23"));

    QTest::mouseClick(control<QPushButton>("cmdSearch"), Qt::LeftButton);
    serveList({QStringLiteral("5"), QStringLiteral("17"), QStringLiteral("23")});
    QCOMPARE(selectedIds(), QStringList{QStringLiteral("23")});
    QCOMPARE(m_window->selectedListingId(), QStringLiteral("23"));
    QCOMPARE(m_window->focusWidget(), control<QLineEdit>("txtSearch"));
}

// When the clicked ID is no longer in the list, the first row is selected instead.
void MainWindowTest::refreshWithoutTheClickedRowSelectsTheFirst()
{
    serveList({QStringLiteral("17"), QStringLiteral("23")});
    clickRow(1);
    m_window->refreshMyListings();
    serveList({QStringLiteral("5"), QStringLiteral("17")});
    QCOMPARE(selectedIds(), QStringList{QStringLiteral("5")});
    QCOMPARE(m_window->selectedListingId(), QStringLiteral("5"));

    // Only the rows up to the count are looked through.
    clickRow(1);
    m_window->refreshMyListings();
    // MAIN_LISTREFRESHDONE counts only one row, so 17 at row index 1 is not looked at and 5 is
    // selected, even though 17 was the row clicked.
    m_peer->send(QStringLiteral("MAIN_LISTREFRESH¦2¦5¦17"));
    m_peer->send(QStringLiteral("MAIN_LISTREFRESHDONE¦1"));
    QTRY_VERIFY(isActive());
    QCOMPARE(selectedIds(), QStringList{QStringLiteral("5")});
}

void MainWindowTest::searchSendsTheSearchText_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("Search button") << false;
    QTest::newRow("Enter in the search box") << true;
}

void MainWindowTest::searchSendsTheSearchText()
{
    QFETCH(bool, byEnter);
    serveList({QStringLiteral("17")});
    m_peer->clearBodies();

    auto* search = control<QLineEdit>("txtSearch");
    // "¦" separates the fields on the wire, so the search box refuses it with one beep and keeps
    // the rest of the typed text.
    QTest::keyClicks(search, QStringLiteral("red ¦bike"));
    QCOMPARE(search->text(), QStringLiteral("red bike"));
    QCOMPARE(m_prompts->beeps, 1);
    if (byEnter) {
        QTest::keyClick(search, Qt::Key_Return);
    } else {
        QTest::mouseClick(control<QPushButton>("cmdSearch"), Qt::LeftButton);
    }
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_REFRESHLIST¦")));
    // Both the button and Enter send the member and the search text. The window goes inactive and
    // moves focus to itself until the answer arrives.
    QCOMPARE(m_peer->bodies(), QStringList{QStringLiteral("MAIN_REFRESHLIST¦alice¦red bike")});
    QVERIFY(!isActive());
    QCOMPARE(m_window->focusWidget(), m_window.data());
    // The server does the filtering: the rows stay as they were until it answers.
    QCOMPARE(rowIds(), QStringList{QStringLiteral("17")});
}

void MainWindowTest::listingRemovedRefreshes()
{
    serveList({QStringLiteral("17")});
    m_peer->clearBodies();
    // A listing removed by the service makes the window ask for the list again, with an empty
    // search.
    m_peer->send(QStringLiteral("MAIN_LISTINGREMOVED"));
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_REFRESHLIST¦alice¦")));
    QVERIFY(!isActive());
}

void MainWindowTest::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

// Delete first asks a question that names the selected listing's ID. No sends nothing and keeps
// the rows. Yes sends the delete, empties the list and disables the row buttons until the
// service's MAIN_LISTINGREMOVED makes the window ask for the list again.
void MainWindowTest::deleteAsksFirst()
{
    QFETCH(bool, confirmed);
    serveList({QStringLiteral("17"), QStringLiteral("23")});
    clickRow(1);
    m_peer->clearBodies();
    m_prompts->answerNext(confirmed ? ui::Answer::Yes : ui::Answer::No);

    QTest::mouseClick(control<QPushButton>("cmdDelete"), Qt::LeftButton);
    QCOMPARE(m_prompts->shown.size(), 1);
    QCOMPARE(m_prompts->shown[0].title, QStringLiteral("Question"));
    QCOMPARE(m_prompts->shown[0].text, QStringLiteral("Are you sure you want to delete the listing 23?"));
    QCOMPARE(m_prompts->shown[0].icon, ui::Icon::Question);

    if (!confirmed) {
        QVERIFY2(onlyKeepAlivesFollow(), qPrintable(m_peer->bodies().join(u", ")));
        QCOMPARE(rowIds().size(), 2);
        QVERIFY(control<QPushButton>("cmdDelete")->isEnabled());
        return;
    }
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_DELETELISTING¦")));
    QCOMPARE(m_peer->bodies(), QStringList{QStringLiteral("MAIN_DELETELISTING¦23")});
    QCOMPARE(rowCount(), 0);
    for (const char* name : {"cmdEdit", "cmdView", "cmdDelete", "cmdPrint"}) {
        QVERIFY2(!control<QPushButton>(name)->isEnabled(), name);
    }
    m_peer->send(QStringLiteral("MAIN_LISTINGREMOVED"));
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_REFRESHLIST¦")));
}

// IDs containing path, host, query, fragment, backslash, space and percent characters must all
// stay inside the single page segment of the URL.
void MainWindowTest::viewAndPrintOpenTheListingPage_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("printable");

    QTest::newRow("view") << QStringLiteral("17") << false;
    QTest::newRow("print") << QStringLiteral("17") << true;
    QTest::newRow("parent folder") << QStringLiteral("../x") << false;
    QTest::newRow("parent folder, print") << QStringLiteral("../../admin") << true;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("user info") << QStringLiteral("@evil.com") << false;
    QTest::newRow("host change") << QStringLiteral("//evil.com/x") << true;
    QTest::newRow("query") << QStringLiteral("?q=1") << false;
    QTest::newRow("fragment") << QStringLiteral("#top") << true;
    QTest::newRow("backslash and space") << QStringLiteral("a\\b c") << false;
    QTest::newRow("percent") << QStringLiteral("%2e%2e") << false;
}

// The notice is shown first, then exactly one URL is opened, with the http scheme, WebHost as its
// authority, and no query or fragment. The encoded path must have exactly two slashes, and
// decoding the page once must give the ID plus its suffix. For "%2e%2e" this means the percent
// signs themselves were encoded, so decoding gives "%2e%2e.htm".
void MainWindowTest::viewAndPrintOpenTheListingPage()
{
    QFETCH(QString, id);
    QFETCH(bool, printable);
    serveList({id});

    QTest::mouseClick(control<QPushButton>(printable ? "cmdPrint" : "cmdView"), Qt::LeftButton);
    QCOMPARE(m_prompts->shown.size(), 1);
    QCOMPARE(m_prompts->shown[0].title, QStringLiteral("Message"));
    QCOMPARE(m_prompts->shown[0].text, PleaseNote);
    QCOMPARE(m_prompts->shown[0].icon, ui::Icon::Information);

    QCOMPARE(m_prompts->opened.size(), 1);
    const QUrl url = m_prompts->opened[0];
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.authority(), WebHost);
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
    const QString path = url.path(QUrl::FullyEncoded);
    QVERIFY2(path.startsWith(QStringLiteral("/listings/")), qPrintable(path));
    QCOMPARE(path.count(u'/'), 2);
    const QString page = path.mid(QStringLiteral("/listings/").size());
    QCOMPARE(QUrl::fromPercentEncoding(page.toUtf8()),
             id + (printable ? QStringLiteral("-printable.htm") : QStringLiteral(".htm")));
    if (id == QStringLiteral("17")) {
        QCOMPARE(url.toString(), QStringLiteral("http://listings.example:8080/listings/17") +
                                     (printable ? QStringLiteral("-printable.htm") : QStringLiteral(".htm")));
    }
}

void MainWindowTest::rowButtonsWithoutRowsDoNothingHarmful()
{
    // A server that announces rows it never sent leaves the row buttons enabled over an empty list.
    m_peer->send(QStringLiteral("MAIN_LISTREFRESH¦0"));
    m_peer->send(QStringLiteral("MAIN_LISTREFRESHDONE¦3"));
    QTRY_VERIFY(isActive());
    QVERIFY(m_peer->waitForBody(QStringLiteral("MAIN_GETLISTDONE¦")));
    QCOMPARE(rowCount(), 0);
    QVERIFY(control<QPushButton>("cmdView")->isEnabled());
    QSignalSpy edits(m_window.data(), &listings::MainWindow::editRequested);
    m_peer->clearBodies();

    for (const char* name : {"cmdView", "cmdPrint"}) {
        QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton);
    }
    // With no rows, View and Print still show the notice but open no page.
    QCOMPARE(m_prompts->texts(), QStringList({PleaseNote, PleaseNote}));
    QVERIFY(m_prompts->opened.isEmpty());

    m_prompts->answerNext(ui::Answer::Yes);
    QTest::mouseClick(control<QPushButton>("cmdDelete"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("cmdEdit"), Qt::LeftButton);
    // Only the two notices were shown, so Delete asked no question despite the queued Yes. Edit
    // emitted nothing, and no request other than keep-alives reached the peer.
    QCOMPARE(m_prompts->shown.size(), 2);
    QVERIFY(edits.isEmpty());
    QVERIFY2(onlyKeepAlivesFollow(), qPrintable(m_peer->bodies().join(u", ")));
}

// Edit without a click acts on 17, the first row, which the refresh selected. A single click emits
// nothing, and the double click on the second row asks for 23. Add emits addRequested once.
void MainWindowTest::editAndDoubleClickAskForTheSelectedListing()
{
    serveList({QStringLiteral("17"), QStringLiteral("23")});
    QSignalSpy edits(m_window.data(), &listings::MainWindow::editRequested);
    QSignalSpy adds(m_window.data(), &listings::MainWindow::addRequested);

    QTest::mouseClick(control<QPushButton>("cmdEdit"), Qt::LeftButton);
    const QPoint second = list()->visualRect(list()->model()->index(1, 0)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, second);
    // Press, double-click and release reproduce the event order of a real double click.
    QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseClick(control<QPushButton>("cmdAdd"), Qt::LeftButton);

    QCOMPARE(edits.size(), 2);
    QCOMPARE(edits[0][0].toString(), QStringLiteral("17"));
    QCOMPARE(edits[1][0].toString(), QStringLiteral("23"));
    QCOMPARE(adds.size(), 1);
}

void MainWindowTest::logout_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("click, Yes") << true << false;
    QTest::newRow("Enter, Yes") << true << true;
    QTest::newRow("click, No") << false << false;
}

// The logout picture button works by mouse and by Enter, and it asks first. No changes nothing and
// sends no request. Yes sends LOGOUT with the member's name, then clears the member, shows the
// login window and deletes the main window.
void MainWindowTest::logout()
{
    QFETCH(bool, confirmed);
    QFETCH(bool, byEnter);
    FakeWindow login(QStringLiteral("Client"));
    m_session->registry().attach(hq::connection::WindowId::Client, &login, &login);
    QSignalSpy loggedOut(m_window.data(), &listings::MainWindow::loggedOut);
    bool memberGoneFirst = false;
    // The slot records whether the member had already been cleared when loggedOut was emitted,
    // which checks the order of the two steps.
    connect(m_window.data(), &listings::MainWindow::loggedOut, this,
            [&] { memberGoneFirst = m_session->currentMember().username.isEmpty(); });
    m_peer->clearBodies();
    m_prompts->answerNext(confirmed ? ui::Answer::Yes : ui::Answer::No);

    auto* button = control<QToolButton>("picLogout");
    if (byEnter) {
        QTest::keyClick(button, Qt::Key_Return);
    } else {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Are you sure you want to logout?")});
    QCOMPARE(m_prompts->shown[0].title, QStringLiteral("Question"));

    if (!confirmed) {
        QVERIFY2(onlyKeepAlivesFollow(), qPrintable(m_peer->bodies().join(u", ")));
        QVERIFY(m_window && m_window->isVisible());
        QCOMPARE(m_session->currentMember().username, User);
        QVERIFY(loggedOut.isEmpty());
        QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("Main"));
        return;
    }
    QVERIFY(m_peer->waitForBody(QStringLiteral("LOGOUT¦")));
    QCOMPARE(m_peer->bodies(), QStringList{QStringLiteral("LOGOUT¦alice")});
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY(memberGoneFirst);
    QVERIFY(m_session->currentMember().firstName.isEmpty());
    QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("Client"));
    QVERIFY(login.history().contains(QStringLiteral("shown:")));
    QTRY_VERIFY(m_window.isNull());
}

// While disconnected, logout still completes on the client side, but nothing is queued on the
// socket and the peer receives nothing.
void MainWindowTest::logoutWhileDisconnected()
{
    m_peer->dropClient();
    QTRY_VERIFY(!m_session->isConnected());
    m_peer->clearBodies();
    QSignalSpy loggedOut(m_window.data(), &listings::MainWindow::loggedOut);
    m_prompts->answerNext(ui::Answer::Yes);

    QTest::mouseClick(control<QToolButton>("picLogout"), Qt::LeftButton);
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY(m_session->currentMember().username.isEmpty());
    QVERIFY(m_session->currentMember().firstName.isEmpty());
    QCOMPARE(m_session->mainSocket()->bytesToWrite(), 0);
    QCOMPARE(m_session->registry().activeWindowName(), QStringLiteral("Client"));
    QTRY_VERIFY(m_window.isNull());
    QVERIFY(m_peer->bodies().isEmpty());
}

void MainWindowTest::formState_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Active") << true;
    QTest::newRow("Inactive") << false;
}

void MainWindowTest::formState()
{
    QFETCH(bool, enabled);
    using listings::MainWindowState;
    // Setting the opposite state first makes the second call a real change, not the state the
    // window already had.
    m_window->formState(enabled ? MainWindowState::Inactive : MainWindowState::Active);
    m_window->formState(enabled ? MainWindowState::Active : MainWindowState::Inactive);

    for (const char* name :
         {"txtSearch", "cmdSearch", "lvMyListings", "cmdAdd", "cmdEdit", "cmdView", "cmdPrint", "cmdDelete"}) {
        QVERIFY2(control<QWidget>(name)->isEnabled() == enabled, name);
    }
    // The search box and the list show the window colour when active and grey when inactive. The
    // logout button stays enabled in both states.
    const QColor background = enabled ? ui::windowColour() : ui::greyTextColour();
    QCOMPARE(control<QLineEdit>("txtSearch")->palette().color(QPalette::Base), background);
    QCOMPARE(list()->viewport()->palette().color(QPalette::Base), background);
    QVERIFY(control<QToolButton>("picLogout")->isEnabled());
}

void MainWindowTest::pictureButtonLooks_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("editProfileLit");
    QTest::addColumn<bool>("logoutLit");

    // A picture button is lit while the mouse is over it or while it has focus. Moving the mouse
    // away turns it off again unless it has focus.
    QTest::newRow("nothing") << QStringList{} << QString() << false << false;
    QTest::newRow("over Edit Profile") << QStringList{"picEditProfile"} << QString() << true << false;
    QTest::newRow("over Logout") << QStringList{"picLogout"} << QString() << false << true;
    QTest::newRow("over Logout, then the title bar")
        << QStringList{"picLogout", "picTitleBar"} << QString() << false << false;
    QTest::newRow("over Edit Profile, then the list")
        << QStringList{"picEditProfile", "lvMyListings"} << QString() << false << false;
    QTest::newRow("focus on Edit Profile, over Logout") << QStringList{"picLogout"} << "picEditProfile" << true << true;
    QTest::newRow("focus on Logout, mouse away")
        << QStringList{"picLogout", "lblWelcome"} << "picLogout" << false << true;
}

void MainWindowTest::pictureButtonLooks()
{
    QFETCH(QStringList, moves);
    QFETCH(QString, focus);
    QFETCH(bool, editProfileLit);
    QFETCH(bool, logoutLit);

    m_window->formState(listings::MainWindowState::Active);
    // The window must be active for focus and hover changes to reach its buttons.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Without a focus of its own the window's first focusable button would take it.
    QWidget* focused = m_window->findChild<QWidget*>(focus.isEmpty() ? QStringLiteral("txtSearch") : focus);
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    for (const QString& name : moves) {
        QWidget* target = m_window->findChild<QWidget*>(name);
        // An item view receives mouse events through its viewport, so the move goes there.
        if (auto* view = qobject_cast<QAbstractItemView*>(target)) {
            target = view->viewport();
        }
        QTest::mouseMove(target, target->rect().center());
    }

    const QImage editProfile[2] = {look(QIcon(QStringLiteral(":/listings/edit-profile.svg"))),
                                   look(QIcon(QStringLiteral(":/listings/edit-profile-highlight.svg")))};
    const QImage logout[2] = {look(QIcon(QStringLiteral(":/listings/logout.svg"))),
                              look(QIcon(QStringLiteral(":/listings/logout-highlight.svg")))};
    // The plain and highlighted icons must render differently, otherwise the comparison below
    // could not tell the states apart.
    QVERIFY(editProfile[0] != editProfile[1]);
    auto* editButton = control<QToolButton>("picEditProfile");
    auto* logoutButton = control<QToolButton>("picLogout");
    // Waits until both buttons show the expected pictures, because hover changes may update the
    // icons a little later.
    QTRY_VERIFY(look(editButton->icon()) == editProfile[editProfileLit ? 1 : 0] &&
                look(logoutButton->icon()) == logout[logoutLit ? 1 : 0]);
}

// Both picture buttons have accessible names and take Tab focus, with Edit Profile followed by
// Logout in the focus chain, and the search label is the search box's buddy. Return on Edit
// Profile works like a click.
void MainWindowTest::pictureButtonsWorkFromTheKeyboard()
{
    auto* editButton = control<QToolButton>("picEditProfile");
    auto* logoutButton = control<QToolButton>("picLogout");
    QCOMPARE(editButton->accessibleName(), QStringLiteral("Edit Profile"));
    QCOMPARE(logoutButton->accessibleName(), QStringLiteral("Logout"));
    QVERIFY(editButton->focusPolicy() & Qt::TabFocus);
    QVERIFY(logoutButton->focusPolicy() & Qt::TabFocus);
    QCOMPARE(editButton->nextInFocusChain(), logoutButton);
    QCOMPARE(control<QLabel>("lblSearch")->buddy(), control<QLineEdit>("txtSearch"));

    QSignalSpy editProfile(m_window.data(), &listings::MainWindow::editProfileRequested);
    QTest::keyClick(editButton, Qt::Key_Return);
    QCOMPARE(editProfile.size(), 1);
    // The edit profile window stands in front now; once it is closed, a click opens it again.
    QPointer<QWidget> opened = m_window->findChild<QWidget*>(QStringLiteral("frmEditProfile"));
    QVERIFY(opened && opened->isVisible());
    // While the edit profile window is open, the main window is disabled.
    QVERIFY(!m_window->isEnabled());
    opened->close();
    QTRY_VERIFY(opened.isNull());
    // After that window is closed, a click opens a new one and emits editProfileRequested a second
    // time.
    QTest::mouseClick(editButton, Qt::LeftButton);
    QCOMPARE(editProfile.size(), 2);
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("frmEditProfile")));
    QVERIFY(m_prompts->shown.isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
