/*
 * Shows the member's listings in a tree view backed by MyListingsModel, and routes every button to
 * its action. A refresh runs as a message exchange. refreshMyListings sends RefreshList and greys
 * the window. ListRefresh sets the IDs and asks for each row's details. PutListItem fills a row,
 * and ListRefreshDone reactivates the window and selects the last clicked ID again. The two
 * title-bar picture buttons light up from two targets: the hover target follows mouse moves
 * through eventFilter and mouseMoveEvent, and the focus target follows focus changes, and
 * showPictures combines the two.
 */
#include "mainwindow.h"

#include "connection/session.h"
#include "editlistingwindow.h"
#include "listings/core/mylistingsmodel.h"
#include "newlistingwindow.h"
#include "ui/browser.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/prompts.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace hq::listings {

namespace {

// Shown before every View or Print, and the browser opens only after the member dismisses it.
const QString PleaseNote = QStringLiteral(
    "PLEASE NOTE: If you have just added or edited a listing it may take a few minutes for the changes to be made "
    "to the website. You can also try refreshing the browser if the changes are not shown.");

// The grey background alone marks a waiting input: its text stays readable on it, and the list's
// rows are not striped with the normal alternate colour.
void keepReadable(QWidget* input, const QColor& background)
{
    // The application palette supplies the normal colours, so the disabled text uses the active
    // text colour and stays readable on the grey.
    const QPalette normal = QApplication::palette(input);
    QPalette palette = input->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, normal.color(QPalette::Active, QPalette::Text));
    // The Active look, which uses the window colour, puts back the normal alternate colour in each
    // group. The waiting look uses the grey as the alternate colour too, so the rows are not
    // striped.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::AlternateBase,
                         background == ui::windowColour() ? normal.color(group, QPalette::AlternateBase) : background);
    }
    input->setPalette(palette);
}

// Takes the font by value and returns the comic face at 12 points.
QFont welcomeFont(QFont font)
{
    font = ui::comicFont(font);
    font.setPointSize(12);
    return font;
}

} // namespace

