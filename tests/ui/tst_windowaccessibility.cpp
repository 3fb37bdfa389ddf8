#include "account/loginwindow.h"
#include "connection/session.h"
#include "listings/mainwindow.h"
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

using WindowMaker = std::function<std::unique_ptr<QWidget>(connection::ClientSession&, ui::Prompts&)>;

// Builds a window the way the program does: from the session, and the prompts when it takes them.
template <typename Window> WindowMaker make()
{
    return [](connection::ClientSession& session, ui::Prompts& prompts) -> std::unique_ptr<QWidget> {
        if constexpr (std::is_constructible_v<Window, connection::ClientSession&, ui::Prompts&>) {
            return std::make_unique<Window>(session, prompts);
        } else {
            Q_UNUSED(prompts);
            return std::make_unique<Window>(session);
        }
    };
}

// The top-level windows as assistive technology finds them: the children of the application.
QAccessibleInterface* applicationChildFor(QWidget* window)
{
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
}

void TestWindowAccessibility::everyWindowIsAWindowWithItsTitle()
{
    QFETCH(WindowMaker, makeWindow);
    QFETCH(QString, title);

    connection::ClientSession session(connection::Endpoints{});
    test::RecordingPrompts prompts;
    const std::unique_ptr<QWidget> window = makeWindow(session, prompts);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QAccessibleInterface* seen = applicationChildFor(window.get());
    QVERIFY2(seen, "the window is not among the application's accessible children");
    QVERIFY2(seen->role() == QAccessible::Window || seen->role() == QAccessible::Dialog,
             qPrintable(QStringLiteral("role %1").arg(seen->role())));
    QCOMPARE(seen->text(QAccessible::Name), title);
}

QTEST_MAIN(TestWindowAccessibility)
#include "tst_windowaccessibility.moc"
