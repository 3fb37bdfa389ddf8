/*
 * Runs the real client program in-process through ProgramFixture, with a ScriptedPeer on the
 * server side. Each body the client sends goes to Client::answer, which replies to a fixed set of
 * request codes with canned data, and a ProfileResponder is built on the same peer and given
 * sample data. A row first calls start(), then builds its window with logIn, wizardAtDetails or
 * editListing, each of which waits on visible state and gives null when a wait times out. settle()
 * is a round trip that marks the point where the server has seen everything sent before it. The
 * free helpers find a visible top-level window by name, wait for it, and click a widget.
 */
#pragma once

// A whole client in-process against a scripted server that answers the requests the window tests of
// this folder need, with the steps that bring a window to the front as the member does.

#include "account/loginwindow.h"
#include "account/profileresponder.h"
#include "listings/mainwindow.h"
#include "uisupport/programfixture.h"
#include "uisupport/recordingprompts.h"
#include "uisupport/windowlookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace hq::test {

using testsupport::choose;
using testsupport::control;

// Milliseconds, shared by every wait in these tests.
inline constexpr int Timeout = 10000;
// The field separator. answer splits a body on it and joins its replies with it, and the LOGINGOOD
// text in logIn uses the same character.
inline constexpr QChar Bar = QChar(0x00A6);

