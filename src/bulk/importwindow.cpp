/*
 * Shows either an import file's rows or the rows kept in the member's outbox in a three-column
 * list, and hands rows to the outbox's poster. Opening a file reads it, shows each row with its
 * faults, and asks the catalogue asker to check the rows; m_checking stays set until the asker
 * reports done or failed, and Open and Post All stay disabled meanwhile. Post All copies the
 * postable file rows into the outbox, records which outbox row each shown row became, and starts
 * the poster. From then on, the poster's rowChanged and postingChanged signals refresh the list,
 * the buttons and the summary. m_shown backs the model, with one entry per model row in the same
 * order.
 */
#include "importwindow.h"

#include "bulk/core/catalogueasker.h"
#include "bulk/core/csvreader.h"
#include "bulk/core/outboxposter.h"
#include "connection/session.h"
#include "ui/prompts.h"
#include "ui_importwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>

namespace hq::bulk {

namespace {

// The status a fault-free file row shows while the catalogue check runs. It is translated in the
// window's context because this free function has no tr().
QString checking()
{
    return QCoreApplication::translate("hq::bulk::ImportWindow", "Checking...");
}

// A file in the member's home folder is shown from there, as file managers show it.
QString shownPath(const QString& path)
{
    // With a home folder of /home/m, the path /home/m/lists/a.csv shows as ~/lists/a.csv. When the
    // home folder is the root, home becomes "//", which is refused so that not every absolute path
    // gets a tilde.
    const QString home = QDir::homePath() + u'/';
    if (!home.isEmpty() && home != QStringLiteral("//") && path.startsWith(home)) {
        return QDir::toNativeSeparators(QStringLiteral("~/") + path.mid(home.size()));
    }
    return QDir::toNativeSeparators(path);
}

} // namespace

ImportWindow::ImportWindow(connection::ClientSession& session, ui::Prompts& prompts, MemberOutbox& outbox,
                           QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::Import)
    , m_ui(std::make_unique<Ui::ImportWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_outbox(&outbox)
    , m_model(new QStandardItemModel(0, ColumnCount, this))
    , m_asker(new CatalogueAsker(session, outbox.poster().addedListings(), this))
{
    m_ui->setupUi(this);
    // The window is deleted when it closes, so each coroutine that waits holds a QPointer to it
    // and checks that pointer after the wait.
    setAttribute(Qt::WA_DeleteOnClose);
    m_model->setHorizontalHeaderLabels({tr("Line"), tr("Title"), tr("Status")});
    m_ui->lvRows->setModel(m_model);
    m_ui->lvRows->setColumnWidth(Line, 50);
    m_ui->lvRows->setColumnWidth(Title, 260);
    m_ui->lvRows->header()->setStretchLastSection(true);
    m_ui->lblNotes->hide();

    connect(m_ui->cmdOpen, &QPushButton::clicked, this, [this] { browse(); });
    connect(m_ui->cmdPostAll, &QPushButton::clicked, this, &ImportWindow::postAll);
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &QWidget::close);

    OutboxPoster& poster = outbox.poster();
    connect(&poster, &OutboxPoster::rowChanged, this, &ImportWindow::refreshOutboxRow);
    connect(&poster, &OutboxPoster::postingChanged, this, [this] {
        updateButtons();
        updateSummary();
    });
    // Checking may add faults to the rows, so the whole list is rebuilt from m_file rather than
    // refreshed row by row.
    connect(m_asker, &CatalogueAsker::done, this, [this] {
        m_checking = false;
        for (ImportRow& row : m_file.rows) {
            checkWithCatalogue(row, m_asker->catalogue());
        }
        showFileRows();
    });
    // The rows are shown unchecked, with the waiting text instead of Checking..., and the buttons
    // come back.
    connect(m_asker, &CatalogueAsker::failed, this, [this](const QString& why) {
        m_checking = false;
        showFileRows();
        m_prompts.error(this, why);
    });
    ui::fixSizeAndCentre(this);
}

ImportWindow::~ImportWindow() = default;

void ImportWindow::load()
{
    bringToFront();
    // With an empty outbox, the list keeps whatever it already showed.
    if (m_outbox && !m_outbox->outbox().rows().isEmpty()) {
        showOutboxRows();
    }
    updateButtons();
    m_ui->cmdOpen->setFocus();
}

QCoro::Task<> ImportWindow::browse()
{
    // The chooser starts in the folder of the last file opened, or in the home folder the first
    // time.
    const QString folder = m_filePath.isEmpty() ? QDir::homePath() : QFileInfo(m_filePath).absolutePath();
    const QString path =
        m_prompts.chooseFile(this, tr("Open Listings"), tr("CSV Files (*.csv);;All Files (*)"), folder);
    if (!path.isEmpty()) {
        co_await openFile(path);
    }
}

QCoro::Task<> ImportWindow::openFile(QString path)
{
    const QPointer<ImportWindow> self(this);
    // openFile is public and can be called directly, so it repeats the conditions that disable the
    // Open button.
    if (!m_outbox || m_outbox->poster().isPosting() || m_checking) {
        co_return;
    }
    if (m_outbox->outbox().hasUnposted()) {
        const bool replace = co_await m_prompts.ask(
            this, tr("Listings of an earlier import are not all posted yet. Leave them out and import "
                     "this file instead?"));
        // The window may close, or posting may start, while the question waits, so both are
        // checked again. The outbox itself is replaced only at Post All; consent here only lets
        // the file be shown.
        if (!self || !replace || !m_outbox || m_outbox->poster().isPosting()) {
            co_return;
        }
    }
    QFile file(path);
    const QString name = QDir::toNativeSeparators(path);
    // The size is checked before the whole file is read into memory. A missing file reports size 0
    // and fails at open instead.
    if (file.size() > MaxCsvBytes) {
        co_await m_prompts.error(this, tr("The file \"%1\" is too large to be a list of listings.").arg(name));
        co_return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        co_await m_prompts.error(this, tr("The file \"%1\" could not be read.").arg(name));
        co_return;
    }
    ImportFile read = readImportFile(file.readAll(), QFileInfo(path).absolutePath());
    if (!read.error.isEmpty()) {
        co_await m_prompts.error(this, read.error);
        co_return;
    }
    // m_file and the labels change only after a good read, so a refused file leaves the previous
    // one shown.
    m_file = std::move(read);
    m_filePath = path;
    m_ui->lblFile->setText(shownPath(path));
    m_ui->lblFile->setToolTip(name);
    m_ui->lblNotes->setText(m_file.notes.join(u' '));
    m_ui->lblNotes->setVisible(!m_file.notes.isEmpty());
    // m_checking is set before the rows are drawn, so they show Checking... and the buttons are
    // disabled until the asker answers.
    m_checking = true;
    m_fileShown = true;
    showFileRows();
    m_asker->ask(m_file.rows);
}

void ImportWindow::showFileRows()
{
    m_shown.clear();
    for (const ImportRow& row : std::as_const(m_file.rows)) {
        Shown shown;
        shown.line = row.line;
        shown.title = row.listing.title;
        shown.fault = row.faults.join(u' ');
        m_shown.append(shown);
    }
    m_model->setRowCount(0);
    // Emptying the model first drops the old items, so refreshRow creates fresh ones for every
    // cell.
    m_model->setRowCount(int(m_shown.size()));
    for (int i = 0; i < m_shown.size(); ++i) {
        refreshRow(i);
    }
    updateButtons();
    updateSummary();
}

void ImportWindow::showOutboxRows()
{
    m_fileShown = false;
    m_shown.clear();
    const QList<OutboxRow>& rows = m_outbox->outbox().rows();
    for (int i = 0; i < rows.size(); ++i) {
        // Each shown row maps to the outbox row at the same index, and its state comes from the
        // poster, so no fault is kept for it.
        m_shown.append(Shown{rows.at(i).line, rows.at(i).listing.title, i, {}});
    }
    // The source is stored with native separators, so it is converted back before shownPath
    // compares it with the home folder.
    m_ui->lblFile->setText(shownPath(QDir::fromNativeSeparators(m_outbox->outbox().source())));
    m_ui->lblFile->setToolTip(m_outbox->outbox().source());
    m_model->setRowCount(0);
    m_model->setRowCount(int(m_shown.size()));
    for (int i = 0; i < m_shown.size(); ++i) {
        refreshRow(i);
    }
    updateSummary();
}

void ImportWindow::refreshRow(int index)
{
    const Shown& shown = m_shown.at(index);
    QString status;
    // The poster's state wins, then a file row's faults, then the checking or waiting text.
    if (shown.outboxRow >= 0 && m_outbox) {
        status = m_outbox->poster().status(shown.outboxRow);
    } else if (!shown.fault.isEmpty()) {
        status = shown.fault;
    } else {
        status = m_checking ? checking() : OutboxPoster::waitingText();
    }
    const std::array<QString, ColumnCount> texts{QString::number(shown.line), shown.title, status};
    for (int column = 0; column < ColumnCount; ++column) {
        QStandardItem* item = m_model->item(index, column);
        // Cells are null after setRowCount, so each is created on its first refresh.
        if (!item) {
            item = new QStandardItem;
            m_model->setItem(index, column, item);
        }
        // Only changed text is set, and the tooltip follows it so that long titles can be read in
        // full.
        if (item->text() != texts[size_t(column)]) {
            item->setText(texts[size_t(column)]);
            item->setToolTip(texts[size_t(column)]);
        }
    }
}

void ImportWindow::refreshOutboxRow(int outboxRow)
{
    // At most one shown row maps to a given outbox row, so the search stops at the first match.
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_shown.at(i).outboxRow == outboxRow) {
            refreshRow(i);
            break;
        }
    }
    updateSummary();
}

