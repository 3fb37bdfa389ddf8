/*
 * Builds one client and wires its parts: the constructor makes the prompts (its own unless one is
 * given), the session, the added listings, the login window and the member windows, then the
 * connection keeper with the callbacks it uses to ask about upgrades, open links and show
 * reconnection progress. Drafts and spelling are put into m_services by later calls, so only
 * windows opened afterwards get them. start loads the login window before starting the keeper;
 * endAtOnce stops the keeper, hides every top-level window and emits ended.
 */
#include "clientprogram.h"

#include "account/loginwindow.h"
#include "connection/connectionkeeper.h"
#include "drafts/core/draftstore.h"
#include "listings/core/addedlistings.h"
#include "memberwindows.h"
#include "spelling/core/speller.h"
#include "ui/browser.h"
#include "ui/prompts.h"
#include "ui/reconnectwindow.h"

#include <QApplication>
#include <QTimer>

namespace hq::app {

namespace {

// Null both for a null handle and for a handle that is not a WidgetWindow.
QWidget* widgetOf(connection::WindowHandle* handle)
{
    auto* window = dynamic_cast<ui::WidgetWindow*>(handle);
    return window ? window->windowWidget() : nullptr;
}

} // namespace

ClientProgram::ClientProgram(connection::Endpoints endpoints, ui::Prompts* prompts, QObject* parent)
    : QObject(parent)
    , m_ownPrompts(prompts ? nullptr : std::make_unique<ui::QtPrompts>())
    , m_prompts(prompts ? prompts : m_ownPrompts.get())
    , m_session(std::make_unique<connection::ClientSession>(std::move(endpoints)))
{
    m_session->setEndProgramHandler([this] { endAtOnce(); });
    // The added listings go into m_services before the login and member windows, which are handed
    // m_services, are made.
    m_addedListings = std::make_unique<listings::AddedListings>(*m_session);
    m_services.addedListings = m_addedListings.get();
    m_login = std::make_unique<account::LoginWindow>(*m_session, *m_prompts, m_services);
    m_memberWindows = std::make_unique<MemberWindows>(*m_login, *m_session, *m_prompts, m_services);

    connection::KeeperUi keeperUi;
    // Resolves true only for a Yes; the question is shown over the active window, or with no
    // parent when none is active.
    keeperUi.askUpgrade = [this]() -> QCoro::Task<bool> {
        const ui::Answer answer = co_await m_prompts->showMessage(
            windowInFront(),
            tr("A new version of Hollowquay BETA is now available. Upgrading is required to continue use of this "
               "service. Do you want to upgrade now?"),
            tr("Software Upgrade"), ui::Icon::Information, ui::Buttons::YesNo);
        co_return answer == ui::Answer::Yes;
    };
    keeperUi.openInBrowser = [this](const QUrl& url) { ui::openInBrowser(*m_prompts, *m_session, url); };
    keeperUi.showProgress = [this](connection::WindowHandle* front) -> connection::ReconnectProgress* {
        // The progress window from m_reconnect is shown in front of the front window's widget, or
        // of none when that handle is not a widget window.
        ui::ReconnectWindow* progress = m_reconnect.open(*m_session);
        progress->showInFrontOf(widgetOf(front));
        return progress;
    };
    m_keeper = std::make_unique<connection::ConnectionKeeper>(*m_session, std::move(keeperUi));
    connect(m_keeper.get(), &connection::ConnectionKeeper::statusChanged, m_login.get(),
            [this](connection::ConnectionKeeper::Status status) { m_login->showConnectionStatus(status); });
}

ClientProgram::~ClientProgram()
{
    // Stopped in the body, before any member, the session included, is destroyed.
    m_keeper->stop();
}

ui::ReconnectWindow* ClientProgram::reconnectWindow() const
{
    return m_reconnect.get();
}

listings::MainWindow* ClientProgram::mainWindow() const
{
    return m_memberWindows->mainWindow();
}

void ClientProgram::keepDrafts(const QString& folder)
{
    // The windows opened from now on are handed the store.
    if (!m_drafts) {
        m_drafts = std::make_unique<drafts::DraftStore>(folder);
        m_services.drafts = m_drafts.get();
    }
}

void ClientProgram::checkSpelling(const QStringList& folders, const QStringList& languages, const QString& ownWordsFile)
{
    const auto makeSpeller = [this, folders, languages, ownWordsFile] {
        // The windows opened from now on check with it.
        if (!m_speller) {
            m_speller = std::make_unique<spelling::Speller>(folders, languages, ownWordsFile);
            m_services.speller = m_speller.get();
        }
    };
    if (m_keeper->status() == connection::ConnectionKeeper::Status::Connected) {
        makeSpeller();
        return;
    }
    // A dictionary keeps a core busy for a tenth of a second and more, which the start-up would share.
    // No window that checks spelling opens before the first connection: the login controls wait for it.
    // It starts once the cycle that connected has enabled them, not in the middle of it.
    connect(m_keeper.get(), &connection::ConnectionKeeper::statusChanged, this,
            [this, makeSpeller](connection::ConnectionKeeper::Status status) {
                if (status == connection::ConnectionKeeper::Status::Connected) {
                    QTimer::singleShot(0, this, makeSpeller);
                }
            });
}

void ClientProgram::keepOutbox(const QString& folder)
{
    m_memberWindows->setOutboxFolder(folder);
}

void ClientProgram::importAfterLogin(const QString& path)
{
    m_memberWindows->importAfterLogin(path);
}

void ClientProgram::start()
{
    m_login->load();
    m_keeper->start();
}

QWidget* ClientProgram::windowInFront()
{
    connection::WindowRegistry& registry = m_session->registry();
    const std::optional<connection::WindowId> front = registry.activeWindow();
    // Null when no window is active or the active one is not a widget window.
    return front ? widgetOf(registry.window(*front)) : nullptr;
}

void ClientProgram::endAtOnce()
{
    m_keeper->stop();
    // Hidden, not closed: no window's own closing handling may run.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        window->hide();
    }
    // main connects ended to QCoreApplication::exit(0), so the event loop ends here.
    Q_EMIT ended();
}

} // namespace hq::app
