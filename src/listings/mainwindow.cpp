#include "mainwindow.h"

#include "account/editprofilewindow.h"
#include "connection/session.h"
#include "editlistingwindow.h"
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
#include <QTimer>

#include <algorithm>

namespace hq::listings {

namespace {

const QString MainName = QStringLiteral("Main");
const QString ClientName = QStringLiteral("Client");
const QString Active = QStringLiteral("Active");
const QString Inactive = QStringLiteral("Inactive");

const QString HoverNone = QStringLiteral("None");
const QString HoverEditProfile = QStringLiteral("Edit Profile");
const QString HoverLogout = QStringLiteral("Logout");
const QString FocusEditProfile = QStringLiteral("EditProfile");
const QString FocusLogout = QStringLiteral("Logout");

const QString PleaseNote = QStringLiteral(
    "PLEASE NOTE: If you have just added or edited a listing it may take a few minutes for the changes to be made "
    "to the website. You can also try refreshing the browser if the changes are not shown.");

constexpr int RefreshIntervalMs = 100;
constexpr int ColumnCount = 5;

// The grey background alone marks a waiting input: its text stays readable on it, and the list's
// rows are not striped with the normal alternate colour.
void keepReadable(QWidget* input, const QColor& background)
{
    const QPalette normal = QApplication::palette(input);
    QPalette palette = input->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, normal.color(QPalette::Active, QPalette::Text));
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::AlternateBase,
                         background == ui::windowColour() ? normal.color(group, QPalette::AlternateBase) : background);
    }
    input->setPalette(palette);
}

QFont welcomeFont(QFont font)
{
    font = ui::comicFont(font);
    font.setPointSize(12);
    return font;
}

} // namespace

MainWindow::MainWindow(connection::ClientSession& session, ui::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , WidgetWindow(this)
    , m_ui(std::make_unique<Ui::MainWindow>())
    , m_session(session)
    , m_sessionAlive(&session)
    , m_prompts(prompts)
    , m_refreshTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->Picture1->hide();
    m_ui->Picture2->hide();

    m_ui->picTitleBar->setBackgroundRole(QPalette::Base);
    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/listings/logo.svg")).pixmap(QSize(56, 56)));
    m_ui->lblWelcome->setFont(welcomeFont(m_ui->lblWelcome->font()));
    m_ui->TabStrip->addTab(QStringLiteral("My Listings"));
    m_ui->TabStrip->setDrawBase(false);
    m_ui->TabStrip->setExpanding(false);

    QHeaderView* header = m_ui->lvMyListings->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    const std::array<int, ColumnCount - 1> widths{90, 250, 140, 110};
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
    connect(m_ui->lvMyListings, &QTreeWidget::itemSelectionChanged, this, &MainWindow::onListClick);
    connect(m_ui->lvMyListings, &QTreeWidget::itemClicked, this, &MainWindow::onListClick);
    connect(m_ui->lvMyListings, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (rowCount() > 0) {
            edit();
        }
    });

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
    m_ui->cmdView->installEventFilter(this);

    m_refreshTimer->setObjectName(QStringLiteral("tmrRefresh"));
    m_refreshTimer->setInterval(RefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &MainWindow::refreshPictures);
    m_refreshTimer->start();
    refreshPictures();

    setFixedSize(size());
    ui::centreOnScreen(this);
    registerHandlers();
}

MainWindow::~MainWindow()
{
    if (m_sessionAlive) {
        ui::forgetWindow(m_session, MainName, this, this, m_registered);
    }
}

void MainWindow::registerHandlers()
{
    auto& dispatcher = m_session.dispatcher();
    dispatcher.on(protocol::ListRefresh::code(), this, protocol::decodeListRefresh,
                  [this](const protocol::ListRefresh& message) { onListRefresh(message); });
    dispatcher.on(protocol::PutListItem::code(), this, protocol::decodePutListItem,
                  [this](const protocol::PutListItem& message) { onPutListItem(message); });
    dispatcher.on(protocol::ListRefreshDone::code(), this, protocol::decodeListRefreshDone,
                  [this](const protocol::ListRefreshDone& message) { onListRefreshDone(message); });
    dispatcher.on(protocol::ListingRemoved::code(), this,
                  [this](const connection::WireMessage&) { refreshMyListings(); });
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
        button->installEventFilter(this);
        button->setMouseTracking(true);
    }
    connect(this, &MainWindow::editProfileRequested, this, &MainWindow::editProfile);
    connect(m_ui->picEditProfile, &QToolButton::clicked, this, &MainWindow::editProfileRequested);
    connect(m_ui->picLogout, &QToolButton::clicked, this, &QWidget::close);
    ui::onEnter(m_ui->picEditProfile, [this] { Q_EMIT editProfileRequested(); });
    ui::onEnter(m_ui->picLogout, [this] { close(); });
}

void MainWindow::trackMouse(QWidget* widget)
{
    widget->setMouseTracking(true);
    if (widget != this) {
        widget->installEventFilter(this);
    }
}

