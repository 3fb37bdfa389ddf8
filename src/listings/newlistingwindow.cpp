/*
 * Drives a five-step wizard for posting a listing: step 1 picks the category and sub-category,
 * step 2 takes the details, step 3 the category's specifics, step 4 the photos, and step 5 ends
 * it. Each Next press checks the shown step's fields, locks them and the buttons, and hands the
 * data to NewListingExchange. The exchange's signals, wired in registerHandlers, then either move
 * on through selectStep or unlock the step again after a refusal. m_currentStep is the state they
 * share: next, previous, the refusal handlers, onSpecifics and closing all branch on it. Closing
 * before the last step abandons the listing through the exchange, and closing at the last step
 * publishes it.
 */
#include "newlistingwindow.h"

#include "connection/routines.h"
#include "connection/session.h"
#include "core/newlistingexchange.h"
#include "drafts/draftkeeper.h"
#include "listingcontrols.h"
#include "mainwindow.h"
#include "photos/core/photoupload.h"
#include "photos/photoslotswidget.h"
#include "spelling/spellchecking.h"
#include "ui/controls.h"
#include "ui/countedlist.h"
#include "ui/prompts.h"
#include "ui_newlistingwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>

#include <algorithm>

namespace hq::listings {

namespace {

// Each message is built at call time through translate, so it follows whatever translator is
// installed; all five texts share the class's own translation context.
QString missingFields()
{
    return QCoreApplication::translate("hq::listings::NewListingWindow", "You must fill in all fields to continue.");
}
QString nextCaption()
{
    return QCoreApplication::translate("hq::listings::NewListingWindow", "Next >>");
}
QString doneCaption()
{
    return QCoreApplication::translate("hq::listings::NewListingWindow", "Done");
}
QString notCreated()
{
    return QCoreApplication::translate(
        "hq::listings::NewListingWindow",
        "The listing could not be created. The category may be gone, or you may have as many listings as "
        "are allowed: remove one you no longer need and try again.");
}
QString notStored()
{
    return QCoreApplication::translate("hq::listings::NewListingWindow",
                                       "The service did not store this step. Please check what you typed "
                                       "and try again.");
}

// Milliseconds that nextAtStep2 waits after sending storeDetails before it asks the main window's
// list to refresh.
constexpr int RefreshDelayMs = 50;

// Colour of the label of the step being shown; selectStep paints every other step label black.
QColor currentStepColour()
{
    return QColor(0xC0, 0x00, 0x00);
}

// palette() hands back a copy, so the changed copy has to be set back on the label before its text
// colour changes.
void setTextColour(QWidget* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// A combo entry counts as chosen only when it is neither empty nor the ui::SelectEntry
// placeholder. A list emptied by requestSubCategories has empty currentText, so it fails this
// test.
bool isChosen(const QString& entry)
{
    return !entry.isEmpty() && entry != ui::SelectEntry;
}

} // namespace

// Builds the form, styles the headings, hides all five step frames and connects the buttons. No
// step is shown and m_currentStep stays 0 until load() runs start(). The exchange is parented to
// this window, so it is destroyed with it.
NewListingWindow::NewListingWindow(connection::ClientSession& session, ui::Prompts& prompts,
                                   const connection::ProgramServices& services, MainWindow* mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::NewListing)
    , m_ui(std::make_unique<Ui::NewListingWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
    , m_mainWindow(mainWindow)
    , m_exchange(new NewListingExchange(session, *services.addedListings, this))
{
    m_ui->setupUi(this);
    // Closing the window (Cancel, the title bar, or Done at the last step) destroys it, which is
    // why the coroutines below check a QPointer after every wait.
    setAttribute(Qt::WA_DeleteOnClose);
    services.addedListings->addWindowExchange(m_exchange);
    m_fields = new ListingControls(this, m_prompts);
    spelling::checkAsYouType({m_ui->txtTitle, m_ui->txtDescription, m_ui->txtMemo}, services.speller);

    QPalette side = m_ui->picSide->palette();
    side.setColor(QPalette::Window, Qt::white);
    m_ui->picSide->setPalette(side);
    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/listings/logo.svg")).pixmap(QSize(72, 72)));
    for (QLabel* heading : {m_ui->lblWelcome_0, m_ui->lblWelcome_1}) {
        QFont font = heading->font();
        font.setBold(true);
        // Each heading grows to 1.3 times its point size, e.g. 9 pt becomes 11.7 pt.
        font.setPointSizeF(font.pointSizeF() * 1.3);
        heading->setFont(font);
    }
    QFont italic = m_ui->lblNoSpecifics->font();
    italic.setItalic(true);
    m_ui->lblNoSpecifics->setFont(italic);
    // Shown again only by onSpecifics, when the category has no specific names.
    m_ui->lblNoSpecifics->hide();

    m_frames = {m_ui->fraStep_1, m_ui->fraStep_2, m_ui->fraStep_3, m_ui->fraStep_4, m_ui->fraStep_5};
    m_stepLabels = {m_ui->lblStep1, m_ui->lblStep2, m_ui->lblStep3, m_ui->lblStep4, m_ui->lblStep5};
    // The window is as large as its largest step, whichever is shown.
    for (QWidget* frame : m_frames) {
        QSizePolicy policy = frame->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        frame->setSizePolicy(policy);
        frame->hide();
    }
    m_ui->fraPhotos->setUp(m_prompts, photos::BrowseCancel::EmptiesSlot);

    connect(m_ui->cmdNext, &QPushButton::clicked, this, &NewListingWindow::next);
    connect(m_ui->cmdPrevious, &QPushButton::clicked, this, &NewListingWindow::previous);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    // Picking another category empties the sub-category list and asks for the new category's
    // entries.
    ui::onComboClick(m_fields->category, this, [this] { requestSubCategories(); });

    ui::fixSizeAndCentre(this);
    // Runs last because every handler reaches into m_fields or m_ui, which must already exist.
    registerHandlers();
}

// Out of line: the form's class is known only here.
NewListingWindow::~NewListingWindow() = default;

void NewListingWindow::registerHandlers()
{
    // New categories refill the combo and at once request the sub-categories of whichever category
    // that leaves shown. A prefill then gets the chance to place its chosen entries in the lists
    // that have arrived.
    connect(m_exchange, &NewListingExchange::categoriesLoaded, this, [this](const QStringList& entries) {
        ui::fillSortedList(m_fields->category, entries);
        requestSubCategories();
        placePrefillLists();
    });
    connect(m_exchange, &NewListingExchange::subCategoriesLoaded, this, [this](const QStringList& entries) {
        ui::fillSortedList(m_fields->subCategory, entries);
        placePrefillLists();
    });
    // Each success moves the wizard on by one step: the created listing leads to step 2, stored
    // details to step 3 and stored specifics to step 4.
    connect(m_exchange, &NewListingExchange::listingAdded, this, [this] { selectStep(2); });
    connect(m_exchange, &NewListingExchange::detailsStored, this, [this] { selectStep(3); });
    connect(m_exchange, &NewListingExchange::specificsLoaded, this, &NewListingWindow::onSpecifics);
    connect(m_exchange, &NewListingExchange::specificsStored, this, [this] {
        selectStep(4);
        m_ui->fraPhotos->browseButton(1)->setFocus();
    });
    // Refused in silence: the member may try again or leave, rather than wait for nothing.
    connect(m_exchange, &NewListingExchange::addRefused, this, [this] {
        // A refusal that arrives after the member has left step 1 changes nothing. At step 1 it
        // undoes nextAtStep1's locking; Previous stays off, as selectStep(1) left it.
        if (m_currentStep != 1) {
            return;
        }
        setUnlocked(m_fields->category, true);
        setUnlocked(m_fields->subCategory, true);
        m_ui->cmdNext->setEnabled(true);
        m_ui->cmdCancel->setEnabled(true);
        m_prompts.error(this, notCreated());
    });
    connect(m_exchange, &NewListingExchange::storeRefused, this, [this] {
        // At step 2 the locked details and buttons are given back. At step 3, selectStep also
        // turns the buttons on again. At any other step the refusal is dropped without a message.
        if (m_currentStep == 2) {
            setDetailsUnlocked(true);
            setButtonsEnabled(true);
        } else if (m_currentStep == 3) {
            // The specifics' names come again, and with them their boxes.
            selectStep(3);
        } else {
            return;
        }
        m_prompts.error(this, notStored());
    });
    // Once every photo is sent, the wizard reaches the last step, which forgets the draft. A
    // failed photo only unlocks the buttons and Browse, so the member can pick again or retry.
    connect(m_exchange, &NewListingExchange::photosFinished, this, [this] { selectStep(StepCount); });
    connect(m_exchange, &NewListingExchange::photoFailed, this, [this] {
        setButtonsEnabled(true);
        m_ui->fraPhotos->setBrowseEnabled(true);
    });
}

QString NewListingWindow::newListingId() const
{
    return m_exchange->listingId();
}

void NewListingWindow::setPhotoConnectAttempts(int attempts)
{
    m_exchange->setPhotoConnectAttempts(attempts);
}

void NewListingWindow::load()
{
    bringToFront();
    start();
}

// load() calls this without awaiting it. While the draft offer is open the window may be closed
// and deleted, so nothing touches members until the QPointer shows it still exists.
QCoro::Task<> NewListingWindow::start()
{
    // The offer of a draft is answered before the first step.
    const QPointer<NewListingWindow> self(this);
    co_await setUpDrafts();
    if (!self) {
        co_return;
    }
    selectStep(1);
    // Runs after selectStep(1), because step 1 empties every text box, check box and photo;
    // anything filled in before that would be cleared.
    applyPrefill();
}

void NewListingWindow::requestSubCategories()
{
    // Until the list of the category now shown comes, the one shown belongs to another category,
    // whose sub-category the service would refuse without an answer: Next finds none chosen.
    m_fields->subCategory->clear();
    m_exchange->loadSubCategories(m_fields->category->currentText());
}

void NewListingWindow::selectStep(int step)
{
    // Steps outside 1..StepCount are ignored, and m_currentStep keeps its last value.
    if (step < 1 || step > StepCount) {
        return;
    }
    // Unlocking here undoes what nextAtStep1 and nextAtStep2 lock, whether the step is reached
    // going forward, going back or after a refusal.
    if (step == 1) {
        setUnlocked(m_fields->category, true);
        setUnlocked(m_fields->subCategory, true);
    } else if (step == 2) {
        setDetailsUnlocked(true);
    }

    for (int i = 0; i < StepCount; ++i) {
        const bool chosen = i + 1 == step;
        // i counts from 0 and steps from 1: for step 3 only i == 2 gets the red label and a
        // visible frame.
        setTextColour(m_stepLabels[size_t(i)], chosen ? currentStepColour() : QColor(Qt::black));
        m_frames[size_t(i)]->setVisible(chosen);
    }
    m_ui->cmdPrevious->setEnabled(step != 1);
    m_ui->cmdNext->setEnabled(true);
    m_ui->cmdNext->setText(step == StepCount ? doneCaption() : nextCaption());
    m_ui->cmdCancel->setEnabled(step != StepCount);
    // onSpecifics and the refusal handlers compare their replies against this value.
    m_currentStep = step;

    switch (step) {
    case 1:
        // Step 1 starts afresh: it reloads the categories and empties every field and photo. Going
        // back from step 2 therefore leaves nothing of the earlier attempt.
        m_exchange->loadCategories();
        for (QLineEdit* box : {m_fields->title, m_fields->description, m_fields->price, m_fields->each}) {
            box->clear();
        }
        m_fields->memo->clear();
        for (QCheckBox* flag : {m_fields->displayName, m_fields->allowEmail, m_fields->displayPhone}) {
            flag->setChecked(false);
        }
        for (QLineEdit* box : m_fields->specifics) {
            box->clear();
        }
        m_ui->fraPhotos->clearPhotos();
        break;
    case 2:
        m_fields->title->setFocus();
        break;
    case 3:
        // The specifics depend on the category pair that was locked at step 1; their names come
        // back through onSpecifics.
        m_exchange->loadSpecifics(m_fields->category->currentText(), m_fields->subCategory->currentText());
        break;
    case 4:
        m_ui->fraPhotos->setBrowseEnabled(true);
        break;
    case StepCount:
        // Everything the member typed is stored now.
        forgetDraft();
        break;
    default:
        break;
    }
}

// Each nextAtStep handler checks, locks and sends, and leaves moving on to the exchange's reply.
// At the last step Next reads Done and just closes, and closing() then publishes.
void NewListingWindow::next()
{
    switch (m_currentStep) {
    case 1:
        nextAtStep1();
        break;
    case 2:
        nextAtStep2();
        break;
    case 3:
        nextAtStep3();
        break;
    case 4:
        nextAtStep4();
        break;
    case StepCount:
        close();
        break;
    default:
        break;
    }
}

// Going back from step 2 locks the details and buttons and deletes the listing made at step 1;
// selectStep(1) then reopens step 1 with Next and Cancel on. Later steps only show the step
// before. At step 1, Previous is disabled and nothing happens here.
void NewListingWindow::previous()
{
    switch (m_currentStep) {
    case 2:
        setDetailsUnlocked(false);
        setButtonsEnabled(false);
        m_exchange->deleteHalfMade();
        selectStep(1);
        break;
    case 3:
    case 4:
    case StepCount:
        selectStep(m_currentStep - 1);
        break;
    default:
        break;
    }
}

// Both combos must hold a real choice, and the first one missing gets the focus. The combos and
// all buttons stay locked until listingAdded moves on or addRefused unlocks them.
void NewListingWindow::nextAtStep1()
{
    if (!isChosen(m_fields->category->currentText())) {
        refuse(m_fields->category);
        return;
    }
    if (!isChosen(m_fields->subCategory->currentText())) {
        refuse(m_fields->subCategory);
        return;
    }
    setUnlocked(m_fields->category, false);
    setUnlocked(m_fields->subCategory, false);
    setButtonsEnabled(false);
    m_exchange->add(m_fields->read());
}

// next() calls this coroutine without awaiting it. It checks title, description and memo, then the
// box that matches the chosen method: method 0 needs a price, method 1 needs each, and any other
// method needs neither. The first gap stops the check, and no request is made.
QCoro::Task<> NewListingWindow::nextAtStep2()
{
    for (QWidget* required : {static_cast<QWidget*>(m_fields->title), static_cast<QWidget*>(m_fields->description)}) {
        if (static_cast<QLineEdit*>(required)->text().isEmpty()) {
            refuse(required);
            co_return;
        }
    }
    if (m_fields->memo->toPlainText().isEmpty()) {
        refuse(m_fields->memo);
        co_return;
    }
    // The record is read once, so the checks and the stored details see the same values.
    const ListingRecord listing = m_fields->read();
    const int option = m_fields->selectedMethod();
    if (option == 0 && listing.price.isEmpty()) {
        refuse(m_fields->price);
        co_return;
    }
    if (option == 1 && listing.each.isEmpty()) {
        refuse(m_fields->each);
        co_return;
    }
    if (!ui::typedTextsEndCleanly(m_prompts, this, storeDetailsMessage(listing))) {
        co_return;
    }
    setDetailsUnlocked(false);
    setButtonsEnabled(false);
    m_exchange->storeDetails(listing);

    // This part does not wait for detailsStored. After RefreshDelayMs it asks for the main
    // window's list again, using the member's name and the current search text. The wizard or the
    // main window may be gone by then, hence both checks.
    QPointer<NewListingWindow> self(this);
    co_await connection::waitMilliseconds(RefreshDelayMs);
    if (!self || !m_mainWindow) {
        co_return;
    }
    // The main window stands behind the wizard: the box opens on the wizard.
    if (!ui::sendTyped(m_session, m_prompts, m_mainWindow,
                       protocol::RefreshList{m_session.currentMember().username, m_mainWindow->searchText()}, this)) {
        co_return;
    }
    // Reached only when the refresh request was sent; if the send fails, the main window keeps its
    // state.
    m_mainWindow->formState(MainWindowState::Inactive);
}

// Only specifics boxes visible within this window must be filled in; hidden boxes are skipped.
void NewListingWindow::nextAtStep3()
{
    for (QLineEdit* box : m_fields->specifics) {
        if (box->isVisibleTo(this) && box->text().isEmpty()) {
            refuse(box);
            return;
        }
    }
    if (!ui::typedTextsEndCleanly(m_prompts, this, storeSpecificsMessage(m_fields->read()))) {
        return;
    }
    // Not connected, nothing is sent and the wizard waits like after any request.
    if (!m_exchange->storeSpecifics(m_fields->read())) {
        return;
    }
    // Locking follows only a request that was sent. specificsStored moves the wizard to step 4,
    // and storeRefused shows step 3 again.
    for (QLineEdit* box : m_fields->specifics) {
        setUnlocked(box, false);
    }
    setButtonsEnabled(false);
}

// Browse stays off while the photos go out. photosFinished moves to the last step, and photoFailed
// unlocks everything again.
void NewListingWindow::nextAtStep4()
{
    setButtonsEnabled(false);
    m_ui->fraPhotos->setBrowseEnabled(false);
    m_exchange->sendPhotos(*m_ui->fraPhotos);
}

void NewListingWindow::onSpecifics(const std::array<QString, SpecificCount>& names)
{
    // A reply that comes after the member has left the step has nowhere to put the focus.
    const bool allEmpty = m_fields->showSpecificNames(names, true, m_currentStep == 3);
    // showSpecificNames reports whether every name came back empty, and only then is the
    // no-specifics note shown.
    m_ui->lblNoSpecifics->setVisible(allEmpty);
}

// A locked field also gets the grey text colour as its background, and an unlocked one gets the
// window colour back.
void NewListingWindow::setUnlocked(QWidget* field, bool unlocked)
{
    field->setEnabled(unlocked);
    ui::setBackground(field, unlocked ? ui::windowColour() : ui::greyTextColour());
}

void NewListingWindow::setDetailsUnlocked(bool unlocked)
{
    setUnlocked(m_fields->title, unlocked);
    setUnlocked(m_fields->description, unlocked);
    for (QRadioButton* option : m_fields->methods) {
        option->setEnabled(unlocked);
    }
    // The price boxes follow the chosen method: method 0 unlocks only price, method 1 only each,
    // and any other value leaves both locked.
    const int option = m_fields->selectedMethod();
    setUnlocked(m_fields->price, unlocked && option == 0);
    setUnlocked(m_fields->each, unlocked && option == 1);
    setUnlocked(m_fields->memo, unlocked);
    for (QCheckBox* flag : {m_fields->displayName, m_fields->displayPhone, m_fields->allowEmail}) {
        flag->setEnabled(unlocked);
    }
}

void NewListingWindow::setButtonsEnabled(bool enabled)
{
    for (QPushButton* button : {m_ui->cmdPrevious, m_ui->cmdNext, m_ui->cmdCancel}) {
        button->setEnabled(enabled);
    }
}

// Every check shows the same missing-fields message; the focus moves only when a field is given.
void NewListingWindow::refuse(QWidget* focus)
{
    m_prompts.error(this, missingFields());
    if (focus) {
        focus->setFocus();
    }
}

void NewListingWindow::closing()
{
    // Any step below StepCount counts as unfinished, including 0 for a window closed before
    // start() reached step 1.
    if (m_currentStep < StepCount) {
        m_exchange->abandon();
    } else {
        // The last step tells the member the item is posted, however the wizard is left.
        m_exchange->publish();
    }
    // The outbox's photos may be using it.
    photos::PhotoUploadSequence::closeUnusedConnection(m_session);
}

} // namespace hq::listings
