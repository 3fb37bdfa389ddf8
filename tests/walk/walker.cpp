#include "walker.h"

#include "relay.h"

#include "app/clientprogram.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "mainservice.h"
#include "photoreceiver.h"
#include "seed.h"
#include "server.h"
#include "ui/widgetwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <QScopeGuard>

#include <algorithm>
#include <limits>

namespace hq::walk {

namespace {

constexpr int TickMs = 10;
// How long the window in front may stay unusable once the service can be reached. The sanitizer
// build runs several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 UsableWithinMs = 5000;
#else
constexpr qint64 UsableWithinMs = 2000;
#endif
constexpr qint64 ReplayTargetWaitMs = 8000;
// The service holds a login for up to a minute after failed ones.
constexpr qint64 ReplayArrivalWaitMs = 65000;
constexpr qint64 OptionalWaitMs = 300;
constexpr qint64 FinishWithinMs = 60000;
constexpr qint64 LoginAnswerMs = 2200;

const QString Long300 = QStringLiteral("@long300");
const QString MemberToVerify = QStringLiteral("walkerjoined");
// Typed as the verification code: the code the service holds for the member logging in.
const QString RightCode = QStringLiteral("@code");
const QString LogOutMark = QStringLiteral("# log out");
// Trail lines that record what timing decided: an event the service sent that reached the client,
// and the pause the walk made before its next step.
const QString ArrivedMark = QStringLiteral("< ");
const QString PauseMark = QStringLiteral("pause ");
// The windows shown when a step was taken, and which could be used: the client's own timers (the
// reconnection's beat) decide when it freezes them.
const QString WindowsMark = QStringLiteral("@ ");

QString expand(const QString& text)
{
    if (text == Long300) {
        QString out;
        while (out.size() < 300) {
            out += QStringLiteral("Lorem ipsum dolor ");
        }
        return out.left(300);
    }
    return text;
}

QString quoted(const QString& step)
{
    QString out = step;
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

bool isInput(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return !line->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        return !plain->isReadOnly();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
        return !rich->isReadOnly();
    }
    return false;
}

bool isLink(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) && w->accessibleDescription() == QLatin1String("Link");
}

bool usableControl(const QWidget* w)
{
    return w->isVisible() && w->isEnabled() && !w->objectName().isEmpty();
}

// Controls that only leave a window or the program: a window where nothing else works is stuck.
bool onlyLeaves(const QWidget* w)
{
    static const QStringList leaving{QStringLiteral("cmdCancel"), QStringLiteral("cmdExit"),
                                     QStringLiteral("picLogout"), QStringLiteral("picEditProfile")};
    return leaving.contains(w->objectName());
}

// A box's button as a step names it: the first word of its caption ("yes", "ok", "resume", "keep").
QString answerWord(const QAbstractButton* button)
{
    return button->text().remove(u'&').section(u' ', 0, 0).toLower();
}

QAbstractButton* answerButton(const QMessageBox* box, const QString& word)
{
    const auto buttons = box->buttons();
    for (QAbstractButton* button : buttons) {
        if (answerWord(button) == word) {
            return button;
        }
    }
    return nullptr;
}

struct Candidate
{
    double weight;
    QString step;
};

} // namespace

quint64 seedOfTheDay()
{
    bool ok = false;
    const quint64 given = qEnvironmentVariable("HQ_WALK_SEED").toULongLong(&ok);
    if (ok) {
        return given;
    }
    return quint64(QDate::currentDate().toJulianDay());
}

// ---- prompts

QCoro::Task<ui::Answer> WalkPrompts::showMessage(QWidget* parent, const QString& text, const QString& title,
                                                 ui::Icon icon, ui::Buttons buttons)
{
    m_walker.noteBox(title, text);
    ++openBoxes;
    const ui::Answer answer = co_await m_real.showMessage(parent, text, title, icon, buttons);
    --openBoxes;
    co_return answer;
}

QString WalkPrompts::chooseFile(QWidget*, const QString&, const QString&, const QString&)
{
    return m_walker.takeFileChoice();
}

void WalkPrompts::openUrl(const QUrl& url)
{
    m_walker.noteUrl(url);
}

void WalkPrompts::beep()
{}

// ---- the walk

Walker::Walker(quint64 seed)
    : m_seed(seed)
    , m_random(seed)
    , m_relay(std::make_unique<Relay>())
{
    m_clock.start();
    // What the service sent, in the order the client took it in: a replay gives it back so.
    connect(m_relay.get(), &Relay::delivered, this, [this](const QString& event) { trail(ArrivedMark + event); });
    const QString trailPath = qEnvironmentVariable("HQ_WALK_TRAIL");
    if (!trailPath.isEmpty()) {
        m_trail.setFileName(trailPath);
        if (m_trail.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            m_trail.write(QStringLiteral("seed %1\n").arg(seed).toUtf8());
        }
    }
}

Walker::~Walker()
{
    m_client.reset();
    m_relay.reset();
    m_server.reset();
    const QString connection = QStringLiteral("walk-%1").arg(quintptr(this));
    QSqlDatabase::removeDatabase(connection);
}

