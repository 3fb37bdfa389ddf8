#include "memberwindows.h"

#include "account/core/memberprofile.h"
#include "account/editprofilewindow.h"
#include "account/loginwindow.h"
#include "bulk/core/outboxposter.h"
#include "bulk/importwindow.h"
#include "connection/session.h"
#include "listings/mainwindow.h"

#include <QPointer>

#include <memory>

namespace hq::app {

MemberWindows::MemberWindows(account::LoginWindow& login, connection::ClientSession& session, ui::Prompts& prompts,
                             const connection::ProgramServices& services, QObject* parent)
    : QObject(parent)
    , m_login(login)
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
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
        main = m_main.open(m_session, m_prompts, m_services);
        connect(main, &listings::MainWindow::loggedOut, &m_login, &account::LoginWindow::loggedOut);
        openEditProfileFrom(*main, m_session, m_prompts, m_services);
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
        const connection::MemberProfile& member = m_session.currentMember();
        m_main.get()->setGreeting(account::welcomeText(member), account::locationText(member));
    }
}

void MemberWindows::setUpImport(listings::MainWindow& main)
{
    auto* outbox = new bulk::MemberOutbox(m_session, *m_services.addedListings, m_outboxFolder,
                                          m_session.currentMember().username, &main);
    // What the outbox posted shows in My Listings once it is done.
    connect(&outbox->poster(), &bulk::OutboxPoster::postingChanged, &main, [&main](bool posting) {
        if (!posting) {
            main.refreshMyListings();
        }
    });
    // One import window at a time.
    auto shown = std::make_shared<QPointer<bulk::ImportWindow>>();
    const auto open = [this, &main, outbox, shown](const QString& path) {
        if (!*shown) {
            *shown = new bulk::ImportWindow(m_session, m_prompts, *outbox, &main);
            (*shown)->load();
        }
        if (!path.isEmpty()) {
            (*shown)->openFile(path);
        }
    };
    connect(&main, &listings::MainWindow::importRequested, &main, [open] { open({}); });
    // Rows not yet posted bring the window back by themselves; a file named on the command line opens too.
    const bool pending = outbox->outbox().load() && outbox->outbox().hasUnposted();
    const QString path = std::exchange(m_importPath, {});
    if (pending || !path.isEmpty()) {
        open(path);
    }
}

void MemberWindows::openEditProfileFrom(listings::MainWindow& main, connection::ClientSession& session,
                                        ui::Prompts& prompts, const connection::ProgramServices& services)
{
    auto open = std::make_shared<QPointer<account::EditProfileWindow>>();
    connect(&main, &listings::MainWindow::editProfileRequested, &main, [&main, &session, &prompts, &services, open] {
        if (*open) {
            return;
        }
        auto* profile = new account::EditProfileWindow(session, prompts, services, &main);
        *open = profile;
        connect(profile, &account::EditProfileWindow::greetingChanged, &main, &listings::MainWindow::setGreeting);
        profile->load();
    });
}

} // namespace hq::app
