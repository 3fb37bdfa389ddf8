#include "editlistingwindow.h"

#include "connection/session.h"
#include "drafts/draftkeeper.h"
#include "listingcontrols.h"
#include "mainwindow.h"
#include "photos/changephotoswindow.h"
#include "spelling/spellchecking.h"
#include "ui/controls.h"
#include "ui/countedlist.h"
#include "ui/prompts.h"
#include "ui_editlistingwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace hq::listings {

namespace {

constexpr auto Family = protocol::ListingFamily::EditListing;

const QString Loading = QStringLiteral("Loading...");
const QString Saving = QStringLiteral("Saving...");
const QString MissingAll = QStringLiteral("You must fill in all of the fields.");
const QString MissingAmount = QStringLiteral("You must fill in all fields to continue.");
const QString LeaveUnsaved = QStringLiteral("Are you sure you want to continue without saving?");

} // namespace

EditListingWindow::EditListingWindow(connection::ClientSession& session, ui::Prompts& prompts,
                                     const connection::ProgramServices& services, MainWindow* mainWindow,
                                     QString listingId)
    : QWidget(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::EditListing)
    , m_ui(std::make_unique<Ui::EditListingWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
    , m_mainWindow(mainWindow)
    , m_editListingId(std::move(listingId))
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_fields = new ListingControls(this, m_prompts);
    spelling::checkAsYouType({m_ui->txtTitle, m_ui->txtDescription, m_ui->txtMemo}, services.speller);

    QFont heading = m_ui->lblWelcome->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    m_ui->lblWelcome->setFont(heading);
    m_ui->fraLoading->hide();

    // Every change to a listing control is weighed against the listing as loaded.
    const auto changed = [this] { saveRequired(); };
    for (QLineEdit* box : {m_fields->title, m_fields->description, m_fields->price, m_fields->each}) {
        connect(box, &QLineEdit::textChanged, this, changed);
    }
    for (QLineEdit* box : m_fields->specifics) {
        connect(box, &QLineEdit::textChanged, this, changed);
    }
    connect(m_fields->memo, &QPlainTextEdit::textChanged, this, changed);
    for (QCheckBox* flag : {m_fields->displayName, m_fields->allowEmail, m_fields->displayPhone}) {
        connect(flag, &QCheckBox::clicked, this, changed);
    }
    m_fields->afterMethodClick = [this](int) { saveRequired(); };
    m_fields->onMethodKeyDown = [this] { saveRequired(); };
    ui::onComboClick(m_fields->category, this, [this] {
        requestSubCategories();
        saveRequired();
    });
    ui::onComboClick(m_fields->subCategory, this, [this] {
        requestSpecifics();
        saveRequired();
    });

    connect(m_ui->cmdSave, &QPushButton::clicked, this, &EditListingWindow::save);
    connect(m_ui->cmdFinish, &QPushButton::clicked, this, &QWidget::close);
    connect(m_ui->cmdPhotos, &QPushButton::clicked, this, &EditListingWindow::openPhotos);

    ui::fixSizeAndCentre(this);
    registerHandlers();
}

EditListingWindow::~EditListingWindow()
{
    // The draft reads the fields: it is written and goes before them.
    if (m_drafts) {
        m_drafts->flush();
        delete m_drafts;
    }
}

void EditListingWindow::registerHandlers()
{
    using protocol::CategoryData;
    auto& dispatcher = m_session.dispatcher();
    dispatcher.on<CategoryData>(CategoryData::code(Family, false), this, [this](const CategoryData& data) {
        ui::fillSortedList(m_fields->category, data.entries);
        m_ui->cmdSave->setEnabled(false);
        requestSubCategories();
    });
    dispatcher.on<CategoryData>(CategoryData::code(Family, true), this, [this](const CategoryData& data) {
        ui::fillSortedList(m_fields->subCategory, data.entries);
        m_ui->cmdSave->setEnabled(false);
        requestSpecifics();
    });
    dispatcher.on<protocol::SpecificsData>(protocol::SpecificsData::code(Family), this,
                                           [this](const protocol::SpecificsData& data) {
                                               m_fields->showSpecificNames(data.names, false, false);
                                               m_ui->cmdSave->setEnabled(false);
                                           });
    for (int chunk = 1; chunk <= protocol::ListingChunkCount; ++chunk) {
        dispatcher.on<protocol::ListingData>(protocol::ListingData::code(chunk), this,
                                             [this](const protocol::ListingData& data) {
                                                 if (data.chunk == 1) {
                                                     onListingChunk1(data.category);
                                                 } else if (data.chunk == 2) {
                                                     onListingChunk2(data.subCategory);
                                                 } else {
                                                     onListingChunk3(data);
                                                 }
                                             });
    }
    dispatcher.on<protocol::ListingUpdated>(this, [this](const protocol::ListingUpdated&) {
        m_unansweredSave.clear();
        onListingUpdated();
    });
    // What was asked on a connection that was then lost is never answered: it is asked again.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        if (!m_unansweredSave.isEmpty()) {
            m_session.sendCommand(m_unansweredSave);
        } else if (!m_ui->fraLoading->isHidden()) {
            m_ui->ProgressBar->setValue(0);
            requestListing();
        }
    });
}

void EditListingWindow::load()
{
    bringToFront();
    showPanel(Loading);
    m_ui->cmdSave->setEnabled(false);
    m_ui->cmdFinish->setEnabled(false);
    m_ui->ProgressBar->setValue(0);
    startLoading();
}