bool Walker::setUp()
{
    if (!m_data.isValid() || !m_photos.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    // Small photos, so that an upload at the protocol's pace takes a moment; and one that is none.
    const struct
    {
        const char* name;
        int width;
        int height;
    } images[] = {{"small.png", 64, 48},
                  {"small.jpg", 80, 60},
                  {"tall.bmp", 30, 90},
                  {"wide.gif", 120, 20},
                  // A photo as a camera of old took it, reduced before it is sent: seconds at the protocol's pace.
                  {"camera.jpg", 640, 480}};
    for (const auto& image : images) {
        QImage picture(image.width, image.height, QImage::Format_RGB32);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
            }
        }
        const QString path = m_photos.filePath(QLatin1String(image.name));
        if (!picture.save(path)) {
            // A format this Qt cannot write is simply not offered.
            continue;
        }
        m_photoFiles << QLatin1String(image.name);
    }
    QFile broken(m_photos.filePath(QStringLiteral("broken.jpg")));
    if (broken.open(QIODevice::WriteOnly)) {
        broken.write("not a picture at all");
        broken.close();
        m_photoFiles << QStringLiteral("broken.jpg");
    }
    // Files of listings to import beside the photos: one that posts (a photo included), one with faults
    // on its lines, and one that is no such file.
    const struct
    {
        const char* name;
        const char* text;
    } listings[] = {
        {"listings.csv",
         "Title,Category,Sub-Category,Description,Method,Price,Memo,Specific 1,Specific 2,"
         "Specific 3,Specific 4,Specific 5,Photo 1\r\n"
         "Walk car,Vehicles,Cars & Trucks,Runs,Price,4500,Two owners,Mazda,3,2015,98000,Red,small.jpg\r\n"
         "Walk van,Vehicles,Cars & Trucks,Rides,Swap,,New tires,Ford,T,2019,10,Blue,\r\n"},
        {"faults.csv", "Title,Category,Sub-Category,Method,Price,Photo 1\r\n"
                       "Boat,Boats,Sail,Price,,missing.jpg\r\n"
                       ",Vehicles,Cars & Trucks,Each,abc,\r\n"},
        {"notalist.csv", "\"unterminated,quote\r\n"},
    };
    for (const auto& file : listings) {
        QFile out(m_photos.filePath(QLatin1String(file.name)));
        if (out.open(QIODevice::WriteOnly) && out.write(file.text) > 0) {
            m_listingFiles << QLatin1String(file.name);
        }
    }
    if (!startService()) {
        return false;
    }
    addMemberToVerify();
    m_prompts = std::make_unique<WalkPrompts>(*this);
    return startClient();
}

bool Walker::startService()
{
    server::ServerConfig config;
    config.dataDir = m_data.path();
    config.webPort = m_webPort;
    config.mainPort = m_mainPort;
    config.photoPort = m_photoPort;
    // The walk types wrong passwords often; held for up to a minute after them, as the service holds
    // a stranger's guesses, the member would spend most of the walk at the door.
    config.loginDelayMax = std::chrono::seconds(2);
    auto service = std::make_unique<server::Server>(config);
    QString error;
    if (!service->start(&error)) {
        m_failure = QStringLiteral("the service did not start: ") + error;
        return false;
    }
    m_mainPort = service->mainPort();
    m_photoPort = service->photoPort();
    m_webPort = service->webPort();
    m_server = std::move(service);
    if (!m_relay->listen(m_relay->port(), m_mainPort)) {
        m_failure = QStringLiteral("the walk's relay cannot listen");
        return false;
    }
    m_reachableSince = m_clock.elapsed();
    m_serviceBackAt = -1;
    return true;
}

void Walker::addMemberToVerify()
{
    // Joined but not verified yet: its login leads to the verification window, which the new member
    // wizard alone reaches too seldom.
    server::Store& store = m_server->store();
    const qint64 id = store.members().reserveName(MemberToVerify);
    const auto demo = store.members().byName(QString::fromLatin1(server::DemoUsername));
    if (id == 0 || !demo) {
        return;
    }
    connection::MemberProfile profile = demo->profile;
    profile.username = MemberToVerify;
    profile.email = QStringLiteral("walker@example.org");
    if (store.members().storeProfile(id, profile,
                                     m_server->secretBox().seal(QString::fromLatin1(server::DemoPassword)))) {
        m_joinNames << MemberToVerify;
    }
}

void Walker::stopService()
{
    m_relay->stopListening();
    m_server.reset();
}

void Walker::dropConnections(bool photo)
{
    if (!m_server) {
        return;
    }
    if (photo) {
        const auto sockets = m_server->photoReceiver()->findChildren<QTcpSocket*>();
        for (QTcpSocket* socket : sockets) {
            socket->abort();
        }
        return;
    }
    // As the service drops a connection it has lost: the session may be taken up again.
    const auto connections = m_server->mainService()->findChildren<server::ClientConnection*>();
    for (server::ClientConnection* connection : connections) {
        connection->abortAsLost();
    }
}

bool Walker::startClient()
{
    connection::Endpoints endpoints;
    endpoints.webHost = QStringLiteral("127.0.0.1:%1").arg(m_webPort);
    endpoints.mainPort = m_relay->port();
    endpoints.photoPort = m_photoPort;
    m_client = std::make_unique<app::ClientProgram>(endpoints, m_prompts.get());
    // Drafts outlive a client that ended, so that the next one offers them.
    m_client->keepDrafts(m_data.filePath(QStringLiteral("drafts")));
    // So does an import's outbox, which the next login takes up again.
    m_client->keepOutbox(m_data.filePath(QStringLiteral("outbox")));
    m_ended = false;
    m_endExpected = false;
    connect(m_client.get(), &app::ClientProgram::ended, this, [this] {
        m_ended = true;
        if (!m_endExpected && m_mode != Mode::Finish) {
            fail(QStringLiteral("the program ended without the member quitting it"));
        }
    });
    m_client->start();
    return true;
}

void Walker::noteLeftToSweep()
{
    if (!m_client || !m_client->services().addedListings) {
        return;
    }
    // A member who logged out while the service was away: the delete or publish of a listing left
    // then waits for that member's next login, and without one the service's sweep removes it.
    const QStringList waiting = m_client->services().addedListings->waitingMembers();
    for (const QString& member : waiting) {
        if (!m_leftToSweep.contains(member)) {
            m_leftToSweep << member;
            note(QStringLiteral("# left to the service's sweep: the listings %1 left while away").arg(member));
        }
    }
}

