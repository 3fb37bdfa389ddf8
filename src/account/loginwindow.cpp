/*
 * Runs the first window of the program: the login form, its Join and forgotten-password links and
 * the connection status line. A login is sent through the session, and one answer is awaited at a
 * time; the dispatcher's LoginGood, LoginBad and Everify messages end the wait and either hand the
 * member to the program, clear the boxes, or open the verification window. The window hides while
 * the wizard or a logged-in member is in front and comes back through comeBackEmpty or loggedOut
 * with empty boxes. m_loginUnanswered together with the username box's enabled state decides
 * whether Login and the two links can be used.
 */
#include "loginwindow.h"

#include "account/core/memberprofile.h"
#include "everifywindow.h"
#include "newmemberwizard.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/prompts.h"
#include "ui_loginwindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QTcpSocket>

namespace hq::account {

namespace {

const QColor LinkColour(0, 0, 255);
const QColor PressedLinkColour(192, 0, 0);

// A label that looks and acts like a link: dark red while pressed, blue otherwise, and reachable
// from the keyboard (Tab to it, Enter or Space follows it).
class LinkBehaviour final : public QObject
{
public:
    // Parented to the label, so the behaviour is deleted with it.
    LinkBehaviour(QLabel* label, std::function<void()> follow)
        : QObject(label)
        , m_label(label)
        , m_follow(std::move(follow))
    {
        label->setCursor(Qt::PointingHandCursor);
        label->setAccessibleName(label->text());
        label->setAccessibleDescription(QStringLiteral("Link"));
        setColour(LinkColour);
        label->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                setColour(PressedLinkColour);
            }
            // The press is not consumed, so the label still gets keyboard focus and its own mouse
            // handling.
            return false;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            setColour(LinkColour);
            // Like a button, a release outside the label only restores the colour and does not
            // follow the link.
            if (m_label->rect().contains(mouse->position().toPoint())) {
                m_follow();
            }
            return true;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeat is ignored, so holding Enter follows the link once.
            if (key->isAutoRepeat() ||
                (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Space)) {
                return false;
            }
            m_follow();
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Labels draw no focus frame of their own; the underline shows where the keyboard is.
            QFont font = m_label->font();
            font.setUnderline(event->type() == QEvent::FocusIn);
            m_label->setFont(font);
            return false;
        }
        default:
            return false;
        }
    }

private:
    // Only the Active and Inactive groups are set, so a disabled link keeps the style's disabled
    // colour.
    void setColour(const QColor& colour)
    {
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::Active, QPalette::WindowText, colour);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
        m_label->setPalette(palette);
    }

    QLabel* m_label;
    std::function<void()> m_follow;
};

// The logo keeps its colours while the window is disabled, as a picture does.
class LogoPainter final : public QObject
{
public:
    // Parented to the label; the minimum size keeps room for the logo at its device-independent
    // size.
    LogoPainter(QLabel* label, QPixmap logo)
        : QObject(label)
        , m_label(label)
        , m_logo(std::move(logo))
    {
        label->setMinimumSize(m_logo.deviceIndependentSize().toSize());
        label->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint) {
            return false;
        }
        QPainter painter(m_label);
        const QSize size = m_logo.deviceIndependentSize().toSize();
        // Centres the logo in the label: a 200x100 label has centre (99,49) and a 180x54 logo rect
        // centre (89,26), so the logo is drawn from (10,23).
        painter.drawPixmap(QRect(QPoint(), size).translated(m_label->rect().center() - QRect(QPoint(), size).center()),
                           m_logo);
        // Consuming the paint event keeps QLabel's own painting, which greys a disabled label,
        // from running.
        return true;
    }

private:
    QLabel* m_label;
    QPixmap m_logo;
};

