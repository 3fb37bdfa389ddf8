/*
 * Runs the four-step sign-up: terms to accept, a username the server must find free, the profile
 * entry, and a last Done page. Next and Previous move between steps through selectStep, while the
 * server's answers to the username check and the profile save move the wizard on. A request whose
 * answer gates the buttons is kept as an encoded body and sent again when the connection returns,
 * and m_namesAsked pairs each UsernameFree or UsernameTaken answer with the name asked, in order.
 * Closing before the last step asks the server to delete the username record, and the window
 * deletes itself on close.
 */
#include "newmemberwizard.h"

#include "connection/session.h"
#include "protocol/wire.h"
#include "spelling/spellchecking.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/prompts.h"
#include "ui_newmemberwizard.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QTcpSocket>

namespace hq::account {

namespace {

const QColor CurrentStepColour(192, 0, 0);
const QColor OtherStepColour(Qt::black);

// Both roles are set in every group, so the colour holds on the white panel and when disabled.
void setTextColour(QWidget* label, const QColor& colour)
{
    QPalette palette = label->palette();
    // On the white side panel a label draws with the text role.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    label->setPalette(palette);
}

// A waiting input is greyed by its background; its text stays readable on it.
void setInputEnabled(QWidget* input, bool enabled)
{
    input->setEnabled(enabled);
    // A waiting input gets the grey text colour as its background instead of the style's disabled
    // look.
    const QColor background = enabled ? ui::windowColour() : ui::greyTextColour();
    ui::setBackground(input, background);
    QPalette palette = input->palette();
    if (qobject_cast<QComboBox*>(input)) {
        // A drop-down list that only allows a choice draws its face with the button role.
        const QPalette normal = QApplication::palette(input);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Button, enabled ? normal.color(group, QPalette::Button) : background);
        }
    }
    // Disabled text takes the active colour, so what was entered stays readable while the input
    // waits.
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, palette.color(QPalette::Active, QPalette::ButtonText));
    input->setPalette(palette);
}

} // namespace

// m_form comes from setUpForm, which runs setupUi first, so the cascade and chain built from
// m_form get the real widgets.
NewMemberWizard::NewMemberWizard(connection::ClientSession& session, ui::Prompts& prompts,
                                 const connection::ProgramServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::NewMember)
    , m_ui(std::make_unique<::Ui::NewMemberWizard>())
    , m_session(session)
    , m_prompts(prompts)
    , m_form(setUpForm(services.speller))
    , m_cascade(session, ProfileFamily::NewMember, m_form, this)
    , m_chain(session, ProfileFamily::NewMember, m_form, m_cascade, this)
{
    // The wizard is deleted once closed, so the login window opens a new one for the next Join.
    setAttribute(Qt::WA_DeleteOnClose);
    m_stepPanels = {m_ui->fraStep1, m_ui->fraStep2, m_ui->fraStep3, m_ui->fraStep4};
    m_stepLabels = {m_ui->lblStep1, m_ui->lblStep2, m_ui->lblStep3, m_ui->lblStep4};

    m_ui->picSide->setBackgroundRole(QPalette::Base);
    // The logo is drawn at a fixed 180x54.
    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/account/logo.svg")).pixmap(QSize(180, 54)));
    for (QLabel* title : {m_ui->lblWelcome, m_ui->lblWelcome4}) {
        title->setFont(ui::comicFont(title->font()));
    }
    for (QLabel* label : m_stepLabels) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    m_ui->rtbTermsofuse->setMinimumSize(420, 240);

    setUpProfileInputs(m_form, ProfileFamily::NewMember, m_prompts);
    // Enter checks the name without locking the step; Next passes true and waits for the answer.
    ui::onEnter(m_ui->txtUsername, [this] { checkUsername(false); });
    connect(m_ui->cmdNext, &QPushButton::clicked, this, [this] { next(); });
    connect(m_ui->cmdPrevious, &QPushButton::clicked, this, [this] { previous(); });
    // Cancel goes through close, so closing deletes the username record and brings the login form
    // back.
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    // Answers that were due on a dropped connection never come.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { m_namesAsked.clear(); });
    // On reconnect the gated request is sent again; only a username check puts its name back in
    // the queue, since a profile save clears the name.
    connect(m_session.mainSocket(), &QAbstractSocket::connected, this, [this] {
        if (!m_unansweredBody.isEmpty()) {
            m_session.sendCommand(m_unansweredBody);
            if (!m_unansweredName.isEmpty()) {
                m_namesAsked.push_back(m_unansweredName);
            }
        }
    });

    connection::Dispatcher& dispatcher = m_session.dispatcher();
    dispatcher.on<protocol::TermsOfUse>(
        this, [this](const protocol::TermsOfUse& terms) { m_ui->rtbTermsofuse->setPlainText(terms.text); });
    dispatcher.on<protocol::UsernameFree>(this, [this](const protocol::UsernameFree&) { usernameFree(); });
    dispatcher.on<protocol::UsernameTaken>(this, [this](const protocol::UsernameTaken&) { usernameTaken(); });
    // Only the new member family's save answer moves the wizard to the last step.
    dispatcher.on<protocol::UserDataUpdated>(protocol::UserDataUpdated::code(ProfileFamily::NewMember), this,
                                             [this](const protocol::UserDataUpdated&) { profileStored(); });

    setFixedSize(sizeHint());
}