void Walker::restartClientIfEnded()
{
    // Only from the outermost step: nothing of the old program may be running below.
    if (!m_ended || m_depth != 1 || m_prompts->openBoxes > 0) {
        return;
    }
    noteLeftToSweep();
    m_client.reset();
    note(QStringLiteral("# the program ended; started again"));
    startClient();
}

void Walker::noteBox(const QString& title, const QString& text)
{
    note(QStringLiteral("# box %1: %2").arg(title, text.left(90).replace(u'\n', u' ')));
    // A member the wizard made with a password the walk does not know: each refused login makes the
    // service hold the next one longer, and the walk then stays at the door.
    if (text.contains(QLatin1String("not a match")) && m_loginName != QLatin1String(server::DemoUsername)) {
        m_refusedNames.insert(m_loginName);
    }
}

QString Walker::takeFileChoice()
{
    const QString chosen = m_pendingFile;
    m_pendingFile.clear();
    note(QStringLiteral("# file dialog: ") + (chosen.isEmpty() ? QStringLiteral("cancelled") : chosen));
    return chosen.isEmpty() ? QString() : m_photos.filePath(chosen);
}

void Walker::noteUrl(const QUrl& url)
{
    note(QStringLiteral("# browser: ") + url.toString());
}

QString Walker::report() const
{
    QString out = QStringLiteral("walk seed %1 (HQ_WALK_SEED=%1 to repeat)\nfailure: %2\nsteps (%3):\n")
                      .arg(m_seed)
                      .arg(m_failure)
                      .arg(m_steps.size());
    for (const QString& step : m_steps) {
        out += step.startsWith(u'#') ? QStringLiteral("    // ") + step.mid(2) : QStringLiteral("    ") + quoted(step);
        out += QStringLiteral(",\n");
    }
    return out;
}

void Walker::note(const QString& step)
{
    m_steps << step;
    trail(step);
}

void Walker::trail(const QString& step)
{
    // A crash takes the report with it: the steps go to the trail file as they are taken.
    if (m_trail.isOpen()) {
        m_trail.write(step.toUtf8() + '\n');
        m_trail.flush();
    }
}

void Walker::fail(const QString& why)
{
    if (m_failure.isEmpty()) {
        m_failure = why;
        note(QStringLiteral("# FAILED: ") + why);
    }
}

// ---- what the member sees

QWidget* Walker::modalBox() const
{
    QWidget* box = QApplication::activeModalWidget();
    return box && box->isVisible() ? box : nullptr;
}

QWidget* Walker::registryFront() const
{
    if (!m_client || m_ended) {
        return nullptr;
    }
    connection::WindowRegistry& registry = m_client->session().registry();
    const std::optional<connection::WindowId> front = registry.activeWindow();
    auto* handle = front ? dynamic_cast<ui::WidgetWindow*>(registry.window(*front)) : nullptr;
    QWidget* widget = handle ? handle->windowWidget() : nullptr;
    return widget && widget->isVisible() ? widget : nullptr;
}

QWidget* Walker::window(const QString& name) const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->objectName() == name && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

bool Walker::frontUsable(QString* why) const
{
    if (QWidget* box = modalBox()) {
        const auto buttons = box->findChildren<QAbstractButton*>();
        const bool answerable = box->isEnabled() && std::any_of(buttons.begin(), buttons.end(), [](auto* b) {
                                    return b->isVisible() && b->isEnabled();
                                });
        *why = QStringLiteral("the open box \"%1\" cannot be answered").arg(box->windowTitle());
        return answerable;
    }
    if (m_prompts && m_prompts->openBoxes > 0) {
        *why = QStringLiteral("a box is open but not shown");
        return false;
    }
    if (window(QStringLiteral("frmReconnect"))) {
        *why = QStringLiteral("the reconnection does not end");
        return false;
    }
    if (m_ended) {
        *why = QStringLiteral("the program has ended");
        return true;
    }
    QWidget* front = registryFront();
    if (!front) {
        *why = QStringLiteral("no window is in front (\"%1\" is not shown)")
                   .arg(m_client->session().registry().activeWindowName());
        return false;
    }
    if (!front->isEnabled()) {
        *why = QStringLiteral("the window in front, %1, is disabled").arg(front->objectName());
        return false;
    }
    const auto controls = front->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (control->window() != front || !usableControl(control) || onlyLeaves(control)) {
            continue;
        }
        if (qobject_cast<QAbstractButton*>(control) || isInput(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QTreeView*>(control) || isLink(control)) {
            return true;
        }
    }
    *why = QStringLiteral("nothing can be used in the window in front, %1").arg(front->objectName());
    return false;
}

bool Walker::checkInvariants()
{
    const qint64 now = m_clock.elapsed();
    QString why;
    // A window whose progress moves is at work, not stuck: a photo upload keeps its buttons
    // disabled for as long as the photos take at the protocol's pace.
    const QString work = workShown();
    const bool working = work != std::exchange(m_workShown, work);
    if (working) {
        m_workMovedAt = now;
    }
    if (frontUsable(&why) || !m_server || working) {
        m_unusableSince = -1;
    } else {
        if (m_unusableSince < 0) {
            m_unusableSince = now;
        }
        m_unusableWhy = why;
        if (now - std::max(m_unusableSince, m_reachableSince) > UsableWithinMs) {
            fail(QStringLiteral("for %1 ms with the service reachable: %2").arg(now - m_unusableSince).arg(why));
        }
    }
    return m_failure.isEmpty();
}