// Renders the SVG at device pixels for a sharp logo: a 180x54 default size at ratio 2 gives a
// 360x108 pixmap, which the ratio maps back to 180x54 for layout.
QPixmap renderLogo(qreal ratio)
{
    QSvgRenderer renderer(QStringLiteral(":/account/logo.svg"));
    const QSize size = renderer.defaultSize();
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

// The window flags leave only the title, the system menu and the close button, with no minimise or
// maximise.
LoginWindow::LoginWindow(connection::ClientSession& session, ui::Prompts& prompts,
                         const connection::ProgramServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , ui::WidgetWindow(this, session, connection::WindowId::Client)
    , m_ui(std::make_unique<Ui::LoginWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_services(services)
{
    m_ui->setupUi(this);

    // The painter is owned by the label, so the bare new leaks nothing.
    new LogoPainter(m_ui->imgLogo, renderLogo(devicePixelRatioF()));
    // The logo panel's background is painted white whatever the style's window colour.
    QPalette logoPalette = m_ui->picLogo->palette();
    logoPalette.setColor(QPalette::Window, Qt::white);
    m_ui->picLogo->setPalette(logoPalette);

    QFont linkFont = ui::comicFont(m_ui->lblMember->font());
    linkFont.setPointSizeF(9.75);
    m_ui->lblMember->setFont(linkFont);

    // The link emits a public signal so others can answer Join; the window itself answers it by
    // opening the wizard.
    new LinkBehaviour(m_ui->lblMember, [this] { Q_EMIT joinRequested(); });
    connect(this, &LoginWindow::joinRequested, this, &LoginWindow::openWizard);
    new LinkBehaviour(m_ui->lblForgot, [this] { forgotPassword(); });

    // Both boxes take only field text, refuse typed spaces, and log in on Enter.
    for (QLineEdit* box : {m_ui->txtUsername, m_ui->txtPassword}) {
        ui::restrictToFieldText(box, m_prompts);
        ui::refuseTypedSpaces(box, m_prompts);
        ui::onEnter(box, [this] { login(); });
    }
    connect(m_ui->cmdLogin, &QPushButton::clicked, this, [this] { login(); });
    connect(m_ui->cmdExit, &QPushButton::clicked, this, [this] { exitProgram(); });

    // The status line keeps its room when it goes, so the window does not change size.
    QSizePolicy statusPolicy = m_ui->lblStatus->sizePolicy();
    statusPolicy.setRetainSizeWhenHidden(true);
    m_ui->lblStatus->setSizePolicy(statusPolicy);
    // Two lines of room, so the longest status text does not grow the window.
    m_ui->lblStatus->setMinimumHeight(2 * m_ui->lblStatus->fontMetrics().lineSpacing());
    m_ui->lblStatus->setAccessibleName(QStringLiteral("Connection status"));
    // It speaks while the rest of the window is disabled, so it keeps its colour.
    QPalette statusPalette = m_ui->lblStatus->palette();
    statusPalette.setColor(QPalette::Disabled, QPalette::WindowText,
                           statusPalette.color(QPalette::Active, QPalette::WindowText));
    m_ui->lblStatus->setPalette(statusPalette);
    // The size is fixed after the status line has its reserved height, so hiding or changing it
    // does not resize the window.
    setFixedSize(sizeHint());

    connection::Dispatcher& dispatcher = m_session.dispatcher();
    dispatcher.on<protocol::LoginGood>(this, [this](const protocol::LoginGood& good) { loginGood(good); });
    dispatcher.on<protocol::LoginBad>(this, [this](const protocol::LoginBad&) { loginBad(); });
    dispatcher.on<protocol::Everify>(this, [this](const protocol::Everify&) { openVerification(); });
    // A login lost with its connection is never answered.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { setLoginAnswered(); });
    // A Logout message ends the program rather than returning to the login form.
    dispatcher.on<protocol::Logout>(this, [this](const protocol::Logout&) { m_session.endProgram(); });
}

LoginWindow::~LoginWindow() = default;

// Centres the window on its screen before showing it; the login controls stay off until
// thawAfterReconnect turns them on.
void LoginWindow::load()
{
    if (const QScreen* display = screen()) {
        move(display->availableGeometry().center() - rect().center());
    }
    bringToFront();
    setLoginControlsEnabled(false);
}

// The controls go off first so setLoginAnswered also sees a disabled username box.
void LoginWindow::freezeForReconnect()
{
    setLoginControlsEnabled(false);
    setWindowEnabled(false);
}

// The window comes back in front of owner, enabled, with the login controls on and focus in
// Username.
void LoginWindow::thawAfterReconnect(connection::WindowHandle* owner)
{
    showInFrontOf(owner);
    setWindowEnabled(true);
    setLoginControlsEnabled(true);
    m_ui->txtUsername->setFocus();
}

// Only the first connection is reported: after Connected the line is hidden and later statuses are
// ignored, so a later drop does not bring it back.
void LoginWindow::showConnectionStatus(connection::ConnectionKeeper::Status status)
{
    if (m_everConnected) {
        return;
    }
    switch (status) {
    case connection::ConnectionKeeper::Status::Connected:
        m_everConnected = true;
        m_ui->lblStatus->hide();
        return;
    case connection::ConnectionKeeper::Status::Unreachable:
        m_ui->lblStatus->setText(QStringLiteral("Cannot reach the Hollowquay service. Still trying…"));
        break;
    case connection::ConnectionKeeper::Status::Connecting:
        m_ui->lblStatus->setText(QStringLiteral("Connecting to the Hollowquay service…"));
        break;
    }
    m_ui->lblStatus->show();
}

void LoginWindow::closing()
{
    m_session.endProgram();
}

// setLoginAnswered runs with the current pending state, so turning the controls on still keeps
// Login and the links off while a login waits.
void LoginWindow::setLoginControlsEnabled(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{m_ui->txtUsername, m_ui->txtPassword, m_ui->lblMember,
                                                            m_ui->lblForgot, m_ui->cmdLogin, m_ui->cmdExit}) {
        control->setEnabled(enabled);
    }
    setLoginAnswered(!m_loginUnanswered);
    // The boxes' white background shows them as usable; disabled, they take the button face
    // colour.
    const QColor background = enabled ? QColor(Qt::white) : ui::buttonFaceColour();
    ui::setBackground(m_ui->txtUsername, background);
    ui::setBackground(m_ui->txtPassword, background);
}

void LoginWindow::login()
{
    // One login at a time, and no other way out of the window until it is answered: a late answer
    // would find the member elsewhere (a refusal ends the service's session under the main window, a
    // welcome opens it behind the new member wizard).
    if (m_loginUnanswered) {
        return;
    }
    // A login is only awaited when it was sent and the session is connected; one typed while
    // offline leaves the controls free.
    if (ui::sendTyped(m_session, m_prompts, this,
                      protocol::Login{m_ui->txtUsername->text(), m_ui->txtPassword->text()}) &&
        m_session.isConnected()) {
        m_loginUnanswered = true;
        setLoginAnswered(false);
    }
}

// Login and the links come on only when no answer is awaited and the login controls are on; while
// the window is frozen the username box is disabled, so an answer arriving then leaves them off.
void LoginWindow::setLoginAnswered(bool answered)
{
    m_loginUnanswered = !answered;
    for (QWidget* control : std::initializer_list<QWidget*>{m_ui->cmdLogin, m_ui->lblMember, m_ui->lblForgot}) {
        control->setEnabled(answered && m_ui->txtUsername->isEnabled());
    }
}

// The username is the only thing sent; the notice is shown only after sendTyped accepts the
// request.
void LoginWindow::forgotPassword()
{
    const QString username = m_ui->txtUsername->text();
    if (username.isEmpty()) {
        m_prompts.error(this, QStringLiteral("You must fill in the Username field to continue."));
        m_ui->txtUsername->setFocus();
        return;
    }
    if (!ui::sendTyped(m_session, m_prompts, this, protocol::RequestPass{username})) {
        return;
    }
    m_prompts.notify(this, QStringLiteral("Send Password"),
                     QStringLiteral("Your reset password will be emailed to you manually within 24 hours using the "
                                    "email address you provided when signing up."));
}

void LoginWindow::exitProgram()
{
    // The socket is aborted before closing so no further message is read; closing the window then
    // ends the program.
    m_session.mainSocket()->abort();
    close();
}

// Copies the answer's fields into a copy of the current member and stores it back, so fields the
// answer lacks keep their values.
void LoginWindow::loginGood(const protocol::LoginGood& good)
{
    setLoginAnswered();
    connection::MemberProfile member = m_session.currentMember();
    member.username = good.username;
    member.firstName = good.firstName;
    member.lastName = good.lastName;
    member.cityTown = good.cityTown;
    member.provState = good.provState;
    member.country = good.country;
    member.phone = good.phone;
    member.email = good.email;
    m_session.setCurrentMember(member);

    connection::WindowRegistry& registry = m_session.registry();
    // A verification window still in front is closed, since the member no longer needs it.
    if (registry.activeWindow() == connection::WindowId::Everify) {
        if (auto* verification = dynamic_cast<ui::WidgetWindow*>(registry.window(connection::WindowId::Everify))) {
            if (QWidget* widget = verification->windowWidget()) {
                widget->close();
            }
        }
    }

    // The window hides before loggedIn so the main window the program opens takes its place.
    hide();
    Q_EMIT loggedIn();
}

// Both boxes are cleared, not only the password, and focus returns to Username.
void LoginWindow::loginBad()
{
    setLoginAnswered();
    m_prompts.error(this, QStringLiteral("The Usename and/or Password was not a match to our database, please try "
                                         "again."));
    m_ui->txtUsername->clear();
    m_ui->txtPassword->clear();
    m_ui->txtUsername->setFocus();
}

// The typed username is stored on the current member before the verification window opens.
void LoginWindow::openVerification()
{
    setLoginAnswered();
    connection::MemberProfile member = m_session.currentMember();
    member.username = m_ui->txtUsername->text();
    m_session.setCurrentMember(member);
    // One verification window is reused while it lives; the QPointer becomes null when it is
    // deleted, and its closed signal also clears it and brings the login form back empty.
    if (!m_verification) {
        m_verification = new EverifyWindow(m_session, m_prompts, this);
        connect(m_verification, &EverifyWindow::closed, this, [this] {
            m_verification = nullptr;
            comeBackEmpty();
        });
    }
    m_verification->load();
}

void LoginWindow::openWizard()
{
    // The login window hides in both cases, since the wizard stands in its place.
    hide();
    // A wizard that has closed is on its way out: Join opens a new one.
    if (m_wizard && !m_wizard.get()->isHidden()) {
        m_session.registry().bringToFront(connection::WindowId::NewMember);
        return;
    }
    NewMemberWizard* wizard = m_wizard.open(m_session, m_prompts, m_services);
    // Each new wizard is connected once, so its close brings the login form back empty.
    connect(wizard, &NewMemberWizard::closed, this, [this] { comeBackEmpty(); });
    wizard->load();
}

// The window is enabled again before showing, in case a freeze left it off, and the registry
// brings it to the front.
void LoginWindow::comeBackEmpty()
{
    setWindowEnabled(true);
    loggedOut();
    m_session.registry().bringToFront(connection::WindowId::Client);
    m_ui->txtUsername->setFocus();
}

// Clears both boxes, shows and activates the window, and puts focus in Username.
void LoginWindow::loggedOut()
{
    m_ui->txtUsername->clear();
    m_ui->txtPassword->clear();
    show();
    activateWindow();
    m_ui->txtUsername->setFocus();
}

} // namespace hq::account