void MainWindow::load()
{
    ui::bringToFront(m_session, MainName, this, this);
    m_registered = true;
    m_ui->fraSearch->setFrameShape(QFrame::NoFrame);

    if (!m_session.isConnected()) {
        close();
        return;
    }
    refreshMyListings();
    if (m_session.isConnected()) {
        m_session.send(protocol::Ping{});
    }
}

QString MainWindow::searchText() const
{
    return m_ui->txtSearch->text();
}

QWidget* MainWindow::searchInput() const
{
    return m_ui->txtSearch;
}

void MainWindow::openListingWindows()
{
    connect(this, &MainWindow::addRequested, this, [this] {
        auto* wizard = new NewListingWindow(m_session, m_prompts, this);
        wizard->load();
    });
    connect(this, &MainWindow::editRequested, this, [this](const QString& listingId) {
        auto* editor = new EditListingWindow(m_session, m_prompts, this, listingId);
        editor->load();
    });
    connect(this, &MainWindow::duplicateRequested, this, &MainWindow::openDuplicate);
}

void MainWindow::setGreeting(const QString& welcome, const QString& location)
{
    m_ui->lblWelcome->setText(welcome);
    m_ui->lblLocation->setText(location);
}

void MainWindow::formState(const QString& state)
{
    if (state != Active && state != Inactive) {
        return;
    }
    const bool enabled = state == Active;
    m_waitingForList = !enabled;
    const std::array<QWidget*, 9> controls{m_ui->txtSearch, m_ui->cmdSearch, m_ui->lvMyListings,
                                           m_ui->cmdAdd,    m_ui->cmdEdit,   m_ui->cmdDuplicate,
                                           m_ui->cmdView,   m_ui->cmdPrint,  m_ui->cmdDelete};
    const QWidget* focused = focusWidget();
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
    if (!ui::sendFromInput(
            m_session, m_prompts, m_ui->txtSearch,
            protocol::encode(protocol::RefreshList{m_session.currentMember.username, m_ui->txtSearch->text()}))) {
        return;
    }
    formState(Inactive);
}

void MainWindow::onListRefresh(const protocol::ListRefresh& message)
{
    // Only the IDs that arrived make rows, whatever count the message claims.
    const int rows = int(std::clamp<qsizetype>(message.count, 0, message.listingIds.size()));

    QTreeWidget* list = m_ui->lvMyListings;
    emptyList();
    if (rows > 0) {
        QList<QTreeWidgetItem*> items;
        items.reserve(rows);
        for (int k = 1; k <= rows; ++k) {
            auto* item = new QTreeWidgetItem();
            item->setText(0, message.listingIds.at(k - 1));
            items.append(item);
        }
        list->addTopLevelItems(items);
        if (m_session.isConnected()) {
            for (int k = 1; k <= rows; ++k) {
                m_session.send(protocol::GetListItem{message.listingIds.at(k - 1), k});
            }
        }
    } else {
        setRowButtonsEnabled(false);
    }
    m_session.send(protocol::GetListDone{m_session.currentMember.username, m_ui->txtSearch->text()});
}

void MainWindow::onPutListItem(const protocol::PutListItem& message)
{
    const int row = message.row;
    if (row < 1 || row > rowCount()) {
        return;
    }
    QTreeWidgetItem* item = m_ui->lvMyListings->topLevelItem(row - 1);
    const QString columns[] = {message.title, message.category, message.price, message.postedOn};
    for (int column = 1; column < ColumnCount; ++column) {
        item->setText(column, columns[column - 1]);
    }
}

void MainWindow::onListRefreshDone(const protocol::ListRefreshDone& message)
{
    const int count = message.count;
    formState(Active);
    if (count > 0 && rowCount() > 0) {
        QTreeWidget* list = m_ui->lvMyListings;
        const int last = std::min(count, rowCount());
        QTreeWidgetItem* chosen = nullptr;
        for (int row = 0; row < last && !chosen; ++row) {
            if (list->topLevelItem(row)->text(0) == m_selectedListingId) {
                chosen = list->topLevelItem(row);
            }
        }
        // A listing that is gone leaves the first row selected, so the row buttons always have one.
        selectRow(chosen ? chosen : list->topLevelItem(0));
    }
    if (m_ui->txtSearch->isEnabledTo(this)) {
        m_ui->txtSearch->setFocus();
    }
    if (count < 1) {
        emptyList();
        m_ui->cmdAdd->setEnabled(true);
        setRowButtonsEnabled(false);
    }
}

int MainWindow::rowCount() const
{
    return m_ui->lvMyListings->topLevelItemCount();
}

QTreeWidgetItem* MainWindow::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_ui->lvMyListings->selectedItems();
    return selected.isEmpty() ? m_ui->lvMyListings->currentItem() : selected.first();
}

void MainWindow::selectRow(QTreeWidgetItem* row)
{
    QTreeWidget* list = m_ui->lvMyListings;
    {
        const QSignalBlocker blocker(list);
        list->setCurrentItem(row);
        row->setSelected(true);
    }
    list->scrollToItem(row);
    onListClick();
}