QString Walker::windowsShown() const
{
    QStringList shown;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows) {
        if (w->isVisible() && w->objectName().startsWith(QLatin1String("frm"))) {
            shown << w->objectName() + (w->isEnabled() ? u'+' : u'-');
        }
    }
    shown.sort();
    if (modalBox()) {
        shown << QStringLiteral("box");
    }
    return shown.join(u' ');
}

QString Walker::workShown() const
{
    QString shown;
    if (QWidget* front = registryFront()) {
        const auto bars = front->findChildren<QProgressBar*>();
        for (const QProgressBar* bar : bars) {
            if (bar->isVisible()) {
                shown += QString::number(bar->value()) + u' ';
            }
        }
    }
    return shown;
}

std::optional<qint64> Walker::newestListing()
{
    const QString name = QStringLiteral("walk-%1").arg(quintptr(this));
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isOpen()) {
        db.setDatabaseName(m_data.filePath(QStringLiteral("hollowquay.sqlite")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            return std::nullopt;
        }
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT max(l.id) FROM listings l JOIN members m ON m.id = l.member_id "
                             "WHERE m.username = ?"));
    // The member logged in now: the walk may also be a member it verified.
    const QString member = m_client && !m_ended ? m_client->session().currentMember().username : QString();
    q.addBindValue(member.isEmpty() ? QString::fromLatin1(server::DemoUsername) : member);
    if (!q.exec() || !q.next() || q.value(0).isNull()) {
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

void Walker::noteAcknowledged()
{
    QWidget* wizard = window(QStringLiteral("frmNewListing"));
    if (!wizard) {
        return;
    }
    if (wizard != m_ackWizard) {
        m_ackWizard = wizard;
        m_ackRecorded = false;
    }
    auto* first = wizard->findChild<QWidget*>(QStringLiteral("fraStep_1"));
    if (!first || first->isVisibleTo(wizard)) {
        m_ackRecorded = false;
        return;
    }
    bool later = false;
    for (int step = 2; step <= 5; ++step) {
        auto* frame = wizard->findChild<QWidget*>(QStringLiteral("fraStep_%1").arg(step));
        later = later || (frame && frame->isVisibleTo(wizard));
    }
    if (!later) {
        return;
    }
    if (!m_ackRecorded) {
        // Past the first step: the service has told the member of the new listing.
        if (const auto id = newestListing()) {
            m_acknowledged.insert(*id);
            note(QStringLiteral("# wizard holds listing %1").arg(*id));
        }
        m_ackRecorded = true;
    }
}

// ---- the steps

QString Walker::typedText(const QString& control)
{
    auto pick = [this](const QStringList& list) { return list.at(int(m_random() % quint64(list.size()))); };
    if (m_random() % 100 < 55) {
        // Something that gets the member further.
        if (control == QLatin1String("txtUsername")) {
            if (m_random() % 3 != 0) {
                return QString::fromLatin1(server::DemoUsername);
            }
            // A name that may be free, so that the new member wizard gets past its second step; the
            // walk may log in with it later.
            QString name = QStringLiteral("walker%1").arg(m_random() % 50);
            if (!m_joinNames.contains(name)) {
                m_joinNames << name;
            }
            return name;
        }
        if (control == QLatin1String("txtPassword") || control == QLatin1String("txtConfirmPassword")) {
            return QString::fromLatin1(server::DemoPassword);
        }
        if (control == QLatin1String("txtPrice") || control == QLatin1String("txtEach")) {
            return pick({QStringLiteral("120"), QStringLiteral("12.50"), QStringLiteral("5")});
        }
        if (control == QLatin1String("txtCode")) {
            return RightCode;
        }
        if (control == QLatin1String("txtPhone")) {
            return QStringLiteral("555 0142");
        }
        if (control == QLatin1String("txtEmail")) {
            return QStringLiteral("walker@example.org");
        }
        if (control == QLatin1String("txtSearch")) {
            return pick({QString(), QStringLiteral("a"), QStringLiteral("Bike")});
        }
        return pick({QStringLiteral("Oak table"), QStringLiteral("Blue"), QStringLiteral("Dock 4"),
                     QStringLiteral("29in"), QStringLiteral("Good as new")});
    }
    return pick({QStringLiteral("\u00A6"), QStringLiteral("a\u00A6b"), QStringLiteral("x!<"), QStringLiteral("x!>"),
                 QStringLiteral("x!#"), QStringLiteral("29in!<"), QStringLiteral("Dock 4!#"), QStringLiteral("!"),
                 QStringLiteral("!<!x!>!"), QStringLiteral("a!"), Long300, QStringLiteral("abc"), QString(),
                 QStringLiteral("Zo\u00EB"), QStringLiteral("  "), QStringLiteral("12,5"), QStringLiteral("-3")});
}

QString Walker::chooseStep()
{
    QList<Candidate> candidates;
    if (QWidget* box = modalBox()) {
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            const auto buttons = message->buttons();
            for (const QAbstractButton* b : buttons) {
                if (b->isVisible() && b->isEnabled()) {
                    candidates.append({10, QStringLiteral("answer ") + answerWord(b)});
                }
            }
        }
    } else if (QWidget* front = registryFront(); front && front->isEnabled() && !m_ended) {
        const QString win = front->objectName();
        if (win == QLatin1String("frmClient") && front->findChild<QWidget*>(QStringLiteral("cmdLogin"))->isEnabled()) {
            // The member's own name and password, typed whole: most walks should get past the door.
            candidates.append({40, QStringLiteral("login")});
            // A member the wizard made (or the walk at its start), maybe not verified yet: the verification
            // window. A name the service does not hold only fails, and failures hold every later login.
            QStringList joined;
            for (const QString& name : std::as_const(m_joinNames)) {
                const auto member = m_server ? m_server->store().members().byName(name) : std::nullopt;
                if (member && member->stored && !m_refusedNames.contains(name)) {
                    joined << name;
                }
            }
            if (!joined.isEmpty()) {
                candidates.append({6, QStringLiteral("login ") + joined.at(int(m_random() % quint64(joined.size())))});
            }
        }
        const auto controls = front->findChildren<QWidget*>();
        for (QWidget* control : controls) {
            if (control->window() != front || !usableControl(control)) {
                continue;
            }
            const QString target = win + u'/' + control->objectName();
            if (qobject_cast<QAbstractButton*>(control)) {
                QString step = QStringLiteral("click ") + target;
                double weight = 6;
                const bool listingsFile = target == QLatin1String("frmImport/cmdOpen");
                if (control->objectName().startsWith(QLatin1String("cmdBrowse")) || listingsFile) {
                    const QStringList& files = listingsFile ? m_listingFiles : m_photoFiles;
                    const quint64 roll = m_random() % quint64(files.size() + 1);
                    step += QStringLiteral(" file=") + (roll < quint64(files.size()) ? files.at(int(roll)) : QString());
                }
                static const QStringList forward{QStringLiteral("cmdNext"), QStringLiteral("cmdSave"),
                                                 QStringLiteral("cmdUpload"), QStringLiteral("cmdAdd")};
                if (forward.contains(control->objectName())) {
                    // The way on through the wizards, so that walks get deep into them.
                    weight = 14;
                } else if (control->objectName() == QLatin1String("cmdExit")) {
                    weight = 0.3;
                } else if (onlyLeaves(control)) {
                    weight = 1.5;
                }
                candidates.append({weight, step});
            } else if (isInput(control)) {
                QString step = QStringLiteral("type ") + target;
                if (m_random() % 100 < 60) {
                    step += QStringLiteral(" clear");
                }
                if (m_random() % 100 < 25) {
                    step += QStringLiteral(" enter");
                }
                candidates.append({5, step + QStringLiteral(" :") + typedText(control->objectName())});
            } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->count() > 0) {
                // Mostly a real entry, past the "(Select)" that heads most lists.
                const quint64 first = combo->count() > 1 && m_random() % 5 != 0 ? 1 : 0;
                const quint64 index = first + m_random() % quint64(combo->count() - int(first));
                candidates.append({5, QStringLiteral("pick %1 %2").arg(target).arg(index)});
            } else if (auto* tree = qobject_cast<QTreeView*>(control); tree && tree->model()->rowCount() > 0) {
                const quint64 row = m_random() % quint64(tree->model()->rowCount());
                candidates.append({3, QStringLiteral("row %1 %2%3")
                                          .arg(target)
                                          .arg(row)
                                          .arg(m_random() % 4 == 0 ? QStringLiteral(" double") : QString())});
            } else if (isLink(control)) {
                // The way to the new member wizard: walks rarely come back to the door.
                candidates.append(
                    {target == QLatin1String("frmClient/lblMember") ? 15.0 : 1.0, QStringLiteral("link ") + target});
            }
        }
        // Every empty box of the page filled sensibly at once: a page with many boxes is otherwise
        // seldom left whole, so the wizards' later steps went unvisited.
        if (win != QLatin1String("frmClient")) {
            candidates.append({3, QStringLiteral("fill %1 walker%2").arg(win).arg(m_random() % 50)});
        }
    }
    // Closing by the frame: the window in front or one behind it.
    if (!modalBox() && !m_ended) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        QWidget* front = registryFront();
        for (QWidget* w : windows) {
            if (!w->isVisible() || !w->objectName().startsWith(QLatin1String("frm")) ||
                w->objectName() == QLatin1String("frmReconnect")) {
                continue;
            }
            const bool quits = w->objectName() == QLatin1String("frmClient");
            candidates.append({w == front ? (quits ? 0.2 : 1.5) : 0.7, QStringLiteral("close ") + w->objectName()});
        }
    }
    if (window(QStringLiteral("frmReconnect"))) {
        candidates.append({0.15, QStringLiteral("click frmReconnect/cmdCancel")});
    }
    if (m_server) {
        // Faults come more often where they matter most: with a box open (the reconnection then
        // stands in front of it) and in the middle of an exchange, while the window waits or works.
        // Not at the door, though: a login waiting for its answer is dropped there so often that a
        // walk may never get in.
        QString why;
        QWidget* front = registryFront();
        const bool atTheDoor = front && front->objectName() == QLatin1String("frmClient");
        const bool busy = !modalBox() && !atTheDoor && (!frontUsable(&why) || m_clock.elapsed() - m_workMovedAt < 1000);
        const double more = modalBox() ? 3 : busy ? 4 : 1;
        candidates.append({0.6 * more, QStringLiteral("drop main")});
        candidates.append({0.4 * (busy ? more : 1), QStringLiteral("drop photo")});
        candidates.append({0.2 * more, QStringLiteral("restart %1").arg(100 + m_random() % 2500)});
    }
    candidates.append({3, QStringLiteral("wait %1").arg(20 + m_random() % 700)});

    double total = 0;
    for (const Candidate& c : candidates) {
        total += c.weight;
    }
    double roll = std::uniform_real_distribution<double>(0, total)(m_random);
    for (const Candidate& c : candidates) {
        roll -= c.weight;
        if (roll <= 0) {
            return c.step;
        }
    }
    return candidates.last().step;
}

