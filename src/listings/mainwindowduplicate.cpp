// Duplicate: a new listing started from one of the member's listings.
#include "connection/session.h"
#include "listingduplicate.h"
#include "listings/core/listingdraft.h"
#include "listings/core/mylistingsmodel.h"
#include "mainwindow.h"
#include "newlistingwindow.h"
#include "ui/prompts.h"
#include "ui_mainwindow.h"

namespace hq::listings {

namespace {

// Shown when the listing to duplicate fails to load or times out.
const QString NotLoaded =
    QStringLiteral("The listing could not be loaded to duplicate it. Please check the connection and try again.");

} // namespace

void MainWindow::setUpDuplicate()
{
    trackMouse(m_ui->cmdDuplicate);
    connect(m_ui->cmdDuplicate, &QPushButton::clicked, this, [this] {
        // A click is refused while any ListingDuplicate is parented to the window, and that
        // includes the loaders of a running export.
        if (const int row = visiblySelectedRow(); row >= 0 && !findChild<ListingDuplicate*>()) {
            Q_EMIT duplicateRequested(m_listings->listingId(row));
        }
    });
}

void MainWindow::openDuplicate(const QString& listingId)
{
    // The loader is parented to the window, so closing the window also removes a load that is
    // still running.
    auto* loading = new ListingDuplicate(m_session, listingId, this);
    // The window waits, as it does for a refresh, until the listing is there.
    formState(MainWindowState::Inactive);
    loading->start(
        [this, loading](const ListingDraft& draft) {
            // deleteLater is used instead of delete, because this runs inside the loader's own
            // finish.
            loading->deleteLater();
            formState(MainWindowState::Active);
            auto* wizard = new NewListingWindow(m_session, m_prompts, m_services, this);
            // The prefill must be set before load, which opens the wizard with this draft instead
            // of offering a kept one.
            wizard->prefill(draft);
            wizard->load();
        },
        [this, loading] {
            loading->deleteLater();
            formState(MainWindowState::Active);
            m_prompts.error(this, NotLoaded);
        });
}

} // namespace hq::listings