// Returns the first top-level widget with that name that is visible; hidden windows with the same
// name are passed over.
inline QWidget* shown(const char* objectName)
{
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* window : all) {
        if (window->objectName() == QLatin1String(objectName) && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Polls until a window of that name is visible and enabled. On timeout it returns what the last
// poll found, which is either null or a visible window that is still disabled.
inline QWidget* waitShown(const char* objectName)
{
    QWidget* window = nullptr;
    (void)QTest::qWaitFor([&] { return (window = shown(objectName)) != nullptr && window->isEnabled(); }, Timeout);
    return window;
}

inline void click(QWidget* widget)
{
    // Clicks at the centre of the widget's own rectangle.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// A whole client against a scripted server that answers what the rows need.
struct Client
{
    // Members are built in declaration order (prompts, p, profiles), so prompts exists before p
    // takes its address and p.peer exists before profiles uses it.
    Client()
        : p(&prompts)
        , profiles(p.peer)
    {
        profiles.fillSample();
        // Every body the client sends reaches answer; using p.peer as the context object ties the
        // connection to the peer's lifetime.
        QObject::connect(&p.peer, &testsupport::ScriptedPeer::bodyReceived, &p.peer,
                         [this](const QString& body) { answer(body); });
    }

    void answer(const QString& body)
    {
        // The code is the text before the first Bar; e.g. NL_LOADCATEGORY¦… gives NL_LOADCATEGORY,
        // answered with NL_CATEGORYDATA¦1¦Toys. A code not listed here gets no reply from this
        // method.
        const QString code = body.section(Bar, 0, 0);
        const auto send = [this](const QStringList& fields) { p.peer.send(fields.join(Bar)); };
        if (code == QLatin1String("NM_CHECKUSERNAME")) {
            send({QStringLiteral("NM_USEREXSIST-N")});
        } else if (code == QLatin1String("NL_LOADCATEGORY")) {
            send({QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Toys")});
        } else if (code == QLatin1String("NL_LOADSUBCATEGORY")) {
            send({QStringLiteral("NL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Cars")});
        } else if (code == QLatin1String("NL_LOADSPECIFICS")) {
            send({QStringLiteral("NL_SPECIFICSDATA"), QStringLiteral("Make"), QStringLiteral("Model"),
                  QStringLiteral("Year"), QStringLiteral("Colour"), QStringLiteral("Size")});
        } else if (code == QLatin1String("NL_ADDLISTING")) {
            send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("41")});
        } else if (code == QLatin1String("NL_EDITLISTING-1")) {
            send({QStringLiteral("NL_USERDATAUPDATED-1")});
        } else if (code == QLatin1String("MAIN_REFRESHLIST")) {
            send({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("1"), QStringLiteral("17")});
        } else if (code == QLatin1String("MAIN_GETLISTDONE")) {
            // Two replies in order: one MAIN_PUTLISTITEM row, then MAIN_LISTREFRESHDONE.
            send({QStringLiteral("MAIN_PUTLISTITEM"), QStringLiteral("0"), QStringLiteral("Red car"),
                  QStringLiteral("Toys"), QStringLiteral("Swap"), QStringLiteral("Today")});
            send({QStringLiteral("MAIN_LISTREFRESHDONE"), QStringLiteral("1")});
        } else if (code == QLatin1String("EL_LOADCATEGORY")) {
            send({QStringLiteral("EL_CATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Toys")});
        } else if (code == QLatin1String("EL_LOADSUBCATEGORY")) {
            send({QStringLiteral("EL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Cars")});
        } else if (code == QLatin1String("EL_LOADSPECIFICS")) {
            send({QStringLiteral("EL_SPECIFICSDATA"), QStringLiteral("Make"), QStringLiteral("Model"),
                  QStringLiteral("Year"), QStringLiteral("Colour"), QStringLiteral("Size")});
        } else if (code == QLatin1String("EL_LOADLISTING-1")) {
            send({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Toys")});
        } else if (code == QLatin1String("EL_LOADLISTING-2")) {
            send({QStringLiteral("EL_LISTINGDATA-2"), QStringLiteral("Cars")});
        } else if (code == QLatin1String("EL_LOADLISTING-3")) {
            // The canned listing's fields follow the code, in the order described at listing.
            send(QStringList{QStringLiteral("EL_LISTINGDATA-3")} + listing);
        } else if (code == QLatin1String("EL_EDITLISTING")) {
            send({QStringLiteral("EL_LISTINGUPDATED")});
        }
    }

    bool start()
    {
        p.program.start();
        // True only once the client has connected and the login window's user name box is enabled.
        return p.peer.waitForClient(Timeout) &&
               QTest::qWaitFor([this] { return control<QWidget>(&p.login(), "txtUsername")->isEnabled(); }, Timeout);
    }

    listings::MainWindow* logIn()
    {
        // The peer pushes a successful login without the client having sent LOGIN. The result is
        // null if the main window with an enabled cmdAdd does not appear in time.
        p.peer.send(u"LOGINGOOD¦ann¦Ann¦Lee¦Toronto¦Ontario¦Canada");
        listings::MainWindow* main = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                main = p.program.mainWindow();
                return main && control<QWidget>(main, "cmdAdd")->isEnabled();
            },
            Timeout);
        return main;
    }

    // The new listing wizard at step 2, its listing created.
    QWidget* wizardAtDetails(listings::MainWindow* main)
    {
        click(control<QPushButton>(main, "cmdAdd"));
        QWidget* wizard = waitShown("frmNewListing");
        if (!wizard) {
            return nullptr;
        }
        auto* category = control<QComboBox>(wizard, "cboCategory");
        auto* sub = control<QComboBox>(wizard, "cboSubCategory");
        // The boxes fill from this Client's answers, Toys for the category and Cars for the
        // sub-category, and each is waited on before it is chosen.
        if (!QTest::qWaitFor([&] { return category->findText(QStringLiteral("Toys")) >= 0; }, Timeout) ||
            !choose(category, QStringLiteral("Toys")) ||
            !QTest::qWaitFor([&] { return sub->findText(QStringLiteral("Cars")) >= 0; }, Timeout) ||
            !choose(sub, QStringLiteral("Cars"))) {
            return nullptr;
        }
        click(control<QPushButton>(wizard, "cmdNext"));
        auto* title = control<QLineEdit>(wizard, "txtTitle");
        if (!QTest::qWaitFor([&] { return title->isVisible() && title->isEnabled(); }, Timeout)) {
            return nullptr;
        }
        // Step 2 is filled with values the rows rely on: title Red car, description Die-cast, memo
        // Mint, and the method button OptMethod_2.
        title->setText(QStringLiteral("Red car"));
        control<QLineEdit>(wizard, "txtDescription")->setText(QStringLiteral("Die-cast"));
        control<QPlainTextEdit>(wizard, "txtMemo")->setPlainText(QStringLiteral("Mint"));
        control<QAbstractButton>(wizard, "OptMethod_2")->click();
        return wizard;
    }

    // The server has handled everything sent before this: its answer to the keep-alive comes after.
    bool settle()
    {
        // E.g. with 3 PING bodies recorded before, settle is true once a fourth arrives, and false
        // if none comes within Timeout.
        const qsizetype before = p.peer.count(u"PING");
        p.peer.send(u"PING:");
        return QTest::qWaitFor([&] { return p.peer.count(u"PING") > before; }, Timeout);
    }

    // The stored listing 17 as EL_LISTINGDATA-3 carries it: title, description, method, price, each,
    // memo, specifics 1 to 5, name, email, phone.
    QStringList listing{QStringLiteral("Red car"),
                        QStringLiteral("Die-cast"),
                        QStringLiteral("Price"),
                        QStringLiteral("120"),
                        QString(),
                        QStringLiteral("Mint"),
                        QStringLiteral("Ford"),
                        QString(),
                        QString(),
                        QString(),
                        QString(),
                        QStringLiteral("False"),
                        QStringLiteral("False"),
                        QStringLiteral("False")};

    // The edit listing window of listing 17, loaded.
    QWidget* editListing(listings::MainWindow* main)
    {
        auto* edit = control<QPushButton>(main, "cmdEdit");
        // cmdEdit is waited on before the click. The window counts as loaded once its cmdFinish is
        // enabled, and the result is null otherwise.
        if (!QTest::qWaitFor([&] { return edit->isEnabled(); }, Timeout)) {
            return nullptr;
        }
        click(edit);
        QWidget* window = waitShown("frmEditListing");
        if (!window || !QTest::qWaitFor([&] { return control<QWidget>(window, "cmdFinish")->isEnabled(); }, Timeout)) {
            return nullptr;
        }
        return window;
    }

    // Must stay declared before p, which is handed its address in the constructor.
    RecordingPrompts prompts;
    testsupport::ProgramFixture p;
    ProfileResponder profiles;
};

} // namespace hq::test