bool Walker::execute(const QString& step)
{
    const qsizetype textAt = step.indexOf(QStringLiteral(" :"));
    QString text = textAt < 0 ? QString() : expand(step.mid(textAt + 2));
    if (text == RightCode) {
        const auto member = m_server ? m_server->store().members().byName(m_loginName) : std::nullopt;
        text = member ? member->verifyCode : QString();
    }
    const QStringList words = (textAt < 0 ? step : step.left(textAt)).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return true;
    }
    const QString& verb = words.first();
    const QStringList args = words.mid(1);
    const qint64 now = m_clock.elapsed();

    if (verb == QLatin1String("wait")) {
        if (m_dryRun) {
            return true;
        }
        m_nextStepAt = now + args.value(0).toInt();
        return true;
    }
    if (verb == QLatin1String("drop")) {
        if (m_dryRun) {
            return true;
        }
        dropConnections(args.value(0) == QLatin1String("photo"));
        return true;
    }
    if (verb == QLatin1String("restart")) {
        if (!m_server || m_dryRun) {
            return true;
        }
        stopService();
        m_serviceBackAt = now + args.value(0).toInt();
        return true;
    }
    if (verb == QLatin1String("answer")) {
        auto* box = qobject_cast<QMessageBox*>(modalBox());
        if (!box) {
            return false;
        }
        QAbstractButton* button = answerButton(box, args.value(0));
        if (!button || !button->isEnabled() || !button->isVisible()) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    if (verb == QLatin1String("close")) {
        QWidget* w = window(args.value(0));
        if (!w || modalBox()) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        if (w->objectName() == QLatin1String("frmClient")) {
            m_endExpected = true;
        }
        // The close request a window manager sends from the frame's close button.
        if (QWindow* handle = w->windowHandle()) {
            QCloseEvent close;
            QCoreApplication::sendEvent(handle, &close);
        } else {
            w->close();
        }
        return true;
    }
    if (verb == QLatin1String("fill")) {
        return fill(args.value(0), args.value(1));
    }
    if (verb == QLatin1String("login")) {
        QWidget* login = window(QStringLiteral("frmClient"));
        if (!login || login != registryFront() || modalBox()) {
            return false;
        }
        auto* name = login->findChild<QLineEdit*>(QStringLiteral("txtUsername"));
        auto* password = login->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        if (!name || !password || !name->isEnabled() || !password->isEnabled()) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        for (QLineEdit* box : {name, password}) {
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_Delete);
        }
        m_loginName = args.isEmpty() ? QString::fromLatin1(server::DemoUsername) : args.first();
        QTest::keyClicks(name, m_loginName);
        QTest::keyClicks(password, QString::fromLatin1(server::DemoPassword));
        QTest::keyClick(password, Qt::Key_Return);
        return true;
    }
    return executeOnWindow(verb, args, text);
}

