// How every window lives: registered at its Load, its parent back in front when it closes, no closing
// handling once the program has ended, and a question before closing that waits for the member
// without an event loop of its own, never outliving its window.

#include "connection/session.h"
#include "support/fakewindow.h"
#include "ui/prompts.h"
#include "ui/widgetwindow.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace hq;
using connection::WindowId;

namespace {

// Bound in milliseconds for the waits on answers that come back through the event loop.
constexpr int Timeout = 5000;

// A real top-level widget that is also a registry window; it counts the closing and refusal
// callbacks so the tests can check which one ran.
class TestWindow final : public QWidget, public ui::WidgetWindow
{
public:
    TestWindow(connection::ClientSession& session, ui::Prompts& prompts, WindowId id, bool askFirst)
        : QWidget(nullptr, Qt::Window)
        , ui::WidgetWindow(this, session, id)
        , m_prompts(prompts)
        , m_askFirst(askFirst)
    {
        // An accepted close then deletes the widget later, which the tests see as their QPointer
        // going null.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(200, 100);
    }

    // The tests rely on bringToFront making this window the registry's active one and its entry
    // for its id.
    void load() { bringToFront(); }

    int closings = 0;
    int refusals = 0;

protected:
    // Without askFirst the close is accepted at once; otherwise the answer comes from the prompts,
    // at once with RecordingPrompts and later from the event loop with QtPrompts.
    QCoro::Task<bool> mayClose() override
    {
        if (!m_askFirst) {
            co_return true;
        }
        co_return co_await m_prompts.ask(this, QStringLiteral("Leave?"));
    }
    void closeRefused() override { ++refusals; }
    void closing() override { ++closings; }

private:
    ui::Prompts& m_prompts;
    bool m_askFirst;
};

// A box that is modal but already hidden counts as none, so a closed box reads as gone.
QMessageBox* openBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// A session with no connection, whose end the test asks for.
struct Rig
{
    Rig()
    {
        // A handler that does nothing, so endProgram() in a test runs no program-ending action of
        // its own.
        session.setEndProgramHandler([] {});
    }

    connection::ClientSession session{connection::Endpoints{}};
    test::RecordingPrompts recording;
    // recording answers within the call; real shows actual message boxes that wait for a click.
    ui::QtPrompts real;
};

} // namespace

class WindowLifeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closingBringsTheParentBack_data();
    void closingBringsTheParentBack();
    void noClosingHandlingOnceTheProgramHasEnded();
    void answerDecidesTheClosing_data();
    void answerDecidesTheClosing();
    void closingWaitsForTheMembersAnswer_data();
    void closingWaitsForTheMembersAnswer();
    void windowDestroyedWhileItsQuestionIsOpen();
    void boxGoesWithItsWindow_data();
    void boxGoesWithItsWindow();
};

// Each row is a window and the name of the window expected active after it closes; Client has
// none, so the active name stays its own.
void WindowLifeTest::closingBringsTheParentBack_data()
{
    QTest::addColumn<WindowId>("id");
    QTest::addColumn<QString>("parent");
    QTest::newRow("EditListing to Main") << WindowId::EditListing << QStringLiteral("Main");
    QTest::newRow("ChangePhotos to EditListing") << WindowId::ChangePhotos << QStringLiteral("EditListing");
    QTest::newRow("Everify to Client") << WindowId::Everify << QStringLiteral("Client");
    QTest::newRow("Main to Client, after a logout") << WindowId::Main << QStringLiteral("Client");
    QTest::newRow("Client: none, the program ends") << WindowId::Client << QString();
}

void WindowLifeTest::closingBringsTheParentBack()
{
    QFETCH(WindowId, id);
    QFETCH(QString, parent);
    Rig rig;
    testsupport::FakeWindow parentWindow(parent);
    if (!parent.isEmpty()) {
        // Only a named parent is attached, so the Client row has no window to bring back.
        rig.session.registry().attach(*connection::windowIdFromName(parent), &parentWindow, &parentWindow);
    }
    QPointer<TestWindow> window = new TestWindow(rig.session, rig.recording, id, false);
    window->load();
    QCOMPARE(rig.session.registry().activeWindow(), id);
    QCOMPARE(rig.session.registry().window(id), static_cast<connection::WindowHandle*>(window.data()));
    // Only what happens to the parent from the close on is checked for its "enabled" entry.
    parentWindow.clearHistory();

    QVERIFY(window->close());
    QCOMPARE(window->closings, 1);
    // Out of the registry at once, before the window itself goes.
    QVERIFY(window);
    QVERIFY(!rig.session.registry().window(id));
    QCOMPARE(rig.session.registry().activeWindowName(), parent.isEmpty() ? connection::windowName(id) : parent);
    if (!parent.isEmpty()) {
        QVERIFY(parentWindow.history().contains(QStringLiteral("enabled")));
    }
    QTRY_VERIFY(!window);
}

void WindowLifeTest::noClosingHandlingOnceTheProgramHasEnded()
{
    Rig rig;
    QPointer<TestWindow> window = new TestWindow(rig.session, rig.recording, WindowId::EditListing, true);
    window->load();
    // The program ends before the close; the window asks first, yet the close must show no
    // question.
    rig.session.endProgram();

    QVERIFY(window->close());
    QCOMPARE(window->closings, 0);
    QVERIFY(rig.recording.shown.isEmpty());
    // The registry is untouched by that close, so the closed window stays the active one.
    QCOMPARE(rig.session.registry().activeWindow(), WindowId::EditListing);
    QTRY_VERIFY(!window);
}