// The window has no maximize hint, and the constructor ends by fixing the size.
MainWindow::MainWindow(connection::ClientSession& session, ui::Prompts& prompts,
                       const connection::ProgramServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::Main)
    , m_ui(std::make_unique<Ui::MainWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
    , m_listings(new MyListingsModel(this))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("frmMain"));
    // Closing destroys the window, which is why the coroutines below check a QPointer after each
    // await.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->Picture1->hide();
    m_ui->Picture2->hide();

    m_ui->picTitleBar->setBackgroundRole(QPalette::Base);
    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/listings/logo.svg")).pixmap(QSize(56, 56)));
    m_ui->lblWelcome->setFont(welcomeFont(m_ui->lblWelcome->font()));
    m_ui->TabStrip->addTab(QStringLiteral("My Listings"));
    m_ui->TabStrip->setDrawBase(false);
    m_ui->TabStrip->setExpanding(false);

    m_ui->lvMyListings->setModel(m_listings);
    QHeaderView* header = m_ui->lvMyListings->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    // There is one width fewer than the column count, because the last column stretches. For
    // example, five columns give four set widths.
    const std::array<int, MyListingsModel::ColumnCount - 1> widths{90, 250, 140, 110};
    for (int column = 0; column < int(widths.size()); ++column) {
        m_ui->lvMyListings->setColumnWidth(column, widths[column]);
    }

    ui::restrictToFieldText(m_ui->txtSearch, m_prompts);
    setUpPictureButtons();

    connect(m_ui->cmdSearch, &QPushButton::clicked, this, &MainWindow::refreshMyListings);
    ui::onEnter(m_ui->txtSearch, [this] { refreshMyListings(); });
    connect(m_ui->cmdAdd, &QPushButton::clicked, this, &MainWindow::add);
    connect(m_ui->cmdEdit, &QPushButton::clicked, this, &MainWindow::edit);
    connect(m_ui->cmdView, &QPushButton::clicked, this, [this] { viewOrPrint(false); });
    connect(m_ui->cmdPrint, &QPushButton::clicked, this, [this] { viewOrPrint(true); });
    connect(m_ui->cmdDelete, &QPushButton::clicked, this, &MainWindow::deleteListing);
    // A list asked for on a connection that was then lost never comes: it is asked for again.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        if (m_waitingForList) {
            refreshMyListings();
        }
    });
    setUpDuplicate();
    setUpImportExport();
    connect(m_ui->lvMyListings->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::onListClick);
    // Both the selection change and the click update m_selectedListingId, so keyboard moves and
    // mouse clicks are both recorded.
    connect(m_ui->lvMyListings, &QTreeView::clicked, this, &MainWindow::onListClick);
    connect(m_ui->lvMyListings, &QTreeView::doubleClicked, this, [this] {
        if (rowCount() > 0) {
            edit();
        }
    });

    // Mouse moves over these widgets reach eventFilter, or mouseMoveEvent for the window itself,
    // which clears the hover highlight once the pointer leaves a picture button.
    const std::array<QWidget*, 10> tracked{this,
                                           m_ui->picTitleBar,
                                           m_ui->lblWelcome,
                                           m_ui->lblLocation,
                                           m_ui->TabStrip,
                                           m_ui->lvMyListings->viewport(),
                                           m_ui->lvMyListings->header()->viewport(),
                                           m_ui->cmdAdd,
                                           m_ui->cmdEdit,
                                           m_ui->cmdDelete};
    for (QWidget* widget : tracked) {
        trackMouse(widget);
    }
    // View gets only the filter, so a key press on it also clears the hover highlight.
    m_ui->cmdView->installEventFilter(this);

    // m_shownLooks starts at {-1, -1}, so this first call always sets both icons.
    showPictures();

    // The fixed size is taken after setupUi has laid the window out.
    setFixedSize(size());
    ui::centreOnScreen(this);
    registerHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::registerHandlers()
{
    auto& dispatcher = m_session.dispatcher();
    // Every handler is registered with the window as owner.
    dispatcher.on<protocol::ListRefresh>(this,
                                         [this](const protocol::ListRefresh& message) { onListRefresh(message); });
    dispatcher.on<protocol::PutListItem>(this,
                                         [this](const protocol::PutListItem& message) { onPutListItem(message); });
    dispatcher.on<protocol::ListRefreshDone>(
        this, [this](const protocol::ListRefreshDone& message) { onListRefreshDone(message); });
    // Any removal rebuilds the list from the service.
    dispatcher.on<protocol::ListingRemoved>(this, [this](const protocol::ListingRemoved&) { refreshMyListings(); });
}

void MainWindow::setUpPictureButtons()
{
    m_editProfileLooks = {QIcon(QStringLiteral(":/listings/edit-profile.svg")),
                          QIcon(QStringLiteral(":/listings/edit-profile-highlight.svg"))};
    m_logoutLooks = {QIcon(QStringLiteral(":/listings/logout.svg")),
                     QIcon(QStringLiteral(":/listings/logout-highlight.svg"))};
    // The pictures carry the highlight; the style's own hover panel would only blur it.
    const QString flat = QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }");
    for (QToolButton* button : {m_ui->picEditProfile, m_ui->picLogout}) {
        button->setStyleSheet(flat);
        // The filter receives the hover and focus events, and mouse tracking sends moves even with
        // no button pressed.
        button->installEventFilter(this);
        button->setMouseTracking(true);
    }
    connect(m_ui->picEditProfile, &QToolButton::clicked, this, &MainWindow::editProfileRequested);
    // Logout simply closes the window. mayClose asks for confirmation, and closing sends Logout.
    connect(m_ui->picLogout, &QToolButton::clicked, this, &QWidget::close);
    ui::onEnter(m_ui->picEditProfile, [this] { Q_EMIT editProfileRequested(); });
    ui::onEnter(m_ui->picLogout, [this] { close(); });
}

