// Message boxes that are open when the connection drops, with the program's own Qt boxes (no double):
// the box stays answerable, the progress window's Cancel works in front of it, and the window behind
// stays frozen until the reconnection is over.

#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "connection/session.h"
#include "listings/mainwindow.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "ui/reconnectwindow.h"
#include "uisupport/programfixture.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <chrono>

using namespace hq;
using namespace std::chrono_literals;
using hq::testsupport::DocumentServer;
using hq::testsupport::ScriptedPeer;

namespace {

constexpr int Timeout = 10000;

// Clicks as the member does, through the window system: a window blocked by a modal box, or a
// disabled control, does not take it.
void click(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(widget->window(), widget->rect().center()));
}

QMessageBox* openBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// The steps of a test run as a coroutine: an open box runs the event loop nested inside the handler
// that opened it, where the test body cannot go on, but a coroutine's waits resume there too.
QCoro::Task<bool> until(std::function<bool()> condition)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > Timeout) {
            co_return false;
        }
        co_await QCoro::sleepFor(10ms);
    }
    co_return true;
}

// A whole client with the program's own boxes, against a scripted server and web host.
class Program : public testsupport::ProgramFixture
{
public:
    template <typename T = QWidget> T* loginControl(const char* name)
    {
        return login().findChild<T*>(QLatin1String(name));
    }
    listings::MainWindow* main() { return program.mainWindow(); }
    template <typename T = QWidget> T* mainControl(const char* name)
    {
        return main() ? main()->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    ui::ReconnectWindow* progress() { return program.reconnectWindow(); }
    bool reconnecting()
    {
        return progress() && progress()->isVisible() &&
               progress()->findChild<QProgressBar*>(QStringLiteral("ProgressBar"))->value() == 75;
    }

    // Logged in, with one listing in the list.
    bool logIn()
    {
        peer.send(u"LOGINGOOD¦alice¦Alice¦Smith");
        if (!peer.waitForBody(u"MAIN_REFRESHLIST")) {
            return false;
        }
        peer.send(u"MAIN_LISTREFRESH¦1¦17");
        if (!peer.waitForBody(u"MAIN_GETLISTDONE")) {
            return false;
        }
        peer.send(u"MAIN_PUTLISTITEM¦1¦Bike¦Sports¦$50¦Today");
        peer.send(u"MAIN_LISTREFRESHDONE¦1");
        return QTest::qWaitFor([this] { return mainControl("cmdDelete") && mainControl("cmdDelete")->isEnabled(); },
                               Timeout);
    }
};

} // namespace

class BoxesDuringReconnectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxOpenWhenTheConnectionDrops_data();
    void boxOpenWhenTheConnectionDrops();
    void boxOpenedWhileReconnecting();
};

void BoxesDuringReconnectTest::boxOpenWhenTheConnectionDrops_data()
{
    QTest::addColumn<QString>("box");
    // "answer": the box is answered while the server is away, then the server comes back;
    // "back": the server comes back while the box is open, then it is answered;
    // "cancel": Cancel in the progress window while the box is open.
    QTest::addColumn<QString>("outcome");
    QTest::newRow("LOGINBAD, answered") << "LOGINBAD"
                                        << "answer";
    QTest::newRow("LOGINBAD, server back first") << "LOGINBAD"
                                                 << "back";
    QTest::newRow("LOGINBAD, Cancel") << "LOGINBAD"
                                      << "cancel";
    QTest::newRow("Send Password, answered") << "Send Password"
                                             << "answer";
    QTest::newRow("PLEASE NOTE, answered") << "PLEASE NOTE"
                                           << "answer";
    QTest::newRow("delete question, answered") << "delete"
                                               << "answer";
    QTest::newRow("logout question, Cancel") << "logout"
                                             << "cancel";
    QTest::newRow("logout question, server back first") << "logout"
                                                        << "back";
    // "yes": the logout is confirmed while the server is away; the login window comes back frozen.
    QTest::newRow("logout question, answered Yes") << "logout"
                                                   << "yes";
}

