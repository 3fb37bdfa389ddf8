// The close request a window manager sends to a window that another stands in front of: it is
// ignored, and the window in front comes forward. Every pair of windows, in a whole client.

#include "account/loginwindow.h"
#include "listings/mainwindow.h"
#include "uisupport/programfixture.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

using namespace hq;
using hq::test::RecordingPrompts;

namespace {

// Milliseconds allowed for every wait in this file.
constexpr int Timeout = 10000;
// Field separator used when building message bodies, the same character that appears in the
// literal bodies below.
constexpr QChar Bar = QChar(0x00A6);

// The request arrives as the window manager's does: from the window system, spontaneous.
bool closeByFrame(QWidget* window)
{
    // winId forces a native window to be created, so windowHandle is not null. Synchronous
    // delivery means the returned flag tells whether the close was accepted.
    window->winId();
    return QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window->windowHandle());
}

// Only visible windows match, so a hidden window with the same name is skipped; the first visible
// match is returned.
QWidget* windowNamed(const char* objectName)
{
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* window : all) {
        if (window->objectName() == QLatin1String(objectName) && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Answers the edit listing window's loading chain as the service does.
void serveEditListing(testsupport::ScriptedPeer& peer, const QString& body)
{
    // The first field is the request code. Each load request in the chain gets a single reply, and
    // the listing itself comes back in three numbered parts.
    const QString code = body.section(Bar, 0, 0);
    const auto send = [&peer](const QStringList& fields) { peer.send(fields.join(Bar)); };
    if (code == QLatin1String("EL_LOADCATEGORY")) {
        send({QStringLiteral("EL_CATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Toys")});
    } else if (code == QLatin1String("EL_LOADSUBCATEGORY")) {
        send({QStringLiteral("EL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Cars")});
    } else if (code == QLatin1String("EL_LOADSPECIFICS")) {
        // The specifics reply carries five empty fields.
        send({QStringLiteral("EL_SPECIFICSDATA"), QString(), QString(), QString(), QString(), QString()});
    } else if (code == QLatin1String("EL_LOADLISTING-1")) {
        send({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Toys")});
    } else if (code == QLatin1String("EL_LOADLISTING-2")) {
        send({QStringLiteral("EL_LISTINGDATA-2"), QStringLiteral("Cars")});
    } else if (code == QLatin1String("EL_LOADLISTING-3")) {
        send({QStringLiteral("EL_LISTINGDATA-3"), QStringLiteral("Red car"), QStringLiteral("Die-cast"),
              QStringLiteral("Swap"), QString(), QString(), QStringLiteral("Mint"), QString(), QString(), QString(),
              QString(), QString(), QStringLiteral("False"), QStringLiteral("False"), QStringLiteral("False")});
    }
}

} // namespace

class CloseBehindTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeRequestToAWindowBehind_data();
    void closeRequestToAWindowBehind();
};

void CloseBehindTest::closeRequestToAWindowBehind_data()
{
    QTest::addColumn<QString>("front");
    QTest::addColumn<QString>("behind");
    QTest::newRow("main behind the new listing wizard") << "frmNewListing"
                                                        << "frmMain";
    QTest::newRow("main behind the edit listing window") << "frmEditListing"
                                                         << "frmMain";
    QTest::newRow("main behind the edit profile window") << "frmEditProfile"
                                                         << "frmMain";
    QTest::newRow("edit listing behind change photos") << "frmChangePhotos"
                                                       << "frmEditListing";
    QTest::newRow("main behind change photos") << "frmChangePhotos"
                                               << "frmMain";
    QTest::newRow("login behind the new member wizard") << "frmNewMember"
                                                        << "frmClient";
    QTest::newRow("login behind the verification window") << "frmEverify"
                                                          << "frmClient";
}

void CloseBehindTest::closeRequestToAWindowBehind()
{
    QFETCH(QString, front);
    QFETCH(QString, behind);

    RecordingPrompts prompts;
    testsupport::ProgramFixture p(&prompts);
    // Connected for every row so the edit listing window's requests are answered without the test
    // driving them.
    connect(&p.peer, &testsupport::ScriptedPeer::bodyReceived, &p.peer,
            [&p](const QString& body) { serveEditListing(p.peer, body); });
    p.program.start();
    QVERIFY(p.peer.waitForClient(Timeout));
    QTRY_VERIFY_WITH_TIMEOUT(p.login().findChild<QWidget*>(QStringLiteral("txtUsername"))->isEnabled(), Timeout);

    // Rows whose back window is the main or edit listing window need a logged-in client with one
    // listing; the other rows stay on the login window.
    const bool onMain = behind == QLatin1String("frmMain") || behind == QLatin1String("frmEditListing");
    if (onMain) {
        p.peer.send(u"LOGINGOOD¦alice¦Alice¦Smith¦Ottawa¦Ontario¦Canada");
        QVERIFY(p.peer.waitForBody(u"MAIN_REFRESHLIST", Timeout));
        // Serves a single listing so that the Edit button becomes enabled.
        p.peer.send(u"MAIN_LISTREFRESH¦1¦17");
        QVERIFY(p.peer.waitForBody(u"MAIN_GETLISTDONE", Timeout));
        p.peer.send(u"MAIN_PUTLISTITEM¦0¦Red car¦Toys¦Swap¦Today");
        p.peer.send(u"MAIN_LISTREFRESHDONE¦1");
        listings::MainWindow* main = p.program.mainWindow();
        QVERIFY(main);
        auto* edit = main->findChild<QPushButton*>(QStringLiteral("cmdEdit"));
        QTRY_VERIFY_WITH_TIMEOUT(edit->isEnabled(), Timeout);
        if (front == QLatin1String("frmNewListing")) {
            QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("cmdAdd")), Qt::LeftButton);
        } else if (front == QLatin1String("frmEditProfile")) {
            QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("picEditProfile")), Qt::LeftButton);
        } else {
            QTest::mouseClick(edit, Qt::LeftButton);
        }
        if (front == QLatin1String("frmChangePhotos")) {
            QWidget* editor = nullptr;
            // The assignment sits inside the poll so the editor pointer is kept once it is found.
            QTRY_VERIFY_WITH_TIMEOUT((editor = windowNamed("frmEditListing")) != nullptr, Timeout);
            auto* photos = editor->findChild<QPushButton*>(QStringLiteral("cmdPhotos"));
            QTRY_VERIFY_WITH_TIMEOUT(photos->isEnabled() && editor->isEnabled(), Timeout);
            QTest::mouseClick(photos, Qt::LeftButton);
        }
    } else if (front == QLatin1String("frmNewMember")) {
        QTest::mouseClick(p.login().findChild<QWidget*>(QStringLiteral("lblMember")), Qt::LeftButton);
    } else {
        // A verification message from the server opens the verification window in front of the
        // login window.
        p.peer.send(u"EVERIFY");
    }

    QWidget* inFront = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((inFront = windowNamed(front.toLatin1().constData())) != nullptr, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(inFront->isEnabled(), Timeout);
    QWidget* back = behind == QLatin1String("frmClient") ? &p.login() : windowNamed(behind.toLatin1().constData());
    QVERIFY(back);
    // A guarded pointer detects whether the refused close still destroyed the window.
    const QPointer<QWidget> backWindow = back;
    const bool backWasShown = back->isVisible();
    const QString activeBefore = p.program.session().registry().activeWindowName();
    // A window of another kind has the focus; the request must bring the program's front forward.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &elsewhere);

    // A "Yes" is waiting for any question: the logout question must not even be asked.
    prompts.answerNext(ui::Answer::Yes);
    p.peer.clearBodies();
    // The request must be refused, so closeByFrame returns false.
    QVERIFY(!closeByFrame(back));

    QVERIFY(backWindow);
    QCOMPARE(back->isVisible(), backWasShown);
    // Whatever stands behind is either frozen or already hidden, never usable while the front
    // window is open.
    QVERIFY(!back->isEnabled() || !back->isVisible());
    QVERIFY(prompts.shown.isEmpty());
    QCOMPARE(p.ended.size(), 0);
    QCOMPARE(p.program.session().registry().activeWindowName(), activeBefore);
    QVERIFY(inFront->isVisible() && inFront->isEnabled());
    QTRY_COMPARE(QApplication::activeWindow(), inFront);
    // Nothing crossed the wire for it: the next keep-alive comes first.
    QVERIFY(p.peer.waitForBody(u"PING", Timeout));
    // No logout or delete request reached the server while the close was refused.
    QCOMPARE(p.peer.bodies().filter(QRegularExpression(QStringLiteral("^(LOGOUT|NL_DELETELISTING|NM_DELETEUSER)"))),
             QStringList());

    // The window in front closes the ordinary way, and what stood behind it comes back usable.
    if (front != QLatin1String("frmEverify")) {
        // The verification window is left out of this ordinary close.
        prompts.clear();
        prompts.answerNext(ui::Answer::Yes);
        QVERIFY(closeByFrame(inFront));
        // Closing change photos returns to the editor; the other rows return to the main window or
        // the login window.
        const QString expected = front == QLatin1String("frmChangePhotos") ? QStringLiteral("frmEditListing")
                                 : onMain                                  ? QStringLiteral("frmMain")
                                                                           : QStringLiteral("frmClient");
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(expected.toLatin1().constData()) &&
                                     windowNamed(expected.toLatin1().constData())->isEnabled(),
                                 Timeout);
        QCOMPARE(p.ended.size(), 0);
    }
}

QTEST_MAIN(CloseBehindTest)
#include "tst_closebehind.moc"
