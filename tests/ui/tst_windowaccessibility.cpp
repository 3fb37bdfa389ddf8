/*
 * Checks that every top-level window is exposed to assistive technology as a window or dialog
 * named by its title. Each table row holds a maker that builds one window with a fresh session and
 * recording prompts. make calls whichever constructor the window type offers, while makeFromMain
 * first builds a main window and opens the window from it. The test shows the window, finds it
 * among the application's accessible children, and checks its role and accessible name.
 */
#include "account/editprofilewindow.h"
#include "account/everifywindow.h"
#include "account/loginwindow.h"
#include "account/newmemberwizard.h"
#include "bulk/core/outboxposter.h"
#include "bulk/importwindow.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/editlistingwindow.h"
#include "listings/mainwindow.h"
#include "listings/newlistingwindow.h"
#include "photos/changephotoswindow.h"
#include "ui/reconnectwindow.h"
#include "uisupport/recordingprompts.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <type_traits>

using namespace hq;

namespace {

// The window under test, and the top of the chain of owners it was opened from (the window itself when
// it has none), which takes the window with it.
struct MadeWindow
{
    std::unique_ptr<QWidget> top;
    // Not an owner. For makeFromMain windows it points at a window parented, directly or through
    // the edit listing window, to top.
    QWidget* window = nullptr;
};

using WindowMaker = std::function<MadeWindow(connection::ClientSession&, ui::Prompts&)>;

// Builds a window the way the program does: from the session, and the prompts when it takes them.
template <typename Window> WindowMaker make()
{
    // The if constexpr chain picks the richest constructor the type has. It tries session,
    // prompts, services and parent first, then drops the services, then the parent, and last uses
    // the session alone, which leaves prompts unused.
    return [](connection::ClientSession& session, ui::Prompts& prompts) -> MadeWindow {
        std::unique_ptr<QWidget> window;
        if constexpr (std::is_constructible_v<Window, connection::ClientSession&, ui::Prompts&,
                                              const connection::ProgramServices&, QWidget*>) {
            // Kept past the window, which may hold on to it.
            static const connection::ProgramServices none;
            window = std::make_unique<Window>(session, prompts, none, nullptr);
        } else if constexpr (std::is_constructible_v<Window, connection::ClientSession&, ui::Prompts&, QWidget*>) {
            window = std::make_unique<Window>(session, prompts, nullptr);
        } else if constexpr (std::is_constructible_v<Window, connection::ClientSession&, ui::Prompts&>) {
            window = std::make_unique<Window>(session, prompts);
        } else {
            Q_UNUSED(prompts);
            window = std::make_unique<Window>(session);
        }
        // With no parent, the unique_ptr is the window's only owner, and top and window are the
        // same object.
        QWidget* shown = window.get();
        return {std::move(window), shown};
    };
}

// The listing windows open from the main window, the photos window from the edit listing window.
template <typename Window> WindowMaker makeFromMain()
{
    return [](connection::ClientSession& session, ui::Prompts& prompts) -> MadeWindow {
        // The services live as long as the session the test hands in.
        auto* added = new listings::AddedListings(session, &session);
        // Only the added listings are set in these services.
        const connection::ProgramServices services{nullptr, added};
        auto main = std::make_unique<listings::MainWindow>(session, prompts, services);
        QWidget* window = nullptr;
        if constexpr (std::is_same_v<Window, listings::NewListingWindow>) {
            window = new listings::NewListingWindow(session, prompts, services, main.get());
        } else if constexpr (std::is_same_v<Window, bulk::ImportWindow>) {
            // The outbox is parented to main, so it is deleted along with the import window that
            // holds it by reference. It is given an empty folder path.
            auto* outbox = new bulk::MemberOutbox(session, *added, QString(), QStringLiteral("demo"), main.get());
            window = new bulk::ImportWindow(session, prompts, *outbox, main.get());
        } else {
            auto* editListing =
                new listings::EditListingWindow(session, prompts, services, main.get(), QStringLiteral("7"));
            window = editListing;
            // For the photos window, the edit listing window stays as its parent, and window is
            // replaced by the photos window.
            if constexpr (std::is_same_v<Window, photos::ChangePhotosWindow>) {
                window = new photos::ChangePhotosWindow(session, prompts, editListing, QStringLiteral("7"));
            }
        }
        // top is the main window, so every window opened from it is deleted with it at the end of
        // the test.
        return {std::move(main), window};
    };
}

// The top-level windows as assistive technology finds them: the children of the application.
QAccessibleInterface* applicationChildFor(QWidget* window)
{
    // Only the application interface's direct children are searched. The result is null when the
    // window is not among them or the application has no interface.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; application && i < application->childCount(); ++i) {
        QAccessibleInterface* child = application->child(i);
        if (child && child->object() == window) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

// Registers the maker type with Qt's meta-type system, so QTest can hold it in a data column.
Q_DECLARE_METATYPE(WindowMaker)

class TestWindowAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWindowIsAWindowWithItsTitle_data();
    void everyWindowIsAWindowWithItsTitle();
};

void TestWindowAccessibility::everyWindowIsAWindowWithItsTitle_data()
{
    QTest::addColumn<WindowMaker>("makeWindow");
    QTest::addColumn<QString>("title");

    // One row per top-level window.
    QTest::newRow("login") << make<account::LoginWindow>() << QStringLiteral("[Login] - Hollowquay BETA v1.1");
    QTest::newRow("main") << make<listings::MainWindow>() << QStringLiteral("Hollowquay BETA v1.1");
    QTest::newRow("reconnect") << make<ui::ReconnectWindow>() << QStringLiteral("Re-Connect to Server");
    QTest::newRow("email verification") << make<account::EverifyWindow>()
                                        << QStringLiteral("[Email Verification] - Hollowquay BETA v1.1");
    QTest::newRow("new member") << make<account::NewMemberWizard>()
                                << QStringLiteral("[New Member] - Hollowquay BETA v1.1");
    QTest::newRow("edit profile") << make<account::EditProfileWindow>()
                                  << QStringLiteral("[Edit Profile] - Hollowquay BETA v1.1");
    QTest::newRow("new listing") << makeFromMain<listings::NewListingWindow>()
                                 << QStringLiteral("[New Listing] - Hollowquay BETA v1.1");
    QTest::newRow("edit listing") << makeFromMain<listings::EditListingWindow>()
                                  << QStringLiteral("[Edit Listing] - Hollowquay BETA v1.1");
    QTest::newRow("import") << makeFromMain<bulk::ImportWindow>()
                            << QStringLiteral("[Import Listings] - Hollowquay BETA v1.1");
    QTest::newRow("change photos") << makeFromMain<photos::ChangePhotosWindow>()
                                   << QStringLiteral("[Change Photos] - Hollowquay BETA v1.1");
}

void TestWindowAccessibility::everyWindowIsAWindowWithItsTitle()
{
    QFETCH(WindowMaker, makeWindow);
    QFETCH(QString, title);

    // The session and prompts are declared before made, so the windows are destroyed before the
    // objects they were built from.
    connection::ClientSession session(connection::Endpoints{});
    test::RecordingPrompts prompts;
    const MadeWindow made = makeWindow(session, prompts);
    QWidget* window = made.window;
    window->show();
    // The window must be exposed before the accessibility tree is searched for it among the
    // top-level windows.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QAccessibleInterface* seen = applicationChildFor(window);
    QVERIFY2(seen, "the window is not among the application's accessible children");
    // Either role is accepted, and the role number is printed on failure.
    QVERIFY2(seen->role() == QAccessible::Window || seen->role() == QAccessible::Dialog,
             qPrintable(QStringLiteral("role %1").arg(seen->role())));
    // The accessible name must be the exact window title, including the version shown in it.
    QCOMPARE(seen->text(QAccessible::Name), title);
}

QTEST_MAIN(TestWindowAccessibility)
#include "tst_windowaccessibility.moc"
