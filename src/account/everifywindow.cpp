/*
 * The e-mail verification window. It sends the typed code together with the member's username, and
 * when the service answers EverifyBad it shows an error and empties the box. It can also ask for
 * the e-mail again, after which it closes once its notice has been read. Its width is fixed, and
 * its height follows from its wrapped texts.
 */
#include "everifywindow.h"

#include "connection/session.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/prompts.h"
#include "ui_everifywindow.h"

#include <QIcon>

namespace hq::account {

namespace {

constexpr int WindowWidth = 460;

} // namespace

EverifyWindow::EverifyWindow(connection::ClientSession& session, ui::Prompts& prompts, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::Everify)
    , m_ui(std::make_unique<::Ui::EverifyWindow>())
    , m_session(session)
    , m_prompts(prompts)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    m_ui->imgLogo->setPixmap(QIcon(QStringLiteral(":/account/logo.svg")).pixmap(QSize(320, 96)));
    m_ui->Shape1->setBackgroundRole(QPalette::Base);
    m_ui->lblWelcome->setFont(ui::comicFont(m_ui->lblWelcome->font()));

    ui::restrictToFieldText(m_ui->txtCode, m_prompts);
    ui::onEnter(m_ui->txtCode, [this] { verify(); });
    connect(m_ui->cmdVerify, &QPushButton::clicked, this, [this] { verify(); });
    connect(m_ui->cmdSendEmailAgain, &QPushButton::clicked, this, [this] { sendEmailAgain(); });
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    // Only the refusal is handled here; no other answer to the check is registered in this window.
    m_session.dispatcher().on<protocol::EverifyBad>(this, [this](const protocol::EverifyBad&) { verificationBad(); });

    // The wrapped texts decide the height once the width is set.
    layout()->activate();
    // The width is fixed at 460, and the height is whatever the layout needs for that width.
    setFixedSize(WindowWidth, layout()->totalHeightForWidth(WindowWidth));
}

EverifyWindow::~EverifyWindow() = default;

void EverifyWindow::load()
{
    // Centred when it first comes up; a later Load only brings it to the front.
    if (!isRegistered()) {
        ui::centreOnScreen(this);
    }
    bringToFront();
    m_ui->txtCode->setFocus();
}

void EverifyWindow::closing()
{
    Q_EMIT closed();
}

void EverifyWindow::verify()
{
    const QString code = m_ui->txtCode->text();
    // An empty code is never sent; only an error is shown.
    if (code.isEmpty()) {
        m_prompts.error(this, QStringLiteral("Verification code field cannot be blank. Please enter the code "
                                             "e-mailed to you."));
        return;
    }
    ui::sendTyped(m_session, m_prompts, this, protocol::EverifyCheck{m_session.currentMember().username, code});
}

QCoro::Task<> EverifyWindow::sendEmailAgain()
{
    // The request goes out before the notice, so it is sent even if the window closes while the
    // notice is open.
    m_session.send(protocol::RequestEverify{m_session.currentMember().username});
    // The notice is a child of this window: it is read before the window goes.
    const QPointer<EverifyWindow> self(this);
    co_await m_prompts.notify(this, QStringLiteral("Send Email Again"),
                              QStringLiteral("The verification code will be emailed to you manually within 24 hours "
                                             "using the email address you provided when signing up."));
    // The window deletes itself on close, so it may already be gone when the notice is dismissed.
    if (self) {
        close();
    }
}

void EverifyWindow::verificationBad()
{
    m_prompts.error(this, QStringLiteral("The verification code you entered is incorrect. Please enter the code "
                                         "e-mailed to you."));
    // The wrong code is cleared, so the next attempt starts from an empty box.
    m_ui->txtCode->clear();
    m_ui->txtCode->setFocus();
}

} // namespace hq::account
