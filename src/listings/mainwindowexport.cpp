// Import… and Export…: many listings at once, through a CSV file.
#include "bulk/core/listingimport.h"
#include "connection/routines.h"
#include "connection/session.h"
#include "listingduplicate.h"
#include "listings/core/listingdraft.h"
#include "listings/core/mylistingsmodel.h"
#include "mainwindow.h"
#include "ui/prompts.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QSaveFile>

namespace hq::listings {

namespace {

// Shown when any listing fails to load, in which case no file is written at all.
const QString NotLoaded =
    QStringLiteral("The listings could not be loaded to export them. Please check the connection and try again.");

// Loads the listings one after the other with the edit window's load requests.
QCoro::Task<std::optional<QList<ListingRecord>>> loadAll(connection::ClientSession& session, QStringList ids,
                                                         QObject* context)
{
    QList<ListingRecord> loaded;
    const QPointer<QObject> alive(context);
    for (const QString& id : std::as_const(ids)) {
        // Each loader is parented to the context, so if the window closes, the loader goes with it
        // and is never touched here.
        auto* loading = new ListingDuplicate(session, id, context);
        std::optional<bool> ok;
        // The callbacks write into locals by reference, which stay valid because they live in the
        // suspended coroutine's frame.
        loading->start(
            [&ok, &loaded, id](const ListingDraft& draft) {
                ListingRecord listing = draft.listing;
                // The ID comes from the request, not from the loaded record.
                listing.id = id;
                loaded.append(listing);
                ok = true;
            },
            [&ok] { ok = false; });
        // Polls every 10 ms until a callback sets ok. A loader that never answers still ends at
        // its own 15000 ms bound.
        while (!ok && alive) {
            co_await connection::waitMilliseconds(10);
        }
        if (!alive) {
            co_return std::nullopt;
        }
        loading->deleteLater();
        // The first failure stops the export. For example, a failure on the third of five IDs
        // returns nullopt with two listings already read.
        if (!*ok) {
            co_return std::nullopt;
        }
    }
    co_return loaded;
}

} // namespace

void MainWindow::setUpImportExport()
{
    trackMouse(m_ui->cmdImport);
    trackMouse(m_ui->cmdExport);
    connect(m_ui->cmdImport, &QPushButton::clicked, this, &MainWindow::importRequested);
    // The task is started and not awaited, and the click returns at once.
    connect(m_ui->cmdExport, &QPushButton::clicked, this, [this] { exportListings(); });
}

QCoro::Task<> MainWindow::exportListings()
{
    if (rowCount() == 0) {
        co_return;
    }
    // The suggested file name sits in the home directory.
    const QString path =
        m_prompts.chooseSaveFile(this, QStringLiteral("Export Listings"), QStringLiteral("CSV Files (*.csv)"),
                                 QDir::home().filePath(QStringLiteral("My Listings.csv")));
    if (path.isEmpty()) {
        co_return;
    }
    QStringList ids;
    // The IDs are taken before the window goes inactive, so the export covers the rows shown at
    // the click.
    for (int row = 0; row < rowCount(); ++row) {
        ids << m_listings->listingId(row);
    }
    const QPointer<MainWindow> self(this);
    // The window waits, as it does for a refresh, until every listing is there.
    formState(MainWindowState::Inactive);
    const std::optional<QList<ListingRecord>> listings = co_await loadAll(m_session, ids, this);
    // The window may have been deleted while the listings loaded.
    if (!self) {
        co_return;
    }
    formState(MainWindowState::Active);
    if (!listings) {
        co_await m_prompts.error(this, NotLoaded);
        co_return;
    }
    QSaveFile file(path);
    const QByteArray bytes = bulk::exportListings(*listings);
    // QSaveFile replaces the chosen file only on commit, so a failed or short write leaves any
    // existing file unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        co_await m_prompts.error(
            this, QStringLiteral("The file \"%1\" could not be written.").arg(QDir::toNativeSeparators(path)));
    }
}

} // namespace hq::listings