void MainWindow::onListClick()
{
    if (rowCount() == 0) {
        return;
    }
    if (const QTreeWidgetItem* row = selectedRow()) {
        m_selectedListingId = row->text(0);
    }
}

void MainWindow::setRowButtonsEnabled(bool enabled)
{
    for (QPushButton* button : {m_ui->cmdEdit, m_ui->cmdDuplicate, m_ui->cmdView, m_ui->cmdDelete, m_ui->cmdPrint}) {
        button->setEnabled(enabled);
    }
}

void MainWindow::emptyList()
{
    // The selection goes with the rows without raising the Click handling: the last clicked ID
    // must survive a refresh to be selected again.
    const QSignalBlocker blocker(m_ui->lvMyListings);
    m_ui->lvMyListings->clear();
}

void MainWindow::add()
{
    Q_EMIT addRequested();
}

void MainWindow::edit()
{
    // Only a row the member can see selected is edited.
    const QList<QTreeWidgetItem*> selected = m_ui->lvMyListings->selectedItems();
    if (!selected.isEmpty()) {
        Q_EMIT editRequested(selected.first()->text(0));
    }
}

void MainWindow::editProfile()
{
    if (m_editProfile) {
        return;
    }
    m_editProfile = new account::EditProfileWindow(m_session, m_prompts, this);
    connect(m_editProfile, &account::EditProfileWindow::greetingChanged, this, &MainWindow::setGreeting);
    m_editProfile->load();
}

void MainWindow::viewOrPrint(bool printable)
{
    m_prompts.notify(this, QStringLiteral("Message"), PleaseNote);
    if (rowCount() == 0) {
        return;
    }
    if (const QTreeWidgetItem* row = selectedRow()) {
        ui::openInBrowser(m_prompts, m_session, m_session.listingUrl(row->text(0), printable));
    }
}

void MainWindow::deleteListing()
{
    const QTreeWidgetItem* row = selectedRow();
    if (!row) {
        return;
    }
    const QString id = row->text(0);
    if (!m_prompts.ask(this, QStringLiteral("Are you sure you want to delete the listing ") + id + u'?')) {
        return;
    }
    m_session.send(protocol::DeleteListing{id});
    emptyList();
    setRowButtonsEnabled(false);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // When the program ends at once, no window's closing handling runs.
    if (!m_sessionAlive || m_session.hasEnded()) {
        event->accept();
        return;
    }
    if (!m_prompts.ask(this, QStringLiteral("Are you sure you want to logout?"))) {
        event->ignore();
        return;
    }
    m_session.send(protocol::Logout{m_session.currentMember.username});
    m_session.currentMember.clear();
    Q_EMIT loggedOut();
    m_session.registry().setActiveWindowName(ClientName);
    m_session.registry().showWindowByName(ClientName);
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    m_hoverTarget = HoverNone;
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool isEditProfile = watched == m_ui->picEditProfile;
    const bool isLogout = watched == m_ui->picLogout;
    switch (event->type()) {
    case QEvent::MouseMove:
        if (isEditProfile || isLogout) {
            m_hoverTarget = isEditProfile ? HoverEditProfile : HoverLogout;
            // The title bar under the button must not take the move for its own.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                return true;
            }
        } else {
            m_hoverTarget = HoverNone;
        }
        break;
    case QEvent::FocusIn:
        if (isEditProfile || isLogout) {
            m_focusTarget = isEditProfile ? FocusEditProfile : FocusLogout;
        }
        break;
    case QEvent::FocusOut:
        if (isEditProfile || isLogout) {
            m_focusTarget.clear();
        }
        break;
    case QEvent::KeyPress:
        if (watched == m_ui->cmdView) {
            m_hoverTarget = HoverNone;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    m_hoverTarget = HoverNone;
    QWidget::mouseMoveEvent(event);
}

void MainWindow::refreshPictures()
{
    std::array<int, 2> looks = m_shownLooks;
    if (m_hoverTarget == HoverNone) {
        looks = {0, 0};
    } else if (m_hoverTarget == HoverEditProfile) {
        looks = {1, 0};
    } else if (m_hoverTarget == HoverLogout) {
        looks = {0, 1};
    }
    if (m_focusTarget == FocusEditProfile) {
        looks[0] = 1;
    } else if (m_focusTarget == FocusLogout) {
        looks[1] = 1;
    }
    // Setting the same picture again every tick would repaint for nothing.
    if (looks[0] != m_shownLooks[0] && looks[0] >= 0) {
        m_ui->picEditProfile->setIcon(m_editProfileLooks[size_t(looks[0])]);
    }
    if (looks[1] != m_shownLooks[1] && looks[1] >= 0) {
        m_ui->picLogout->setIcon(m_logoutLooks[size_t(looks[1])]);
    }
    m_shownLooks = looks;
}

} // namespace hq::listings
