#include "memberwindows.h"

#include "account/core/memberprofile.h"
#include "account/editprofilewindow.h"
#include "account/loginwindow.h"
#include "bulk/core/outboxposter.h"
#include "bulk/importwindow.h"
#include "connection/session.h"
#include "listings/mainwindow.h"

namespace hq::app {

MemberWindows::MemberWindows(account::LoginWindow& login, connection::ClientSession& session, ui::Prompts& prompts,
                             QObject* parent)
    : QObject(parent)
    , m_login(login)
    , m_session(session)
    , m_prompts(prompts)
{
    connect(&login, &account::LoginWindow::loggedIn, this, &MemberWindows::openMainWindow);
}

MemberWindows::~MemberWindows() = default;

listings::MainWindow* MemberWindows::mainWindow() const
{
    return m_main.get();
}

void MemberWindows::openMainWindow()
{
    listings::MainWindow* main = m_main.get();
    // A main window closed by a logout is on its way out: a new login opens a new one.
    if (!main || main->isHidden()) {
        main = m_main.open(m_session, m_prompts);
        connect(main, &listings::MainWindow::loggedOut, &m_login, &account::LoginWindow::loggedOut);
        openEditProfileFrom(*main, m_session, m_prompts);
        main->openListingWindows();
        main->load();
        if (m_main) {
            setUpImport(*m_main.get());
        }
    } else {
        main->show();
        main->raise();
        main->activateWindow();
    }
    // Its Load closes the window again when the connection is down.
    if (m_main) {
        const connection::MemberProfile& member = m_session.currentMember;
        m_main.get()->setGreeting(account::welcomeText(member), account::locationText(member));
    }
}

void MemberWindows::setUpImport(listings::MainWindow& main)
{
    auto* outbox = new bulk::MemberOutbox(m_session, m_outboxFolder, m_session.currentMember.username, &main);
    // What the outbox posted shows in My Listings once it is done.
    connect(&outbox->poster(), &bulk::OutboxPoster::postingChanged, &main, [&main](bool posting) {
        if (!posting) {
            main.refreshMyListings();
        }
    });
    const auto open = [this, &main, outbox](const QString& path) {
        auto* window = main.findChild<bulk::ImportWindow*>();
        if (!window) {
            window = new bulk::ImportWindow(m_session, m_prompts, *outbox, &main);
            window->load();
        }
        if (!path.isEmpty()) {
            window->openFile(path);
        }
    };
    connect(&main, &listings::MainWindow::importRequested, &main, [open] { open({}); });
    // Rows not yet posted bring the window back by themselves; a file named on the command line opens too.
    const bool pending = outbox->outbox().load() && outbox->outbox().hasUnposted();
    const QString path = std::exchange(m_importPath, {});
    if (pending || !path.isEmpty()) {
        open(path);
    }
    // A batch the program left mid-way (killed, the machine restarted) goes on where it was, unless a
    // new file is asked for: the window then asks which of the two to keep.
    if (pending && path.isEmpty() && outbox->outbox().isPosting()) {
        outbox->poster().start();
    }
}

void MemberWindows::openEditProfileFrom(listings::MainWindow& main, connection::ClientSession& session,
                                        ui::Prompts& prompts)
{
    connect(&main, &listings::MainWindow::editProfileRequested, &main, [&main, &session, &prompts] {
        if (main.findChild<account::EditProfileWindow*>()) {
            return;
        }
        auto* profile = new account::EditProfileWindow(session, prompts, &main);
        connect(profile, &account::EditProfileWindow::greetingChanged, &main, &listings::MainWindow::setGreeting);
        profile->load();
    });
}

} // namespace hq::app