QString Walker::sensibleText(const QString& control, const QString& name) const
{
    if (control == QLatin1String("txtUsername")) {
        return name;
    }
    if (control == QLatin1String("txtPassword") || control == QLatin1String("txtConfirmPassword")) {
        return QString::fromLatin1(server::DemoPassword);
    }
    if (control == QLatin1String("txtPrice") || control == QLatin1String("txtEach")) {
        return QStringLiteral("120");
    }
    if (control == QLatin1String("txtCode")) {
        const auto member = m_server ? m_server->store().members().byName(m_loginName) : std::nullopt;
        return member ? member->verifyCode : QString();
    }
    if (control == QLatin1String("txtPhone")) {
        return QStringLiteral("555 0142");
    }
    if (control == QLatin1String("txtEmail")) {
        return QStringLiteral("walker@example.org");
    }
    if (control == QLatin1String("txtSearch")) {
        return {};
    }
    return QStringLiteral("Good as new");
}

bool Walker::fill(const QString& windowName, const QString& name)
{
    QWidget* win = window(windowName);
    if (!win || win != registryFront() || modalBox() || !win->isEnabled()) {
        return false;
    }
    if (m_dryRun) {
        return true;
    }
    if (name.startsWith(QLatin1String("walker")) && !m_joinNames.contains(name)) {
        m_joinNames << name;
    }
    // The same page gives the same boxes in the same order, so a replay fills it alike.
    const auto controls = win->findChildren<QWidget*>();
    for (const QPointer<QWidget> control : controls) {
        if (!control || control->window() != win || !usableControl(control) || modalBox()) {
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(control.data())) {
            if (combo->currentIndex() <= 0 && combo->count() > 1) {
                combo->setCurrentIndex(1);
                Q_EMIT combo->activated(1);
            }
            continue;
        }
        if (!isInput(control)) {
            continue;
        }
        const auto* line = qobject_cast<const QLineEdit*>(control.data());
        const auto* plain = qobject_cast<const QPlainTextEdit*>(control.data());
        const auto* rich = qobject_cast<const QTextEdit*>(control.data());
        const bool empty = line    ? line->text().trimmed().isEmpty()
                           : plain ? plain->toPlainText().trimmed().isEmpty()
                                   : rich && rich->toPlainText().trimmed().isEmpty();
        if (!empty) {
            continue;
        }
        const QString text = sensibleText(control->objectName(), name);
        QTest::keyClicks(control, text);
    }
    return true;
}

