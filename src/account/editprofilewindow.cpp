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

const QString Loading = QStringLiteral("Loading...");
const QString Saving = QStringLiteral("Saving...");
const QString LeaveUnsaved = QStringLiteral("Are you sure you want to continue without saving?");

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
    , ui::WidgetWindow(this, session, connection::WindowId::EditProfile)
    , m_ui(std::make_unique<Ui::EditProfileWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    spelling::checkAsYouType({m_ui->txtLocatedIn}, services.speller);

    m_ui->picTitleBar->setBackgroundRole(QPalette::Base);
    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/listings/logo.svg")).pixmap(QSize(56, 56)));
    m_ui->lblWelcome->setFont(welcomeFont(m_ui->lblWelcome->font()));
    m_ui->fraLoading->raise();

    m_form =
        ProfileForm{m_ui->txtUsername, m_ui->txtPassword,  nullptr,           m_ui->txtFirstName, m_ui->txtLastName,
                    m_ui->cboCountry,  m_ui->cboProvState, m_ui->cboCityTown, m_ui->txtLocatedIn, m_ui->txtEmail,
                    m_ui->txtPhone};
    setUpProfileInputs(m_form, ProfileFamily::EditProfile, m_prompts);
    m_cascade = std::make_unique<LocationCascade>(m_session, ProfileFamily::EditProfile, m_form, this,
                                                  [this] { saveRequired(); });
    ProfileLoadChain::Hooks hooks;
    hooks.arrived = [this](int chunk) { chunkArrived(chunk); };
    hooks.handled = [this](int chunk) { chunkHandled(chunk); };
    m_chain = std::make_unique<ProfileLoadChain>(m_session, ProfileFamily::EditProfile, m_form, *m_cascade, this,
                                                 std::move(hooks));

    for (QLineEdit* box : {m_ui->txtPassword, m_ui->txtFirstName, m_ui->txtLastName, m_ui->txtLocatedIn, m_ui->txtEmail,
                           m_ui->txtPhone}) {
        connect(box, &QLineEdit::textChanged, this, [this] { saveRequired(); });
    }
    connect(m_ui->cmdSave, &QPushButton::clicked, this, [this] { save(); });
    connect(m_ui->cmdFinish, &QPushButton::clicked, this, [this] { close(); });
    m_session.dispatcher().on<protocol::UserDataUpdated>(protocol::UserDataUpdated::code(ProfileFamily::EditProfile),
                                                         this, [this](const protocol::UserDataUpdated&) {
                                                             m_unansweredSave.clear();
                                                             reload();
                                                         });
    // What was asked on a connection that was then lost is asked again: the window would wait
    // for good behind its panel.
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        if (!m_unansweredSave.isEmpty()) {
            m_session.sendCommand(m_unansweredSave);
        } else if (!m_ui->fraLoading->isHidden()) {
            reload();
        }
    });

    setFixedSize(sizeHint());
}

EditProfileWindow::~EditProfileWindow()
{
    // The draft reads the fields: it is written and goes before them.
    if (m_drafts) {
        m_drafts->flush();
        delete m_drafts;
    }
}

void EditProfileWindow::load()
{
    ui::centreOnScreen(this);
    bringToFront();
    showPanel(Loading, 0);
    startLoading();
}

QCoro::Task<> EditProfileWindow::startLoading()
{
    // The offer of a draft is answered before the profile is asked for.
    const QPointer<EditProfileWindow> self(this);
    co_await setUpDrafts();
    if (!self) {
        co_return;
    }
    m_cascade->requestCountries();
    m_chain->start(m_session.currentMember().username);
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

void EditProfileWindow::chunkArrived(int chunk)
{
    m_ui->ProgressBar->setValue(ChunkProgress[size_t(chunk - 1)]);
}

void EditProfileWindow::chunkHandled(int chunk)
{
    if (chunk < 4) {
        m_ui->cmdSave->setEnabled(false);
    } else {
        completeLoad();
    }
}

void EditProfileWindow::completeLoad()
{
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
    m_unsavedChanges = enteredProfile(m_form) != m_session.currentMember();
    // Save waits for the panel to go: until a load completes the lists are still being refilled.
    m_ui->cmdSave->setEnabled(m_unsavedChanges && m_ui->fraLoading->isHidden());
}

void EditProfileWindow::save()
{
    if (!runProfileChecks(m_form, m_prompts, this)) {
        return;
    }
    const protocol::EditUser save{ProfileFamily::EditProfile, enteredProfile(m_form)};
    if (!ui::sendTyped(m_session, m_prompts, this, save)) {
        return;
    }
    showPanel(Saving, 25);
    m_unansweredSave = protocol::encode(save);
}

void EditProfileWindow::reload()
{
    forgetDraft();
    m_cascade->requestCountries();
    m_chain->start(m_session.currentMember().username);
}

QCoro::Task<bool> EditProfileWindow::mayClose()
{
    // Not one expression with the wait: the compiler would wait whatever the left side says.
    if (!m_unsavedChanges) {
        co_return true;
    }
    co_return co_await m_prompts.ask(this, LeaveUnsaved);
}

void EditProfileWindow::closeRefused()
{
    bringToFront();
}

void EditProfileWindow::closing()
{
    if (m_unsavedChanges) {
        forgetDraft();
    }
    Q_EMIT greetingChanged(welcomeText(m_session.currentMember()), locationText(m_session.currentMember()));
}

} // namespace hq::account