void ImportWindow::postAll()
{
    if (!m_outbox || m_outbox->poster().isPosting() || m_checking) {
        return;
    }
    // Posting the kept outbox rows skips this check, because the poster waits for the other copy's
    // lock on its own.
    if (m_fileShown && m_outbox->poster().isPostedElsewhere()) {
        // Its rows are kept in the same files: a new batch would overwrite them under it.
        m_prompts.error(this, tr("Another copy of Hollowquay is posting listings for this member. Please post "
                                 "these once it is done."));
        return;
    }
    if (m_fileShown) {
        QList<OutboxRow> rows;
        for (int i = 0; i < m_file.rows.size(); ++i) {
            const ImportRow& row = m_file.rows.at(i);
            if (!row.isPostable()) {
                continue;
            }
            // m_shown shares indexes with m_file.rows, but outbox indexes count only postable
            // rows. For example, if file rows 0 and 2 are postable and row 1 has faults, they map
            // to 0, -1 and 1.
            m_shown[i].outboxRow = int(rows.size());
            rows.append(OutboxRow{row.line, row.listing, row.photos, RowStep::Waiting, {}});
        }
        if (!m_outbox->outbox().replace(rows, QDir::toNativeSeparators(m_filePath))) {
            // Dropping the mappings puts the list back to showing the file rows with their own
            // status.
            for (Shown& shown : m_shown) {
                shown.outboxRow = -1;
            }
            m_prompts.error(this, tr("The listings could not be kept in the program's data folder, so "
                                     "none was posted. Please check the free space on the disk."));
            return;
        }
        // From here the list shows outbox rows, so a later Post All only restarts the rows already
        // kept.
        m_fileShown = false;
    }
    m_outbox->poster().start();
}