NewMemberWizard::~NewMemberWizard() = default;

// Only the located-in box is spell-checked as the member types.
ProfileForm NewMemberWizard::setUpForm(spelling::Speller* speller)
{
    m_ui->setupUi(this);
    spelling::checkAsYouType({m_ui->txtLocatedIn}, speller);
    ProfileForm form;
    form.txtUsername = m_ui->txtUsername;
    form.txtPassword = m_ui->txtPassword;
    form.txtConfirmPassword = m_ui->txtConfirmPassword;
    form.txtFirstName = m_ui->txtFirstName;
    form.txtLastName = m_ui->txtLastName;
    form.cboCountry = m_ui->cboCountry;
    form.cboProvState = m_ui->cboProvState;
    form.cboCityTown = m_ui->cboCityTown;
    form.txtLocatedIn = m_ui->txtLocatedIn;
    form.txtEmail = m_ui->txtEmail;
    form.txtPhone = m_ui->txtPhone;
    return form;
}

// Each load asks for the terms again and starts over at step 1.
void NewMemberWizard::load()
{
    // Centred when it first comes up; a later Load only brings it to the front.
    if (!isRegistered()) {
        ui::centreOnScreen(this);
    }
    bringToFront();
    m_session.send(protocol::CallTermsOfUse{});
    selectStep(1);
}

// Steps outside 1 to 4 are ignored. Cancel is off on step 4, where the profile is stored and a
// close must not delete it.
void NewMemberWizard::selectStep(int step)
{
    if (step < 1 || step > 4) {
        return;
    }
    m_currentStep = step;
    for (int i = 0; i < 4; ++i) {
        const bool current = i + 1 == step;
        setTextColour(m_stepLabels[i], current ? CurrentStepColour : OtherStepColour);
        // The colour alone would not tell a screen reader where the member is.
        m_stepLabels[i]->setAccessibleDescription(current ? QStringLiteral("Current step") : QString());
    }
    m_ui->stkSteps->setCurrentWidget(m_stepPanels[step - 1]);
    m_ui->cmdPrevious->setEnabled(step > 1);
    m_ui->cmdPrevious->setText(QStringLiteral("<< Previous"));
    m_ui->cmdNext->setEnabled(true);
    m_ui->cmdNext->setText(step == 1   ? QStringLiteral("Accept")
                           : step == 4 ? QStringLiteral("Done")
                                       : QStringLiteral("Next >>"));
    m_ui->cmdCancel->setEnabled(step < 4);

    // Step 2 turns the username box back on after a check from Next locked it; step 3 starts the
    // chain with the confirmed username.
    if (step == 2) {
        setInputEnabled(m_ui->txtUsername, true);
        m_ui->txtUsername->setFocus();
    } else if (step == 3) {
        setProfileInputsEnabled(true);
        m_chain.start(m_ui->txtUsername->text());
        m_ui->txtPassword->setFocus();
    }
}

void NewMemberWizard::next()
{
    switch (m_currentStep) {
    case 1:
        selectStep(2);
        break;
    case 2:
        checkUsername(true);
        break;
    // The saved profile waits for UserDataUpdated; until then the inputs and buttons stay off and
    // the encoded body is kept for a resend.
    case 3: {
        if (!runProfileChecks(m_form, m_prompts, this)) {
            return;
        }
        const protocol::EditUser save{ProfileFamily::NewMember, enteredProfile(m_form)};
        if (!ui::sendTyped(m_session, m_prompts, this, save)) {
            return;
        }
        m_unansweredBody = protocol::encode(save);
        // A cleared name keeps the resend on reconnect from queueing a username for this save.
        m_unansweredName.clear();
        setProfileInputsEnabled(false);
        setButtonsEnabled(false);
        break;
    }
    case 4:
        close();
        break;
    default:
        break;
    }
}