void MainWindow::trackMouse(QWidget* widget)
{
    widget->setMouseTracking(true);
    // The window is not filtered onto itself, because its own moves arrive through mouseMoveEvent.
    if (widget != this) {
        widget->installEventFilter(this);
    }
}

void MainWindow::load()
{
    bringToFront();
    m_ui->fraSearch->setFrameShape(QFrame::NoFrame);

    if (!m_session.isConnected()) {
        // Without a connection the window closes straight away instead of waiting for a list that
        // cannot come.
        close();
        return;
    }
    refreshMyListings();
    // The Ping goes out only if the connection is still up after the refresh.
    if (m_session.isConnected()) {
        m_session.send(protocol::Ping{});
    }
}

QString MainWindow::searchText() const
{
    return m_ui->txtSearch->text();
}

void MainWindow::openListingWindows()
{
    // Call this once only: each call adds another connection, so a second call would open two
    // windows per request.
    connect(this, &MainWindow::addRequested, this, [this] {
        auto* wizard = new NewListingWindow(m_session, m_prompts, m_services, this);
        wizard->load();
    });
    connect(this, &MainWindow::editRequested, this, [this](const QString& listingId) {
        auto* editor = new EditListingWindow(m_session, m_prompts, m_services, this, listingId);
        editor->load();
    });
    connect(this, &MainWindow::duplicateRequested, this, &MainWindow::openDuplicate);
}

void MainWindow::setGreeting(const QString& welcome, const QString& location)
{
    m_ui->lblWelcome->setText(welcome);
    m_ui->lblLocation->setText(location);
}

void MainWindow::formState(MainWindowState state)
{
    const bool enabled = state == MainWindowState::Active;
    // Every Inactive state sets this flag, including the duplicate and export loads, so a resumed
    // session then asks for the list again.
    m_waitingForList = !enabled;
    const std::array<QWidget*, 11> controls{m_ui->txtSearch, m_ui->cmdSearch, m_ui->lvMyListings, m_ui->cmdAdd,
                                            m_ui->cmdImport, m_ui->cmdEdit,   m_ui->cmdDuplicate, m_ui->cmdView,
                                            m_ui->cmdPrint,  m_ui->cmdDelete, m_ui->cmdExport};
    const QWidget* focused = focusWidget();
    // Focus moves to the window only if nothing has focus or the focused widget is one of the
    // controls about to be disabled.
    if (!enabled && (!focused || std::find(controls.begin(), controls.end(), focused) != controls.end())) {
        // While it waits the window holds the focus itself: passed on to a picture button, it would light up.
        setFocus();
    }
    for (QWidget* control : controls) {
        control->setEnabled(enabled);
    }
    const QColor background = enabled ? ui::windowColour() : ui::greyTextColour();
    for (QWidget* input : {static_cast<QWidget*>(m_ui->txtSearch), static_cast<QWidget*>(m_ui->lvMyListings)}) {
        ui::setBackground(input, background);
        keepReadable(input, background);
    }
}

void MainWindow::refreshMyListings()
{
    if (!m_session.isConnected()) {
        return;
    }
    // If the request is not sent, the window stays active and nothing waits.
    if (!ui::sendTyped(m_session, m_prompts, this,
                       protocol::RefreshList{m_session.currentMember().username, m_ui->txtSearch->text()})) {
        return;
    }
    formState(MainWindowState::Inactive);
}