void BoxesDuringReconnectTest::boxOpenWhenTheConnectionDrops()
{
    QFETCH(QString, box);
    QFETCH(QString, outcome);

    Program p;
    p.program.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.loginControl("txtUsername")->isEnabled(), Timeout);
    const bool onMain =
        box == QLatin1String("PLEASE NOTE") || box == QLatin1String("delete") || box == QLatin1String("logout");
    if (onMain) {
        QVERIFY(p.logIn());
    }
    QWidget* front = onMain ? static_cast<QWidget*>(p.main()) : &p.login();

    QStringList failures;
    bool done = false;
    const auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            failures << QString::fromLatin1(what);
        }
        return ok;
    };
    const auto script = [&]() -> QCoro::Task<> {
        const auto finish = qScopeGuard([&] {
            // Never leave a box open behind a failed step: the test body waits below it.
            if (QMessageBox* left = openBox()) {
                left->hide();
            }
            done = true;
        });
        if (!check(co_await until([] { return openBox() != nullptr; }), "the box opens")) {
            co_return;
        }
        QPointer<QMessageBox> shown = openBox();
        p.peer.stopListening();
        if (!check(co_await until([&] { return p.reconnecting(); }), "the progress window shows")) {
            co_return;
        }
        check(!front->isEnabled(), "the window behind is frozen");
        check(shown && shown->isVisible() && shown->isEnabled(), "the box stays usable");
        QPushButton* cancel = p.progress()->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
        check(cancel->isEnabled(), "Cancel is enabled");

        if (outcome == QLatin1String("cancel")) {
            click(cancel);
            check(co_await until([&] { return p.ended.size() == 1; }), "Cancel ends the program");
            check(!shown || !shown->isVisible(), "the box goes with the program");
            co_return;
        }
        const auto answer = [&] {
            click(shown->button(shown->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No));
        };
        if (outcome == QLatin1String("yes")) {
            click(shown->button(QMessageBox::Yes));
            if (!check(co_await until([&] { return !shown || !shown->isVisible(); }), "the box is answered")) {
                co_return;
            }
            co_await QCoro::sleepFor(100ms);
            check(p.login().isVisible(), "the login window is shown");
            check(!p.login().isEnabled(), "the login window stays frozen while the cycle runs");
            check(p.reconnecting(), "the reconnection goes on in front of it");
            check(p.peer.restartListening(), "the server comes back");
            check(co_await until([&] { return p.login().isEnabled() && !p.progress(); }),
                  "the login window comes back");
            check(p.loginControl("txtUsername")->isEnabled(), "its boxes are usable");
            co_return;
        }
        if (outcome == QLatin1String("answer")) {
            answer();
            if (!check(co_await until([&] { return !shown || !shown->isVisible(); }), "the box is answered")) {
                co_return;
            }
            // Answered, the box is gone; the window behind waits for the reconnection all the same.
            co_await QCoro::sleepFor(100ms);
            check(!front->isEnabled(), "the window behind stays frozen after the box");
            check(p.reconnecting(), "the reconnection goes on");
            check(p.peer.restartListening(), "the server comes back");
            check(co_await until([&] { return front->isEnabled() && !p.progress(); }), "the window comes back");
        } else {
            check(p.peer.restartListening(), "the server comes back");
            check(co_await until([&] { return front->isEnabled() && !p.progress(); }), "the window comes back");
            check(shown && shown->isVisible() && shown->isEnabled(), "the box is still open and usable");
            answer();
            check(co_await until([&] { return !shown || !shown->isVisible(); }), "the box is answered");
        }
    };

    // The box is opened the member's way (or the server's): its handler runs the box's event loop.
    QTimer::singleShot(0, front, [&] {
        if (box == QLatin1String("LOGINBAD")) {
            p.peer.send(u"LOGINBAD");
        } else if (box == QLatin1String("Send Password")) {
            QTest::keyClicks(p.loginControl("txtUsername"), QStringLiteral("alice"));
            click(p.loginControl("lblForgot"));
        } else if (box == QLatin1String("PLEASE NOTE")) {
            click(p.mainControl("cmdView"));
        } else if (box == QLatin1String("delete")) {
            click(p.mainControl("cmdDelete"));
        } else {
            p.main()->close();
        }
    });
    script();
    QTRY_VERIFY_WITH_TIMEOUT(done, 4 * Timeout);
    QCOMPARE(failures, QStringList());

    if (outcome == QLatin1String("cancel")) {
        QCOMPARE(p.ended.size(), 1);
        return;
    }
    QCOMPARE(p.ended.size(), 0);
    if (outcome == QLatin1String("yes")) {
        QVERIFY(!p.main());
        QCOMPARE(p.program.session().registry().activeWindowName(), QStringLiteral("Client"));
        // Nobody is logged in any more: the server is not told who came back.
        QVERIFY(p.peer.waitForClient(Timeout));
        const qsizetype pings = p.peer.count(u"PING");
        p.peer.send(u"PING:");
        QTRY_VERIFY_WITH_TIMEOUT(p.peer.count(u"PING") > pings, Timeout);
        QCOMPARE(p.peer.count(u"RECONNECT"), 0);
        return;
    }
    QVERIFY(front->isVisible());
    QVERIFY(front->isEnabled());
    if (onMain) {
        QVERIFY(p.peer.waitForBody(u"RECONNECT", Timeout));
        // Answered No: the member stays logged in.
        QCOMPARE(p.program.session().registry().activeWindowName(), QStringLiteral("Main"));
    }
}

