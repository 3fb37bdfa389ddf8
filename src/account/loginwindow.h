#pragma once

#include "connection/connectionkeeper.h"
#include "connection/services.h"
#include "ui/widgetwindow.h"
#include "ui/windowowner.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class LoginWindow;
}

namespace hq::ui {
class Prompts;
}

namespace hq::account {

class EverifyWindow;
class NewMemberWizard;

// frmClient: the first window, alive for the whole run; hidden while a member is logged in.
class LoginWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    // services: the program's, kept for the windows this one opens; it may gain services later.
    LoginWindow(connection::ClientSession& session, ui::Prompts& prompts, const connection::ProgramServices& services,
                QWidget* parent = nullptr);
    ~LoginWindow() override;

    // Registers the window, brings it to the front and keeps the login controls off until connected.
    void load();

    void freezeForReconnect() override;
    void thawAfterReconnect(connection::WindowHandle* owner) override;

    // The status line shown while the window waits for its first connection.
    void showConnectionStatus(connection::ConnectionKeeper::Status status);

    // The member has logged out: the login window comes back with empty boxes.
    void loggedOut();

Q_SIGNALS:
    // The Join link; the new member wizard answers it.
    void joinRequested();
    // The server accepted the login: the member is known and the login window is hidden; the
    // program opens the main window.
    void loggedIn();

protected:
    void closing() override;

private:
    void setLoginControlsEnabled(bool enabled);
    void login();
    void setLoginAnswered(bool answered = true);
    void forgotPassword();
    void exitProgram();
    void loginGood(const protocol::LoginGood& good);
    void loginBad();
    void openVerification();
    void openWizard();
    // A child window has closed: the login window is in front again, with empty boxes.
    void comeBackEmpty();

    std::unique_ptr<::Ui::LoginWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    const connection::ProgramServices& m_services;
    QPointer<EverifyWindow> m_verification;
    ui::WindowOwner<NewMemberWizard> m_wizard;
    bool m_everConnected = false;
    bool m_loginUnanswered = false;
};

} // namespace hq::account