void MainWindow::onListRefresh(const protocol::ListRefresh& message)
{
    // Only the IDs that arrived make rows, whatever count the message claims.
    const int rows = int(std::clamp<qsizetype>(message.count, 0, message.listingIds.size()));

    m_listings->setListingIds(message.listingIds.mid(0, rows));
    if (rows > 0) {
        if (m_session.isConnected()) {
            // Rows are numbered from 1 in the requests, so the first ID goes with k = 1.
            for (int k = 1; k <= rows; ++k) {
                m_session.send(protocol::GetListItem{message.listingIds.at(k - 1), k});
            }
        }
    } else {
        setRowButtonsEnabled(false);
    }
    // This is sent for every ListRefresh, including an empty one, and the window stays Inactive
    // until ListRefreshDone arrives.
    m_session.send(protocol::GetListDone{m_session.currentMember().username, m_ui->txtSearch->text()});
}

void MainWindow::onPutListItem(const protocol::PutListItem& message)
{
    m_listings->putDetails(message.row, {message.title, message.category, message.price, message.postedOn});
}

void MainWindow::onListRefreshDone(const protocol::ListRefreshDone& message)
{
    const int count = message.count;
    formState(MainWindowState::Active);
    // If rowOf finds the saved ID, for example at row 3, that row is selected. If the ID is gone,
    // rowOf is negative and max picks row 0.
    if (count > 0 && rowCount() > 0) {
        // A listing that is gone leaves the first row selected, so the row buttons always have one.
        selectRow(std::max(m_listings->rowOf(m_selectedListingId, count), 0));
    }
    // isEnabledTo checks the enabled state up to this window only, so the search box takes focus
    // only when its chain within the window is enabled.
    if (m_ui->txtSearch->isEnabledTo(this)) {
        m_ui->txtSearch->setFocus();
    }
    // With no listings, only the actions that need no row stay enabled.
    if (count < 1) {
        emptyList();
        m_ui->cmdAdd->setEnabled(true);
        m_ui->cmdImport->setEnabled(true);
        setRowButtonsEnabled(false);
    }
}

int MainWindow::rowCount() const
{
    return m_listings->rowCount();
}