QCoro::Task<> EditListingWindow::startLoading()
{
    // The offer of a draft is answered before the listing is asked for.
    const QPointer<EditListingWindow> self(this);
    co_await setUpDrafts();
    if (self) {
        requestListing();
    }
}

void EditListingWindow::requestListing()
{
    m_session.send(protocol::LoadCategory{Family});
    m_session.send(protocol::LoadListing{1, m_editListingId});
}

void EditListingWindow::requestSubCategories()
{
    m_session.send(protocol::LoadSubCategory{Family, m_fields->category->currentText()});
}

void EditListingWindow::requestSpecifics()
{
    m_session.send(
        protocol::LoadSpecifics{Family, m_fields->category->currentText(), m_fields->subCategory->currentText()});
}

void EditListingWindow::showPanel(const QString& text)
{
    m_ui->lblProgress->setText(text);
    m_ui->fraLoading->setAccessibleName(text);
    m_ui->fraLoading->show();
    // The fields under the panel stay out of the keyboard's way until it goes.
    m_ui->fraEdit->setEnabled(false);
}

void EditListingWindow::hidePanel()
{
    m_ui->fraEdit->setEnabled(true);
    m_ui->fraLoading->hide();
}

void EditListingWindow::onListingChunk1(const QString& category)
{
    m_ui->ProgressBar->setValue(25);
    ui::selectOrAdd(m_fields->category, m_resume ? shownListing().category : category);
    m_saved.category = category;
    requestSubCategories();
    m_session.send(protocol::LoadListing{2, m_editListingId});
    m_ui->cmdSave->setEnabled(false);
}

void EditListingWindow::onListingChunk2(const QString& subCategory)
{
    m_ui->ProgressBar->setValue(50);
    ui::selectOrAdd(m_fields->subCategory, m_resume ? shownListing().subCategory : subCategory);
    m_saved.subCategory = subCategory;
    m_session.send(protocol::LoadListing{3, m_editListingId});
    m_ui->cmdSave->setEnabled(false);
}

void EditListingWindow::onListingChunk3(const protocol::ListingData& chunk)
{
    m_ui->ProgressBar->setValue(75);
    readListingChunk(chunk, m_saved);

    m_fields->place(m_saved);
    applyResumedDraft();

    m_ui->ProgressBar->setValue(99);
    hidePanel();
    m_fields->title->setFocus();
    saveRequired();
    m_ui->cmdFinish->setEnabled(true);
    m_resume.reset();
}

void EditListingWindow::saveRequired()
{
    m_unsavedChanges = differsFromSaved(m_saved, m_fields->read(), m_fields->selectedMethod());
    m_ui->cmdSave->setEnabled(m_unsavedChanges);
}

QWidget* EditListingWindow::missingInput() const
{
    for (QComboBox* list : {m_fields->category, m_fields->subCategory}) {
        if (list->currentText().isEmpty() || list->currentText() == ui::SelectEntry) {
            return list;
        }
    }
    for (QLineEdit* box : {m_fields->title, m_fields->description}) {
        if (box->text().isEmpty()) {
            return box;
        }
    }
    if (m_fields->memo->toPlainText().isEmpty()) {
        return m_fields->memo;
    }
    for (QLineEdit* box : m_fields->specifics) {
        if (box->isVisibleTo(this) && box->text().isEmpty()) {
            return box;
        }
    }
    return nullptr;
}

void EditListingWindow::save()
{
    // Stored only as complete as the wizard would have accepted it.
    if (QWidget* missing = missingInput()) {
        m_prompts.error(this, MissingAll);
        missing->setFocus();
        return;
    }
    ListingRecord listing = m_fields->read();
    listing.id = m_editListingId;
    if (!ui::typedTextsEndCleanly(m_prompts, this, editListingMessage(listing))) {
        return;
    }
    const int option = m_fields->selectedMethod();
    for (QLineEdit* amount : {m_fields->price, m_fields->each}) {
        if (option == (amount == m_fields->price ? 0 : 1) && amount->text().isEmpty()) {
            m_prompts.error(this, MissingAmount);
            amount->setFocus();
            return;
        }
    }
    showPanel(Saving);
    m_ui->cmdSave->setEnabled(false);
    m_ui->cmdFinish->setEnabled(false);
    m_ui->ProgressBar->setValue(10);
    m_unansweredSave = protocol::encode(editListingMessage(listing));
    if (!m_session.isConnected()) {
        return;
    }
    m_session.sendCommand(m_unansweredSave);
}

void EditListingWindow::onListingUpdated()
{
    forgetDraft();
    m_session.send(protocol::PublishListing{protocol::PublishFamily::EditListing, m_editListingId});
    if (m_mainWindow) {
        m_mainWindow->refreshMyListings();
    }
    requestListing();
}

void EditListingWindow::openPhotos()
{
    auto* photos = new photos::ChangePhotosWindow(m_session, m_prompts, this, m_editListingId);
    photos->load();
}

QCoro::Task<bool> EditListingWindow::mayClose()
{
    // Not one expression with the wait: the compiler would wait whatever the left side says.
    if (!m_unsavedChanges) {
        co_return true;
    }
    co_return co_await m_prompts.ask(this, LeaveUnsaved);
}

void EditListingWindow::closeRefused()
{
    bringToFront();
}

void EditListingWindow::closing()
{
    if (m_unsavedChanges) {
        forgetDraft();
    }
    m_editListingId.clear();
    m_saved.clear();
    if (m_mainWindow) {
        m_mainWindow->refreshMyListings();
    }
}

} // namespace hq::listings