void WindowLifeTest::answerDecidesTheClosing_data()
{
    QTest::addColumn<ui::Answer>("answer");
    QTest::newRow("Yes closes") << ui::Answer::Yes;
    QTest::newRow("No keeps it open") << ui::Answer::No;
}

void WindowLifeTest::answerDecidesTheClosing()
{
    QFETCH(ui::Answer, answer);
    Rig rig;
    QPointer<TestWindow> window = new TestWindow(rig.session, rig.recording, WindowId::EditProfile, true);
    // Shown so that after a No the window can be seen to stay visible.
    window->show();
    window->load();
    // One scripted answer for the one question the close asks.
    rig.recording.answerNext(answer);

    // An answer given at once is the close event's own: close() reports it.
    const bool yes = answer == ui::Answer::Yes;
    QCOMPARE(window->close(), yes);
    QCOMPARE(rig.recording.texts(), QStringList{QStringLiteral("Leave?")});
    QCOMPARE(window->closings, yes ? 1 : 0);
    QCOMPARE(window->refusals, yes ? 0 : 1);
    // After Yes the active window is Main, EditProfile's parent name, though no Main window was
    // attached here.
    QCOMPARE(rig.session.registry().activeWindowName(), yes ? QStringLiteral("Main") : QStringLiteral("EditProfile"));
    if (yes) {
        QTRY_VERIFY(!window);
    } else {
        QVERIFY(window->isVisible());
        // After No the window is still open and is deleted by hand before the Rig goes.
        delete window.data();
    }
}

void WindowLifeTest::closingWaitsForTheMembersAnswer_data()
{
    // The same Yes and No rows, answered by clicking a real box instead of from a script.
    answerDecidesTheClosing_data();
}

void WindowLifeTest::closingWaitsForTheMembersAnswer()
{
    QFETCH(ui::Answer, answer);
    Rig rig;
    QPointer<TestWindow> window = new TestWindow(rig.session, rig.real, WindowId::EditProfile, true);
    window->show();
    window->load();
    // The window must be exposed before the window-modal box can open on top of it.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The close returns at once; the box waits for the member on top of the window.
    QVERIFY(!window->close());
    QPointer<QMessageBox> box = openBox();
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), window.data());
    QVERIFY(window->isVisible());
    QCOMPARE(window->closings, 0);
    // Closing again while it asks asks nothing more.
    QVERIFY(!window->close());
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->isVisible(); }),
             1);

    const bool yes = answer == ui::Answer::Yes;
    // The click only queues the answer; it reaches mayClose through the event loop, hence the
    // waits below.
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    if (yes) {
        QTRY_VERIFY_WITH_TIMEOUT(!window, Timeout);
        QCOMPARE(rig.session.registry().activeWindowName(), QStringLiteral("Main"));
        return;
    }
    // The refusal is counted only once the No has come back through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(window->refusals, 1, Timeout);
    QVERIFY(window->isVisible());
    QCOMPARE(window->closings, 0);
    // Asked again, and answered Yes this time, it closes.
    QVERIFY(!window->close());
    QTRY_VERIFY_WITH_TIMEOUT(openBox(), Timeout);
    openBox()->button(QMessageBox::Yes)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window, Timeout);
}

void WindowLifeTest::windowDestroyedWhileItsQuestionIsOpen()
{
    Rig rig;
    QPointer<TestWindow> window = new TestWindow(rig.session, rig.real, WindowId::EditListing, true);
    window->show();
    window->load();
    QVERIFY(!window->close());
    QPointer<QMessageBox> box = openBox();
    QVERIFY(box);

    // The window goes with its box open (its owner went): the box goes with it, and the late answer
    // touches nothing of the window.
    delete window.data();
    // The box is a child of the window, so deleting the window deletes it at once.
    QVERIFY(!box);
    QVERIFY(!rig.session.registry().window(WindowId::EditListing));
    // The answer arrives from the event loop; a wait lets it come.
    QTest::qWait(50);
    // After the wait no box from the deleted window is open.
    QVERIFY(!openBox());
}

void WindowLifeTest::boxGoesWithItsWindow_data()
{
    QTest::addColumn<ui::Buttons>("buttons");
    QTest::addColumn<ui::Answer>("expected");
    QTest::newRow("OK") << ui::Buttons::Ok << ui::Answer::Ok;
    QTest::newRow("Yes and No: No") << ui::Buttons::YesNo << ui::Answer::No;
    QTest::newRow("a draft: Keep for Later") << ui::Buttons::ResumeKeepDiscard << ui::Answer::Keep;
}

void WindowLifeTest::boxGoesWithItsWindow()
{
    QFETCH(ui::Buttons, buttons);
    QFETCH(ui::Answer, expected);
    // QtPrompts alone, with a plain widget as owner and no session.
    ui::QtPrompts prompts;
    auto* owner = new QWidget;
    owner->show();
    std::optional<ui::Answer> answer;
    const auto wait = [&]() -> QCoro::Task<> {
        answer = co_await prompts.showMessage(owner, QStringLiteral("Text"), QStringLiteral("Title"),
                                              ui::Icon::Question, buttons);
    };
    // A QCoro task runs as soon as it is called, up to the open box, and returns while the box
    // waits; the task object is discarded.
    wait();
    QPointer<QMessageBox> box = openBox();
    QVERIFY(box);
    // Window-modal, so it belongs to its owner rather than blocking the whole application.
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QVERIFY(!answer);

    // Deleting the owner deletes the box with it while showMessage is still waiting.
    delete owner;
    QVERIFY(!box);
    // Answered as its Escape would, once the window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), Timeout);
    QCOMPARE(*answer, expected);
}

QTEST_MAIN(WindowLifeTest)
#include "tst_windowlife.moc"