int MainWindow::visiblySelectedRow() const
{
    const QModelIndexList selected = m_ui->lvMyListings->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

int MainWindow::selectedRow() const
{
    const int selected = visiblySelectedRow();
    const QModelIndex current = m_ui->lvMyListings->currentIndex();
    // For example, no visible selection but a current index at row 2 gives 2. With neither, the
    // result is -1.
    return selected >= 0 ? selected : current.isValid() ? current.row() : -1;
}

void MainWindow::selectRow(int row)
{
    // Any column would do, because ClearAndSelect with Rows selects the whole row and makes it
    // current.
    const QModelIndex index = m_listings->index(row, MyListingsModel::ListingId);
    m_ui->lvMyListings->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
    m_ui->lvMyListings->scrollTo(index);
    onListClick();
}

void MainWindow::onListClick()
{
    // An empty list leaves the saved ID alone, so a refresh can find it again.
    if (rowCount() == 0) {
        return;
    }
    if (const int row = selectedRow(); row >= 0) {
        m_selectedListingId = m_listings->listingId(row);
    }
}

void MainWindow::setRowButtonsEnabled(bool enabled)
{
    for (QPushButton* button :
         {m_ui->cmdEdit, m_ui->cmdDuplicate, m_ui->cmdView, m_ui->cmdDelete, m_ui->cmdPrint, m_ui->cmdExport}) {
        button->setEnabled(enabled);
    }
}

void MainWindow::emptyList()
{
    // The selection goes with the rows without raising the Click handling (a reset is silent): the
    // last clicked ID must survive a refresh to be selected again.
    m_listings->clear();
}

void MainWindow::add()
{
    Q_EMIT addRequested();
}

void MainWindow::edit()
{
    // Only a row the member can see selected is edited.
    if (const int row = visiblySelectedRow(); row >= 0) {
        Q_EMIT editRequested(m_listings->listingId(row));
    }
}

QCoro::Task<> MainWindow::viewOrPrint(bool printable)
{
    // The window may be closed and deleted while the notice is open.
    const QPointer<MainWindow> self(this);
    co_await m_prompts.notify(this, QStringLiteral("Message"), PleaseNote);
    // The list may have emptied during the prompt, for example when a refresh arrived.
    if (!self || rowCount() == 0) {
        co_return;
    }
    if (const int row = selectedRow(); row >= 0) {
        ui::openInBrowser(m_prompts, m_session, m_session.listingUrl(m_listings->listingId(row), printable));
    }
}

QCoro::Task<> MainWindow::deleteListing()
{
    const int row = selectedRow();
    if (row < 0) {
        co_return;
    }
    // The ID is fixed before asking, so the confirmation and the delete concern the same listing
    // even if the list changes meanwhile.
    const QString id = m_listings->listingId(row);
    const QPointer<MainWindow> self(this);
    const bool confirmed =
        co_await m_prompts.ask(this, QStringLiteral("Are you sure you want to delete the listing ") + id + u'?');
    if (!self || !confirmed) {
        co_return;
    }
    m_session.send(protocol::DeleteListing{id});
    // The list stays empty and the row buttons stay off until a refresh refills the list, for
    // example when ListingRemoved arrives.
    emptyList();
    setRowButtonsEnabled(false);
}

QCoro::Task<bool> MainWindow::mayClose()
{
    co_return co_await m_prompts.ask(this, QStringLiteral("Are you sure you want to logout?"));
}

void MainWindow::closing()
{
    // Logout must go out while the member's username is still set, because the next line clears
    // it.
    m_session.send(protocol::Logout{m_session.currentMember().username});
    m_session.setCurrentMember({});
    Q_EMIT loggedOut();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Keyboard use ends any mouse highlight.
    setHoverTarget(PictureButton::None);
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Widgets other than the two picture buttons map to None, so moves over them clear the hover.
    const PictureButton button = watched == m_ui->picEditProfile ? PictureButton::EditProfile
                                 : watched == m_ui->picLogout    ? PictureButton::Logout
                                                                 : PictureButton::None;
    switch (event->type()) {
    case QEvent::MouseMove:
        setHoverTarget(button);
        // The title bar under the button must not take the move for its own.
        if (button != PictureButton::None && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            return true;
        }
        break;
    case QEvent::FocusIn:
        if (button != PictureButton::None) {
            setFocusTarget(button);
        }
        break;
    case QEvent::FocusOut:
        if (button != PictureButton::None) {
            setFocusTarget(PictureButton::None);
        }
        break;
    case QEvent::KeyPress:
        // Only View is filtered for key presses, because the window's own keyPressEvent covers the
        // rest.
        if (watched == m_ui->cmdView) {
            setHoverTarget(PictureButton::None);
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    // A move over the window's bare background clears the hover.
    setHoverTarget(PictureButton::None);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::setHoverTarget(PictureButton target)
{
    m_hoverTarget = target;
    showPictures();
}

void MainWindow::setFocusTarget(PictureButton target)
{
    m_focusTarget = target;
    showPictures();
}

void MainWindow::showPictures()
{
    // Index 0 the normal look, 1 the highlighted one.
    const std::array<int, 2> looks{
        m_hoverTarget == PictureButton::EditProfile || m_focusTarget == PictureButton::EditProfile ? 1 : 0,
        m_hoverTarget == PictureButton::Logout || m_focusTarget == PictureButton::Logout ? 1 : 0};
    // Every mouse move lands here: the same picture again would repaint for nothing.
    if (looks[0] != m_shownLooks[0]) {
        m_ui->picEditProfile->setIcon(m_editProfileLooks[size_t(looks[0])]);
    }
    if (looks[1] != m_shownLooks[1]) {
        m_ui->picLogout->setIcon(m_logoutLooks[size_t(looks[1])]);
    }
    // Remembering the shown looks lets the next call skip icons that have not changed.
    m_shownLooks = looks;
}

} // namespace hq::listings