void ImportWindow::updateButtons()
{
    const bool posting = m_outbox && m_outbox->poster().isPosting();
    bool postable = false;
    if (m_fileShown) {
        postable = std::any_of(m_file.rows.cbegin(), m_file.rows.cend(),
                               [](const ImportRow& row) { return row.isPostable(); });
    } else if (m_outbox) {
        postable = m_outbox->outbox().hasUnposted();
    }
    m_ui->cmdPostAll->setEnabled(!posting && !m_checking && postable);
    m_ui->cmdOpen->setEnabled(!posting && !m_checking);
}

void ImportWindow::updateSummary()
{
    int posted = 0;
    int faults = 0;
    for (const Shown& shown : std::as_const(m_shown)) {
        // Posted outbox rows and faulty file rows are counted; everything else, whether waiting,
        // under way or refused, is left to post. For example, 10 rows with 3 posted and 2 faulty
        // give 5 to post.
        if (shown.outboxRow >= 0 && m_outbox && m_outbox->outbox().rows().at(shown.outboxRow).step == RowStep::Posted) {
            ++posted;
        } else if (shown.outboxRow < 0 && !shown.fault.isEmpty()) {
            ++faults;
        }
    }
    const int total = int(m_shown.size());
    m_ui->lblSummary->setText(total == 0 ? QString()
                                         : tr("%1 listings: %2 posted, %3 with faults, %4 to post.")
                                               .arg(total)
                                               .arg(posted)
                                               .arg(faults)
                                               .arg(total - posted - faults));
}

QCoro::Task<bool> ImportWindow::mayClose()
{
    // The window closes freely unless the poster is working.
    if (!m_outbox || !m_outbox->poster().isPosting()) {
        co_return true;
    }
    const QPointer<ImportWindow> self(this);
    const bool stop = co_await m_prompts.ask(
        this, tr("Listings are being posted. Stop once the listing under way is posted, and close?"));
    // If the window was destroyed during the question, there is nothing left to close.
    if (!self) {
        co_return false;
    }
    if (stop && m_outbox) {
        // The poster belongs to the MemberOutbox, not to this window, so the row under way is
        // finished after the window closes.
        m_outbox->poster().stopAfterCurrent();
    }
    co_return stop;
}

} // namespace hq::bulk
