#pragma once

#include "connection/services.h"
#include "connection/session.h"
#include "ui/windowowner.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace hq::connection {
class ConnectionKeeper;
}

namespace hq::ui {
class Prompts;
class ReconnectWindow;
} // namespace hq::ui

namespace hq::account {
class LoginWindow;
}

namespace hq::listings {
class MainWindow;
}
// The services' own classes are declared with ProgramServices.

namespace hq::app {

class MemberWindows;

// One whole client: the session, the login window and the connection timer, wired together.
// main() makes one; tests make as many as they like, one after the other.
class ClientProgram final : public QObject
{
    Q_OBJECT

public:
    // The program's own message boxes when prompts is null; a test passes its double.
    explicit ClientProgram(connection::Endpoints endpoints, ui::Prompts* prompts = nullptr, QObject* parent = nullptr);
    ~ClientProgram() override;

    // From now on the listing and profile windows keep drafts of what members type, in folder.
    void keepDrafts(const QString& folder);
    // From the first connection on (its dictionary loads then, not during the start-up), the listing
    // and profile windows underline misspelt words, with the dictionary of the first of languages
    // found in folders and the member's own words in ownWordsFile.
    void checkSpelling(const QStringList& folders, const QStringList& languages, const QString& ownWordsFile);

    // From now on the import's outbox is kept in folder, one folder per member.
    void keepOutbox(const QString& folder);
    // The import window opens with this file once the member has logged in.
    void importAfterLogin(const QString& path);

    // Loads the login window and starts the connection timer, whose first tick connects at once.
    void start();

    connection::ClientSession& session() { return *m_session; }
    const connection::ProgramServices& services() const { return m_services; }
    connection::ConnectionKeeper& keeper() { return *m_keeper; }
    account::LoginWindow& loginWindow() { return *m_login; }
    // Open from a login until the member logs out.
    listings::MainWindow* mainWindow() const;
    // The progress window of the reconnection under way, if any.
    ui::ReconnectWindow* reconnectWindow() const;

Q_SIGNALS:
    // The program has ended at once: every window is gone and the connections are closed.
    void ended();

private:
    void endAtOnce();
    QWidget* windowInFront();

    std::unique_ptr<ui::Prompts> m_ownPrompts;
    ui::Prompts* m_prompts;
    std::unique_ptr<connection::ClientSession> m_session;
    std::unique_ptr<connection::ConnectionKeeper> m_keeper;
    std::unique_ptr<listings::AddedListings> m_addedListings;
    std::unique_ptr<drafts::DraftStore> m_drafts;
    std::unique_ptr<spelling::Speller> m_speller;
    connection::ProgramServices m_services;
    std::unique_ptr<account::LoginWindow> m_login;
    std::unique_ptr<MemberWindows> m_memberWindows;
    ui::WindowOwner<ui::ReconnectWindow> m_reconnect;
};

} // namespace hq::app