void BoxesDuringReconnectTest::boxOpenedWhileReconnecting()
{
    // A box that opens on the frozen window while the progress window is up: both stay usable.
    Program p;
    p.program.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.loginControl("txtUsername")->isEnabled(), Timeout);
    p.peer.stopListening();
    QTRY_VERIFY_WITH_TIMEOUT(p.reconnecting(), Timeout);

    QStringList failures;
    bool done = false;
    bool answered = false;
    const auto script = [&]() -> QCoro::Task<> {
        const auto finish = qScopeGuard([&] {
            if (QMessageBox* left = openBox()) {
                left->hide();
            }
            answered = true;
        });
        if (!co_await until([] { return openBox() != nullptr; })) {
            failures << QStringLiteral("the box opens");
            co_return;
        }
        QPointer<QMessageBox> shown = openBox();
        click(shown->button(QMessageBox::Ok));
        if (!co_await until([&] { return !shown || !shown->isVisible(); })) {
            failures << QStringLiteral("the box is answered on the frozen window");
            co_return;
        }
        if (p.login().isEnabled() || !p.reconnecting()) {
            failures << QStringLiteral("the window stays frozen behind the progress window");
        }
    };
    const auto cancel = [&]() -> QCoro::Task<> {
        if (!co_await until([] { return openBox() != nullptr; })) {
            failures << QStringLiteral("the second box opens");
            done = true;
            co_return;
        }
        QPointer<QMessageBox> shown = openBox();
        click(p.progress()->findChild<QPushButton*>(QStringLiteral("cmdCancel")));
        if (!co_await until([&] { return p.ended.size() == 1 && (!shown || !shown->isVisible()); })) {
            failures << QStringLiteral("Cancel ends the program");
            if (shown) {
                shown->hide();
            }
        }
        done = true;
    };
    QTimer::singleShot(0, &p.login(), [&] {
        // What a handler of a later window does while the connection is away.
        p.program.session().dispatcher().deliver(QByteArrayView("LOGINBAD"));
    });
    script();
    QTRY_VERIFY_WITH_TIMEOUT(answered, 3 * Timeout);
    QCOMPARE(failures, QStringList());
    // A second box, left open: Cancel still works, and the box goes with the program.
    QTimer::singleShot(0, &p.login(), [&] { p.program.session().dispatcher().deliver(QByteArrayView("LOGINBAD")); });
    cancel();
    QTRY_VERIFY_WITH_TIMEOUT(done, 3 * Timeout);
    QCOMPARE(failures, QStringList());
    QVERIFY(p.program.session().hasEnded());
}

QTEST_MAIN(BoxesDuringReconnectTest)
#include "tst_boxesduringreconnect.moc"
