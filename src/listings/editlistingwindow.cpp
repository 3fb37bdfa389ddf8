/*
 * The edit listing window: it builds the form, ties every listing control to saveRequired, and
 * drives an EditListingExchange through a load and a save. A load first settles the draft offer,
 * then takes the exchange's category, sub-category and listing answers as three chunks, each
 * moving the progress bar further, and the last hides the panel. Save checks the required inputs,
 * the typed texts' endings and the amount the chosen price method needs, then shows the saving
 * panel and hands the whole listing to the exchange. The saved signal drops the draft and
 * refreshes the main window's listings. m_resume lives through one load only: chunk three places
 * it and clears it.
 */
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
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace hq::listings {

namespace {

QString loading()
{
    return QCoreApplication::translate("hq::listings::EditListingWindow", "Loading...");
}
QString saving()
{
    return QCoreApplication::translate("hq::listings::EditListingWindow", "Saving...");
}
QString missingAll()
{
    return QCoreApplication::translate("hq::listings::EditListingWindow", "You must fill in all of the fields.");
}
QString missingAmount()
{
    return QCoreApplication::translate("hq::listings::EditListingWindow", "You must fill in all fields to continue.");
}

} // namespace

EditListingWindow::EditListingWindow(connection::ClientSession& session, ui::Prompts& prompts,
                                     const connection::ProgramServices& services, MainWindow* mainWindow,
                                     QString listingId)
    : QWidget(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , EditWindow(this, session, connection::WindowId::EditListing, prompts)
    , m_ui(std::make_unique<Ui::EditListingWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
    , m_mainWindow(mainWindow)
    , m_exchange(new EditListingExchange(session, std::move(listingId), this))
{
    m_ui->setupUi(this);
    // Closing the window deletes it, so code that waits, as startLoading and setUpDrafts do,
    // checks a QPointer to it before going on.
    setAttribute(Qt::WA_DeleteOnClose);
    m_fields = new ListingControls(this, m_prompts);
    spelling::checkAsYouType({m_ui->txtTitle, m_ui->txtDescription, m_ui->txtMemo}, services.speller);

    QFont heading = m_ui->lblWelcome->font();
    heading.setBold(true);
    // For example, a 10 point font becomes 13 points.
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    m_ui->lblWelcome->setFont(heading);
    // Hidden until load() or save() shows it; while it is shown the draft snapshot is skipped, as
    // the fields are the service's.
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
    // A price method counts as changed both on a click and on a key press on an option, since a
    // digit typed there fills an amount box.
    m_fields->afterMethodClick = [this](int) { saveRequired(); };
    m_fields->onMethodKeyDown = [this] { saveRequired(); };
    // A new category asks for its sub-categories, and the save state is weighed again with the new
    // text.
    ui::onComboClick(m_fields->category, this, [this] {
        requestSubCategories();
        saveRequired();
    });
    ui::onComboClick(m_fields->subCategory, this, [this] {
        requestSpecifics();
        saveRequired();
    });

    connect(m_ui->cmdSave, &QPushButton::clicked, this, &EditListingWindow::save);
    // Finish only closes; closed() then forgets the exchange and refreshes the main window's list.
    connect(m_ui->cmdFinish, &QPushButton::clicked, this, &QWidget::close);
    connect(m_ui->cmdPhotos, &QPushButton::clicked, this, &EditListingWindow::openPhotos);

    ui::fixSizeAndCentre(this);
    registerHandlers();
}

// Out of line: the form's class is known only here.
EditListingWindow::~EditListingWindow() = default;

void EditListingWindow::registerHandlers()
{
    connect(m_exchange, &EditListingExchange::categoriesLoaded, this, [this](const QStringList& entries) {
        ui::fillSortedList(m_fields->category, entries);
        m_ui->cmdSave->setEnabled(false);
        // The refilled list shows a category again, so its sub-categories are asked for; Save
        // stays off until saveRequired weighs the fields.
        requestSubCategories();
    });
    connect(m_exchange, &EditListingExchange::subCategoriesLoaded, this, [this](const QStringList& entries) {
        ui::fillSortedList(m_fields->subCategory, entries);
        m_ui->cmdSave->setEnabled(false);
        requestSpecifics();
    });
    connect(m_exchange, &EditListingExchange::specificsLoaded, this,
            [this](const std::array<QString, SpecificCount>& names) {
                m_fields->showSpecificNames(names, false, false);
                m_ui->cmdSave->setEnabled(false);
            });
    // The three chunks of a load, in the order they move the progress bar: 25, 50, then 75 and 99.
    connect(m_exchange, &EditListingExchange::categoryLoaded, this, &EditListingWindow::onListingChunk1);
    connect(m_exchange, &EditListingExchange::subCategoryLoaded, this, &EditListingWindow::onListingChunk2);
    connect(m_exchange, &EditListingExchange::listingLoaded, this, &EditListingWindow::onListingChunk3);
    // A load that starts again sends the progress bar back to 0.
    connect(m_exchange, &EditListingExchange::loadRestarted, this, [this] { m_ui->ProgressBar->setValue(0); });
    connect(m_exchange, &EditListingExchange::saved, this, &EditListingWindow::onListingUpdated);
}

void EditListingWindow::load()
{
    bringToFront();
    showPanel(loading());
    m_ui->cmdSave->setEnabled(false);
    // Finish stays off until chunk three turns it back on.
    m_ui->cmdFinish->setEnabled(false);
    m_ui->ProgressBar->setValue(0);
    // The task is not awaited; the load goes on inside it once the draft offer is answered.
    startLoading();
}

QCoro::Task<> EditListingWindow::startLoading()
{
    // The offer of a draft is answered before the listing is asked for.
    const QPointer<EditListingWindow> self(this);
    co_await setUpDrafts();
    // The window may have been closed, and so deleted, while the offer was up.
    if (self) {
        m_exchange->load();
    }
}

void EditListingWindow::requestSubCategories()
{
    m_exchange->loadSubCategories(m_fields->category->currentText());
}

void EditListingWindow::requestSpecifics()
{
    m_exchange->loadSpecifics(m_fields->category->currentText(), m_fields->subCategory->currentText());
}

void EditListingWindow::showPanel(const QString& text)
{
    m_ui->lblProgress->setText(text);
    // The panel carries its text as its accessible name as well, so it is read out with it.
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
    // A resumed draft's category is shown instead of the loaded one, and the sub-categories asked
    // for are that category's.
    ui::selectOrAdd(m_fields->category, m_resume ? shownListing().category : category);
    requestSubCategories();
    m_ui->cmdSave->setEnabled(false);
}

void EditListingWindow::onListingChunk2(const QString& subCategory)
{
    m_ui->ProgressBar->setValue(50);
    ui::selectOrAdd(m_fields->subCategory, m_resume ? shownListing().subCategory : subCategory);
    m_ui->cmdSave->setEnabled(false);
}

void EditListingWindow::onListingChunk3()
{
    m_ui->ProgressBar->setValue(75);
    // The loaded listing is placed first, with its price method taken from its text, and the
    // draft's values, with its saved option, over it.
    m_fields->place(savedListing());
    applyResumedDraft();

    m_ui->ProgressBar->setValue(99);
    hidePanel();
    m_fields->title->setFocus();
    // Weighed only now: a resumed draft that differs from the loaded listing turns Save on, and a
    // plain load leaves it off.
    saveRequired();
    m_ui->cmdFinish->setEnabled(true);
    // From here on shownListing() is the loaded listing again.
    m_resume.reset();
}

void EditListingWindow::saveRequired()
{
    m_unsavedChanges = differsFromSaved(savedListing(), m_fields->read(), m_fields->selectedMethod());
    m_ui->cmdSave->setEnabled(m_unsavedChanges);
}

QWidget* EditListingWindow::missingInput() const
{
    for (QComboBox* list : {m_fields->category, m_fields->subCategory}) {
        // An empty list, or one still showing ui::SelectEntry, counts as unfilled.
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
        // Only the specifics shown are required; a box whose name came empty is hidden and
        // skipped.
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
        m_prompts.error(this, missingAll());
        missing->setFocus();
        return;
    }
    ListingRecord listing = m_fields->read();
    listing.id = editListingId();
    // Nothing is sent when a typed text would end in half a marker.
    if (!ui::typedTextsEndCleanly(m_prompts, this, editListingMessage(listing))) {
        return;
    }
    const int option = m_fields->selectedMethod();
    for (QLineEdit* amount : {m_fields->price, m_fields->each}) {
        // Option 0 needs the price and option 1 the each amount; any other option, or -1, needs
        // neither. For example, option 1 with an empty each box prompts and puts the focus in it.
        if (option == (amount == m_fields->price ? 0 : 1) && amount->text().isEmpty()) {
            m_prompts.error(this, missingAmount());
            amount->setFocus();
            return;
        }
    }
    showPanel(saving());
    m_ui->cmdSave->setEnabled(false);
    m_ui->cmdFinish->setEnabled(false);
    m_ui->ProgressBar->setValue(10);
    m_exchange->save(listing);
}

void EditListingWindow::onListingUpdated()
{
    forgetDraft();
    if (m_mainWindow) {
        // The main window may be gone; the QPointer is then null and nothing is refreshed.
        m_mainWindow->refreshMyListings();
    }
}

void EditListingWindow::openPhotos()
{
    // Opened over this window, for the same listing id.
    auto* photos = new photos::ChangePhotosWindow(m_session, m_prompts, this, editListingId());
    photos->load();
}

void EditListingWindow::closed()
{
    m_exchange->forget();
    // The main window's list is refreshed on every close, saved or not.
    if (m_mainWindow) {
        m_mainWindow->refreshMyListings();
    }
}

} // namespace hq::listings
