#pragma once

#include "connection/services.h"
#include "ui/windowowner.h"

#include <QObject>
#include <QString>

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {
class Prompts;
}

namespace hq::account {
class LoginWindow;
}

namespace hq::listings {
class MainWindow;
}

namespace hq::app {

// The windows of a logged-in member, which the login window leads to. The account and listings
// windows do not know each other: the program opens one from the other here.
class MemberWindows final : public QObject
{
    Q_OBJECT

public:
    MemberWindows(account::LoginWindow& login, connection::ClientSession& session, ui::Prompts& prompts,
                  const connection::ProgramServices& services, QObject* parent = nullptr);
    ~MemberWindows() override;

    // Open from a login until the member logs out.
    listings::MainWindow* mainWindow() const;

    // Where the members' outboxes are kept; empty keeps none.
    void setOutboxFolder(const QString& folder) { m_outboxFolder = folder; }
    // Opened with the import window at the next login (the command line's --import).
    void importAfterLogin(const QString& path) { m_importPath = path; }

    // The edit profile window, in front of main, from its Edit Profile picture; one at a time.
    static void openEditProfileFrom(listings::MainWindow& main, connection::ClientSession& session,
                                    ui::Prompts& prompts, const connection::ProgramServices& services);

private:
    void openMainWindow();
    void setUpImport(listings::MainWindow& main);

    account::LoginWindow& m_login;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    // ClientProgram's, which may gain the draft store after this is made.
    const connection::ProgramServices& m_services;
    ui::WindowOwner<listings::MainWindow> m_main;
    QString m_outboxFolder;
    QString m_importPath;
};

} // namespace hq::app