void NewMemberWizard::previous()
{
    switch (m_currentStep) {
    case 2:
        selectStep(1);
        break;
    // Going back from the profile deletes the username record the server holds; if that cannot be
    // sent, the wizard stays on step 3.
    case 3:
        if (!ui::sendTyped(m_session, m_prompts, this, protocol::DeleteUser{m_ui->txtUsername->text()})) {
            return;
        }
        selectStep(2);
        break;
    case 4:
        selectStep(3);
        break;
    default:
        break;
    }
}

// The name is queued only when connected, since only then is an answer awaited. With Enter pressed
// on "ann" then on "bob", the queue holds ann then bob, and the first answer belongs to ann.
void NewMemberWizard::checkUsername(bool fromNext)
{
    const QString name = m_ui->txtUsername->text();
    if (name.isEmpty()) {
        m_prompts.error(this, QStringLiteral("You must enter a username to continue."));
        m_ui->txtUsername->setFocus();
        return;
    }
    const protocol::CheckUsername check{name};
    if (!ui::sendTyped(m_session, m_prompts, this, check)) {
        return;
    }
    const QString body = protocol::encode(check);
    if (m_session.isConnected()) {
        m_namesAsked.push_back(name);
    }
    // From Next the request is remembered for a resend and the step is locked until the answer;
    // from Enter nothing is locked, but a Free answer still moves to step 3.
    if (fromNext) {
        m_unansweredBody = body;
        m_unansweredName = name;
        setInputEnabled(m_ui->txtUsername, false);
        setButtonsEnabled(false);
    }
}

void NewMemberWizard::usernameFree()
{
    m_unansweredBody.clear();
    // The server holds a record for the name it was asked about; the box may have been edited since.
    if (!m_namesAsked.empty()) {
        const QString confirmed = m_namesAsked.front();
        m_namesAsked.pop_front();
        if (m_ui->txtUsername->text() != confirmed) {
            m_ui->txtUsername->setText(confirmed);
        }
    }
    // The profile boxes except password and location are cleared, so a name chosen again starts a
    // fresh profile.
    selectStep(3);
    m_ui->lblMessage3->setText(QStringLiteral("The username ") + m_ui->txtUsername->text() +
                               QStringLiteral(" is available for use. The fields below allow buyers to contact you "
                                              "about your listings. Please fill in the information below:"));
    m_ui->txtPassword->setFocus();
    m_ui->txtFirstName->clear();
    m_ui->txtLastName->clear();
    m_ui->txtEmail->clear();
    m_ui->txtPhone->clear();
}

// The asked name leaves the queue; the box is cleared and the buttons come back, and step 2 turns
// the box on again.
void NewMemberWizard::usernameTaken()
{
    m_unansweredBody.clear();
    if (!m_namesAsked.empty()) {
        m_namesAsked.pop_front();
    }
    m_prompts.error(this, QStringLiteral("The username you have entered already exsists."));
    m_ui->txtUsername->clear();
    setButtonsEnabled(true);
    selectStep(2);
    m_ui->txtUsername->setFocus();
}

// The save is answered, so nothing is kept for a resend.
void NewMemberWizard::profileStored()
{
    m_unansweredBody.clear();
    selectStep(4);
    m_ui->cmdNext->setFocus();
}

void NewMemberWizard::setButtonsEnabled(bool enabled)
{
    for (QPushButton* button : {m_ui->cmdPrevious, m_ui->cmdNext, m_ui->cmdCancel}) {
        button->setEnabled(enabled);
    }
}

void NewMemberWizard::setProfileInputsEnabled(bool enabled)
{
    // The ten profile inputs, all greyed or restored together while a save waits.
    for (QWidget* input : std::initializer_list<QWidget*>{
             m_ui->txtPassword, m_ui->txtConfirmPassword, m_ui->txtFirstName, m_ui->txtLastName, m_ui->cboCountry,
             m_ui->cboProvState, m_ui->cboCityTown, m_ui->txtLocatedIn, m_ui->txtEmail, m_ui->txtPhone}) {
        setInputEnabled(input, enabled);
    }
}

void NewMemberWizard::closing()
{
    // Before Done the record for the box's username is deleted; after the profile is stored it is
    // kept.
    if (m_currentStep < 4) {
        m_session.send(protocol::DeleteUser{m_ui->txtUsername->text()});
    }
    // closed lets the login window come back empty.
    Q_EMIT closed();
}

} // namespace hq::account
