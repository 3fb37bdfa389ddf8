/*
 * The edit-profile window. On load it covers the inputs with a panel, settles any draft offer, and
 * then asks for the countries and the profile. Each chunk moves the progress bar forward and is
 * placed into the form. The last chunk makes the placed profile the session's current member and
 * uncovers the inputs. Edits are compared with that member to enable Save. A stored save drops the
 * draft and loads everything again, and closing sends the greeting lines to the main window.
 */
#include "editprofilewindow.h"

#include "connection/session.h"
#include "drafts/draftkeeper.h"
#include "spelling/spellchecking.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/prompts.h"
#include "ui_editprofilewindow.h"

#include <QIcon>

#include <array>

namespace hq::account {

namespace {

// The progress bar at the start of each chunk reply.
constexpr std::array<int, 4> ChunkProgress{25, 50, 75, 99};

QFont welcomeFont(QFont font)
{
    font = ui::comicFont(font);
    font.setPointSize(12);
    font.setBold(true);
    return font;
}

} // namespace

EditProfileWindow::EditProfileWindow(connection::ClientSession& session, ui::Prompts& prompts,
                                     const connection::ProgramServices& services, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
    , ui::EditWindow(this, session, connection::WindowId::EditProfile, prompts)
    , m_ui(std::make_unique<Ui::EditProfileWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
    , m_exchange(new EditProfileExchange(session, this))
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    spelling::checkAsYouType({m_ui->txtLocatedIn}, services.speller);

    m_ui->picTitleBar->setBackgroundRole(QPalette::Base);
    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/listings/logo.svg")).pixmap(QSize(56, 56)));
    m_ui->lblWelcome->setFont(welcomeFont(m_ui->lblWelcome->font()));
    m_ui->fraLoading->raise();

    // The confirmation slot is null because this window asks for no password confirmation.
    m_form =
        ProfileForm{m_ui->txtUsername, m_ui->txtPassword,  nullptr,           m_ui->txtFirstName, m_ui->txtLastName,
                    m_ui->cboCountry,  m_ui->cboProvState, m_ui->cboCityTown, m_ui->txtLocatedIn, m_ui->txtEmail,
                    m_ui->txtPhone};
    setUpProfileInputs(m_form, ProfileFamily::EditProfile, m_prompts);
    // Refilled lists report through this callback, because only the text boxes below are watched
    // directly.
    m_cascade = std::make_unique<LocationCascade>(m_session, ProfileFamily::EditProfile, m_form, this,
                                                  [this] { saveRequired(); });
    connect(m_exchange, &EditProfileExchange::chunkLoaded, this, &EditProfileWindow::chunkLoaded);
    // The draft is dropped here because the edits are now stored, and the exchange itself asks for
    // the profile again after this signal.
    connect(m_exchange, &EditProfileExchange::saved, this, [this] {
        forgetDraft();
        m_cascade->requestCountries();
    });
    // A load lost with its connection starts again; a resumed draft still waits for it.
    connect(m_exchange, &EditProfileExchange::loadRestarted, this, [this] { m_cascade->requestCountries(); });

    for (QLineEdit* box : {m_ui->txtPassword, m_ui->txtFirstName, m_ui->txtLastName, m_ui->txtLocatedIn, m_ui->txtEmail,
                           m_ui->txtPhone}) {
        // The username box is not watched, so only these fields and the lists can change the Save
        // state.
        connect(box, &QLineEdit::textChanged, this, [this] { saveRequired(); });
    }
    connect(m_ui->cmdSave, &QPushButton::clicked, this, [this] { save(); });
    connect(m_ui->cmdFinish, &QPushButton::clicked, this, [this] { close(); });

    setFixedSize(sizeHint());
}

// Out of line: the form's class is known only here.
EditProfileWindow::~EditProfileWindow() = default;

void EditProfileWindow::load()
{
    ui::centreOnScreen(this);
    bringToFront();
    showPanel(tr("Loading..."), 0);
    startLoading();
}

QCoro::Task<> EditProfileWindow::startLoading()
{
    // The offer of a draft is answered before the profile is asked for.
    const QPointer<EditProfileWindow> self(this);
    // The window deletes itself on close, so it may be gone once the draft offer has been
    // answered.
    co_await setUpDrafts();
    if (!self) {
        co_return;
    }
    m_cascade->requestCountries();
    m_exchange->load();
}

void EditProfileWindow::showPanel(const QString& caption, int progress)
{
    m_ui->lblProgress->setText(caption);
    m_ui->fraLoading->show();
    // The panel covers the inputs; they must not be reachable from the keyboard behind it either.
    m_ui->fraInputs->setEnabled(false);
    m_ui->cmdSave->setEnabled(false);
    m_ui->cmdFinish->setEnabled(false);
    m_ui->ProgressBar->setValue(progress);
}

void EditProfileWindow::chunkLoaded(int chunk, const MemberProfile& stored)
{
    // A chunk outside 1 to 4 would index past ChunkProgress. For example, chunk 3 sets the bar to
    // 75.
    if (chunk < 1 || chunk > protocol::ProfileChunkCount) {
        return;
    }
    m_ui->ProgressBar->setValue(ChunkProgress[size_t(chunk - 1)]);
    placeProfileChunk(ProfileFamily::EditProfile, m_form, *m_cascade, chunk, stored);
    if (chunk < protocol::ProfileChunkCount) {
        // Save stays off between chunks because the form still holds a mix of old and new values.
        m_ui->cmdSave->setEnabled(false);
    } else {
        completeLoad();
    }
}

void EditProfileWindow::completeLoad()
{
    // Because the form now equals the current member, the saveRequired call below leaves Save off.
    // Only a resumed draft or a later edit turns it on.
    m_session.setCurrentMember(enteredProfile(m_form));
    m_ui->fraLoading->hide();
    m_ui->fraInputs->setEnabled(true);
    m_ui->cmdFinish->setEnabled(true);
    saveRequired();
    m_ui->txtPassword->setFocus();
    resumeDraft();
}

void EditProfileWindow::saveRequired()
{
    // The comparison is with the profile last loaded, not the one last typed, so undoing an edit
    // by hand disables Save again.
    m_unsavedChanges = enteredProfile(m_form) != m_session.currentMember();
    // Save waits for the panel to go: until a load completes the lists are still being refilled.
    m_ui->cmdSave->setEnabled(m_unsavedChanges && m_ui->fraLoading->isHidden());
}

void EditProfileWindow::save()
{
    if (!runProfileChecks(m_form, m_prompts, this)) {
        return;
    }
    // On refusal the panel is not shown, so the form stays editable.
    if (!m_exchange->save(enteredProfile(m_form))) {
        return;
    }
    // The panel stays up until the reload's last chunk reaches completeLoad.
    showPanel(tr("Saving..."), 25);
}

void EditProfileWindow::closed()
{
    // The greeting is built from the profile as last loaded, so unsaved edits never reach the main
    // window.
    Q_EMIT greetingChanged(welcomeText(m_session.currentMember()), locationText(m_session.currentMember()));
}

} // namespace hq::account