bool Walker::executeOnWindow(const QString& verb, const QStringList& args, const QString& text)
{
    const QString target = args.value(0);
    const qsizetype slash = target.indexOf(u'/');
    QWidget* win = window(target.left(slash));
    QWidget* control = win ? win->findChild<QWidget*>(target.mid(slash + 1)) : nullptr;
    if (!control || !usableControl(control) || modalBox()) {
        return false;
    }
    if (win->objectName() != QLatin1String("frmReconnect") && win != registryFront()) {
        return false;
    }
    if (verb == QLatin1String("click")) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        for (const QString& arg : args.mid(1)) {
            if (arg.startsWith(QLatin1String("file="))) {
                m_pendingFile = arg.mid(5);
            }
        }
        if (target == QLatin1String("frmClient/cmdExit") || target == QLatin1String("frmReconnect/cmdCancel")) {
            m_endExpected = true;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        m_pendingFile.clear();
        return true;
    }
    if (verb == QLatin1String("type")) {
        if (!isInput(control)) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        QPointer<QWidget> input(control);
        if (args.contains(QLatin1String("clear"))) {
            QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
            if (input) {
                QTest::keyClick(input, Qt::Key_Delete);
            }
        }
        for (const QChar c : text) {
            if (!input || !input->isEnabled()) {
                break;
            }
            if (c.unicode() < 0x80) {
                QTest::keyClick(input, c.toLatin1());
            } else {
                // Beyond ASCII the key code of a Latin-1 letter is its capital.
                QTest::sendKeyEvent(QTest::Click, input, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
            }
        }
        if (input && input->isEnabled() && args.contains(QLatin1String("enter"))) {
            QTest::keyClick(input, Qt::Key_Return);
        }
        return true;
    }
    if (verb == QLatin1String("pick")) {
        auto* combo = qobject_cast<QComboBox*>(control);
        const int index = args.value(1).toInt();
        if (!combo || index >= combo->count()) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        return true;
    }
    if (verb == QLatin1String("row")) {
        auto* tree = qobject_cast<QTreeView*>(control);
        const int index = args.value(1).toInt();
        if (!tree || index >= tree->model()->rowCount()) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        const QRect rect = tree->visualRect(tree->model()->index(index, 0));
        if (args.contains(QLatin1String("double"))) {
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        }
        return true;
    }
    if (verb == QLatin1String("link")) {
        if (!isLink(control)) {
            return false;
        }
        if (m_dryRun) {
            return true;
        }
        QTest::keyClick(control, Qt::Key_Return);
        return true;
    }
    return false;
}

// ---- the loop

void Walker::tick()
{
    if (m_done) {
        return;
    }
    // The next tick is a new timer: a box opened by this step runs its own loop, where the walk
    // must go on to answer it.
    QTimer::singleShot(TickMs, this, &Walker::tick);
    ++m_depth;
    const auto leave = qScopeGuard([this] { --m_depth; });
    const qint64 now = m_clock.elapsed();

    if (m_serviceBackAt >= 0 && now >= m_serviceBackAt && !m_server) {
        const QString failure = m_failure;
        if (!startService()) {
            // A port still held: try again on the next tick.
            m_failure = failure;
            m_serviceBackAt = now + 50;
        }
    }
    restartClientIfEnded();
    noteAcknowledged();

    if (!m_failure.isEmpty()) {
        // Answer what is open, then stop.
        if (auto* box = qobject_cast<QDialog*>(modalBox())) {
            box->reject();
        }
        if (m_prompts->openBoxes == 0 && m_depth == 1) {
            m_done = true;
        }
        return;
    }
    if (!checkInvariants()) {
        return;
    }
    if (m_mode != Mode::Finish && now >= m_deadline && m_depth == 1) {
        m_mode = Mode::Finish;
        m_relay->setHolding(false);
        m_deadline = now + FinishWithinMs;
        note(LogOutMark);
    }
    // Replayed arrivals come while the walk waits, as they came in the walk replayed.
    const bool arrivalsOnly = m_mode == Mode::Replay && m_relay->isHolding();
    if (now < m_nextStepAt && !arrivalsOnly) {
        return;
    }
    // A step waits until what the service sent has been taken in, so that the trail's order of
    // arrivals and steps is the order the client saw.
    if (m_mode != Mode::Finish &&
        !m_relay->settled(m_client && !m_ended ? m_client->session().mainSocket() : nullptr)) {
        return;
    }

    if (m_mode == Mode::Finish) {
        if (!m_server && !startService()) {
            return;
        }
        if (now > m_deadline) {
            fail(QStringLiteral("could not log out: ") + m_unusableWhy);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modalBox())) {
            // Out by the shortest way: yes to leaving, and a draft kept for later.
            QString step = QStringLiteral("answer ok");
            for (const QString& word : {QStringLiteral("yes"), QStringLiteral("keep")}) {
                if (answerButton(box, word)) {
                    step = QStringLiteral("answer ") + word;
                }
            }
            note(step);
            m_nextStepAt = now + 50;
            execute(step);
            return;
        }
        QString why;
        if (!frontUsable(&why) || m_ended) {
            return;
        }
        QWidget* front = registryFront();
        if (front && front->objectName() == QLatin1String("frmClient")) {
            if (m_depth == 1 && m_prompts->openBoxes == 0) {
                m_done = true;
            }
            return;
        }
        if (front) {
            const QString step = QStringLiteral("close ") + front->objectName();
            note(step);
            m_nextStepAt = now + 200;
            execute(step);
        }
        return;
    }

    QString step;
    if (m_mode == Mode::Replay) {
        bool released = false;
        while (!m_replay.isEmpty() && (m_replay.first().startsWith(u'#') || m_replay.first().isEmpty() ||
                                       m_replay.first().startsWith(ArrivedMark))) {
            // What a trail holds after the walk proper is the walk's own logout.
            if (m_replay.first() == LogOutMark) {
                m_replay.clear();
                break;
            }
            if (m_replay.first().startsWith(ArrivedMark) && m_relay->isHolding()) {
                const QString expected = m_replay.first().mid(ArrivedMark.size());
                if (expected == Relay::Open) {
                    // The client connects on its own beat; the steps after it wait for it.
                    if (m_relay->opened() <= m_opensReplayed) {
                        if (m_replayWaitSince < 0) {
                            m_replayWaitSince = now;
                        } else if (now - m_replayWaitSince > ReplayArrivalWaitMs) {
                            fail(QStringLiteral("the client did not connect again"));
                        }
                        return;
                    }
                    ++m_opensReplayed;
                    m_replayWaitSince = -1;
                    released = true;
                    trail(m_replay.takeFirst());
                    continue;
                }
                const QString held = m_relay->nextHeld();
                if (held.isEmpty()) {
                    // Not sent yet: the service is still at it.
                    if (m_replayWaitSince < 0) {
                        m_replayWaitSince = now;
                    } else if (now - m_replayWaitSince > ReplayArrivalWaitMs) {
                        fail(QStringLiteral("the service did not send ") + expected);
                    }
                    return;
                }
                if (expected == Relay::Close && held != expected && m_relay->releaseClose()) {
                    released = true;
                } else if (held != expected) {
                    fail(QStringLiteral("the replay went another way: the trail has %1 arriving, the service sent %2")
                             .arg(expected, held));
                    return;
                } else {
                    m_relay->releaseNext();
                    released = true;
                }
                m_replayWaitSince = -1;
                trail(m_replay.first());
            }
            m_replay.removeFirst();
        }
        if (released || now < m_nextStepAt) {
            // The next step once the client has taken them in, and the wait is over.
            return;
        }
        if (!m_replay.isEmpty() && m_replay.first().startsWith(PauseMark)) {
            m_nextStepAt = now + QStringView(m_replay.first()).mid(PauseMark.size()).toInt();
            trail(m_replay.takeFirst());
            return;
        }
        if (!m_replay.isEmpty() && m_replay.first().startsWith(WindowsMark)) {
            const QString expected = m_replay.first().mid(WindowsMark.size());
            if (m_relay->isHolding() && windowsShown() != expected) {
                if (m_replayWaitSince < 0) {
                    m_replayWaitSince = now;
                } else if (now - m_replayWaitSince > ReplayTargetWaitMs) {
                    fail(QStringLiteral("the replay went another way: the windows are %1, the trail has %2")
                             .arg(windowsShown(), expected));
                }
                return;
            }
            m_replayWaitSince = -1;
            trail(m_replay.takeFirst());
        }
        if (m_replay.isEmpty()) {
            m_deadline = now;
            return;
        }
        step = m_replay.first();
        if (m_replayWaitSince < 0) {
            m_replayWaitSince = now;
        }
        // "?" marks a step that is taken only if its target is there.
        const bool optional = step.startsWith(u'?');
        if (optional) {
            step = step.mid(1);
        }
        m_dryRun = true;
        const bool ready = execute(step);
        m_dryRun = false;
        if (!ready) {
            if (optional && now - m_replayWaitSince > OptionalWaitMs) {
                m_replay.removeFirst();
                m_replayWaitSince = -1;
            } else if (!optional && now - m_replayWaitSince > ReplayTargetWaitMs) {
                fail(QStringLiteral("the step cannot be taken: ") + step);
            }
            return;
        }
        // Taken off first: a box that the step opens is answered by the steps after it.
        m_replay.removeFirst();
        m_replayWaitSince = -1;
        note(step);
        execute(step);
    } else {
        step = chooseStep();
        trail(WindowsMark + windowsShown());
        note(step);
        execute(step);
    }
    if (m_mode == Mode::Random && !step.startsWith(QLatin1String("wait"))) {
        // A member who logs in waits for the answer, which the service holds for up to 2 s after failed
        // attempts: typing on meanwhile sends logins that fail and hold the next ones longer.
        const qint64 pause = step.startsWith(QLatin1String("login")) ? LoginAnswerMs : 10 + qint64(m_random() % 90);
        trail(PauseMark + QString::number(pause));
        m_nextStepAt = now + pause;
    }
}

