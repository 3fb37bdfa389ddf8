#pragma once

#include "account/loginwindow.h"
#include "app/memberwindows.h"
#include "connection/connectionkeeper.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/mainwindow.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace hq::test {

// A login window whose connection is made to a scripted server, for the windows that the login
// window leads to. The connection timer does not run; connectNow() ticks it once.
class LoginFixture
{
public:
    LoginFixture()
        : session(testsupport::scriptedEndpoints(web.hostAndPort(), peer.port()))
        , keeper(session, connection::KeeperUi{})
        , added(session)
        , services{nullptr, &added}
        , login(session, prompts, services)
        , afterLogin(login, session, prompts, services)
    {
        session.setEndProgramHandler([this] { ++endings; });
    }

    template <typename T = QWidget> T* loginControl(const char* name) const
    {
        return login.findChild<T*>(QString::fromLatin1(name));
    }

    // True once the login window is loaded, connected and enabled.
    bool connectNow()
    {
        login.load();
        keeper.tick();
        return QTest::qWaitFor([this] { return loginControl("txtUsername")->isEnabled(); }, 10000) &&
               peer.waitForClient();
    }

    // The server asks for a keep-alive and waits for the answer: by then the client has handled
    // every message sent before the question, and everything it sent before the answer has arrived.
    bool settle()
    {
        const qsizetype before = peer.count(u"PING");
        peer.send(u"PING:");
        return QTest::qWaitFor([&] { return peer.count(u"PING") > before; }, 5000);
    }

    // The window of that object name that is visible now, if any.
    static QWidget* shownWindow(const QString& objectName)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == objectName && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    // The names of the controls that Tab reaches from start, in order, until it comes round again.
    static QStringList tabOrder(QWidget* start)
    {
        QStringList reachable;
        QWidget* widget = start;
        int steps = 0;
        do {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(start->window()) && widget->isEnabled()) {
                reachable << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != start && ++steps < 500);
        return reachable;
    }

    testsupport::ScriptedPeer peer;
    testsupport::DocumentServer web;
    RecordingPrompts prompts;
    connection::ClientSession session;
    connection::ConnectionKeeper keeper;
    listings::AddedListings added;
    connection::ProgramServices services;
    account::LoginWindow login;
    app::MemberWindows afterLogin;
    int endings = 0;
};

} // namespace hq::test