bool Walker::runRandom(std::chrono::milliseconds budget)
{
    m_mode = Mode::Random;
    m_deadline = m_clock.elapsed() + budget.count();
    m_done = false;
    QTimer::singleShot(0, this, &Walker::tick);
    if (!QTest::qWaitFor([this] { return m_done; }, int(budget.count()) + int(FinishWithinMs) + 30000)) {
        fail(QStringLiteral("the walk did not come to an end"));
    }
    return m_failure.isEmpty();
}

bool Walker::replay(const QStringList& steps)
{
    m_mode = Mode::Replay;
    m_replay = steps;
    // A trail that recorded the arrivals gets them in that order; steps written by hand do not.
    m_relay->setHolding(
        std::any_of(steps.begin(), steps.end(), [](const QString& line) { return line.startsWith(ArrivedMark); }));
    m_deadline = std::numeric_limits<qint64>::max();
    m_done = false;
    QTimer::singleShot(0, this, &Walker::tick);
    if (!QTest::qWaitFor([this] { return m_done; }, 600000)) {
        fail(QStringLiteral("the walk did not come to an end"));
    }
    return m_failure.isEmpty();
}

bool Walker::finish()
{
    if (!m_failure.isEmpty()) {
        return false;
    }
    // The service has taken the logout and whatever came before it.
    if (!QTest::qWaitFor([this] { return m_server && m_server->mainService()->onlineCount() == 0; }, 10000)) {
        fail(QStringLiteral("the service still holds the member's session after the logout"));
        return false;
    }
    noteLeftToSweep();
    newestListing(); // opens the store
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("walk-%1").arg(quintptr(this))));
    q.prepare(QStringLiteral("SELECT l.id, m.username FROM listings l JOIN members m ON m.id = l.member_id "
                             "WHERE l.published = 0 ORDER BY l.id"));
    if (!q.exec()) {
        fail(QStringLiteral("cannot read the store"));
        return false;
    }
    QStringList halfMade;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        if (m_acknowledged.contains(id) && !m_leftToSweep.contains(q.value(1).toString())) {
            halfMade << QString::number(id);
        }
    }
    if (!halfMade.isEmpty()) {
        fail(QStringLiteral("listings the member was told of are left unpublished on the service: ") +
             halfMade.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

} // namespace hq::walk
