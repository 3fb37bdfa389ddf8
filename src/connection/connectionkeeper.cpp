/*
 * Keeps the main connection to the server. A 500 ms timer either writes a keep-alive ping on a
 * live socket or runs a connect cycle when the socket is down. A cycle fetches the service
 * document (the one fetched at start-up the first time, over HTTP after that), stores the server
 * address, and ends the program when the protocol version differs. Otherwise it freezes the window
 * in front, retries the connection with bounded attempts until it succeeds, then thaws the window
 * now in front and may send a Reconnect. m_cycling stops cycles from overlapping, and every wait
 * is followed by a check that the keeper still exists.
 */
#include "connectionkeeper.h"

#include "protocol/textcodec.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>

namespace hq::connection {

namespace {

Q_LOGGING_CATEGORY(lcKeeper, "hq.connection")

bool isDown(QAbstractSocket::SocketState state)
{
    // A closing socket counts as down, so the tick reconnects instead of writing a ping into it.
    return state == QAbstractSocket::UnconnectedState || state == QAbstractSocket::ClosingState;
}

// The progress window, forgotten as soon as it is destroyed (a wait lets anything happen).
class ProgressRef
{
public:
    // The progress window may be destroyed during any wait of the cycle, so every call first
    // checks its lifetime object.
    explicit ProgressRef(ReconnectProgress* progress)
        : m_progress(progress)
        , m_lifetime(progress ? progress->lifetime() : nullptr)
    {}

    void setProgress(int value) const
    {
        if (m_lifetime) {
            m_progress->setProgress(value);
        }
    }
    void finish() const
    {
        if (m_lifetime) {
            m_progress->finish();
        }
    }

private:
    ReconnectProgress* m_progress;
    QPointer<QObject> m_lifetime;
};

// Waits up to the given time, and no longer than it takes the socket to connect.
QCoro::Task<> waitForConnection(QPointer<QTcpSocket> socket, qint32 milliseconds)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + std::chrono::milliseconds(milliseconds);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // The timer lives in this frame: the connection goes with it.
    QObject::connect(socket, &QAbstractSocket::connected, &timer, [&timer] { timer.start(0); });
    while (socket && socket->state() != QAbstractSocket::ConnectedState && steady_clock::now() < until) {
        // Rounding up keeps a remainder such as 0.3 ms from becoming a zero-length timer, which
        // would spin; it waits 1 ms instead.
        timer.start(ceil<std::chrono::milliseconds>(until - steady_clock::now()));
        co_await timer;
    }
}

} // namespace

ConnectionKeeper::ConnectionKeeper(ClientSession& session, KeeperUi ui, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_ui(std::move(ui))
{
    m_timer.setInterval(TickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionKeeper::tick);

    // The server's own keep-alive question.
    m_session.dispatcher().on<protocol::PingRequest>(
        this, [this](const protocol::PingRequest&) { m_session.send(protocol::Ping{}); });
}

void ConnectionKeeper::start()
{
    m_timer.start();
    // The first tick runs at once rather than 500 ms later.
    tick();
}

void ConnectionKeeper::useFirstDocument(HttpGet* fetch)
{
    // Parenting it to the keeper makes the keeper delete it.
    fetch->setParent(this);
    m_firstDocument = fetch;
}

void ConnectionKeeper::stop()
{
    m_timer.stop();
}

void ConnectionKeeper::setStatus(Status status)
{
    if (m_status != status) {
        m_status = status;
        Q_EMIT statusChanged(status);
    }
}

void ConnectionKeeper::tick()
{
    // A tick that arrives while a cycle is still awaiting is ignored, so only one cycle runs at a
    // time.
    if (m_cycling || m_session.hasEnded()) {
        return;
    }
    QTcpSocket* socket = m_session.mainSocket();
    if (!isDown(socket->state())) {
        socket->write(protocol::frameBody(protocol::encode(protocol::Ping{})));
        return;
    }
    connectCycle();
}

QCoro::Task<std::optional<QString>> ConnectionKeeper::fetchDocument()
{
    QPointer<ConnectionKeeper> self(this);
    HttpResult result;
    // std::exchange clears the stored fetch, so only the first cycle uses the start-up document.
    if (QPointer<HttpGet> first = std::exchange(m_firstDocument, nullptr)) {
        if (!first->isFinished()) {
            co_await qCoro(first.data(), &HttpGet::finished);
        }
        // The fetch may have been deleted while it was awaited, and then the cycle gets no
        // document.
        if (!self || !first) {
            co_return std::nullopt;
        }
        result = first->result();
        first->deleteLater();
    } else {
        HttpLimits limits;
        limits.timeout = m_session.endpoints().fetchTimeout;
        result = co_await httpGet(m_session.webUrl(protocol::ServiceDocumentPath.toString()), limits);
        if (!self) {
            co_return std::nullopt;
        }
    }
    // Said once, not every half second while it lasts.
    if (result.error != m_fetchError) {
        m_fetchError = result.error;
        if (!result.ok()) {
            qCWarning(lcKeeper).noquote() << "cannot fetch the server's address:" << result.error;
        }
    }
    if (!result.ok()) {
        co_return std::nullopt;
    }
    co_return protocol::decodeText(result.body);
}

QCoro::Task<> ConnectionKeeper::connectCycle()
{
    if (m_cycling) {
        co_return;
    }
    m_cycling = true;
    QPointer<ConnectionKeeper> self(this);
    // The guard resets m_cycling on every return, including early ones, so the next tick can start
    // a new cycle.
    const auto done = qScopeGuard([self] {
        if (self) {
            self->m_cycling = false;
        }
    });

    const std::optional<QString> document = co_await fetchDocument();
    if (!self || m_session.hasEnded()) {
        co_return;
    }
    const auto service = document ? protocol::ServiceDocument::decode(*document) : std::nullopt;
    if (!service) {
        // Nothing to connect to yet; the next tick asks again.
        setStatus(Status::Unreachable);
        co_return;
    }
    m_session.setServerAddress(service->serverAddress);
    // On a version mismatch the program ends whatever the answer; Yes only opens the page first.
    if (service->version != QLatin1String(protocol::ProtocolVersion)) {
        bool upgrade = false;
        if (m_ui.askUpgrade) {
            upgrade = co_await m_ui.askUpgrade();
        }
        if (!self) {
            co_return;
        }
        if (upgrade && m_ui.openInBrowser) {
            m_ui.openInBrowser(m_session.webUrl(QStringLiteral("/postalisting.htm")));
        }
        m_session.endProgram();
        co_return;
    }

    WindowRegistry& registry = m_session.registry();
    const std::optional<WindowId> active = registry.activeWindow();
    if (!active) {
        // With no active window, nothing is frozen or reconnected; the socket stays down and the
        // next tick tries again.
        co_return;
    }
    const WindowRow* row = &windowRow(*active);
    if (WindowHandle* front = registry.window(*active)) {
        front->freezeForReconnect();
    }
    registry.setFrozen(true);
    // This guard unfreezes the windows on the early returns below; the normal path unfreezes them
    // explicitly before the thaw.
    const auto unfreeze = qScopeGuard([self, &registry] {
        if (self) {
            registry.setFrozen(false);
        }
    });
    const ProgressRef progress(m_ui.showProgress ? m_ui.showProgress(registry.window(*active)) : nullptr);
    progress.setProgress(25);
    QTcpSocket* socket = m_session.mainSocket();
    socket->abort();
    progress.setProgress(50);
    // The loop retries without limit, with at most 500 ms per attempt, and gives up only when the
    // session ends; each failure reports Unreachable.
    while (socket->state() != QAbstractSocket::ConnectedState) {
        socket->connectToHost(m_session.serverAddress(), m_session.endpoints().mainPort);
        co_await waitForConnection(socket, AttemptMilliseconds);
        if (!self || m_session.hasEnded()) {
            co_return;
        }
        progress.setProgress(75);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            break;
        }
        socket->abort();
        setStatus(Status::Unreachable);
    }
    progress.setProgress(100);
    progress.finish();
    setStatus(Status::Connected);

    registry.setFrozen(false);
    // The member may have moved on while the cycle ran (a logout answered meanwhile): the window in
    // front now is the one that comes back, and says whether the server is told who is there.
    const std::optional<WindowId> nowActive = registry.activeWindow();
    // With no window now in front, the rule of the window that was frozen decides whether the
    // server is told.
    if (nowActive) {
        row = &windowRow(*nowActive);
        if (WindowHandle* front = registry.window(*nowActive)) {
            front->thawAfterReconnect(row->ownerAfterReconnect ? registry.window(*row->ownerAfterReconnect) : nullptr);
        }
    }
    if (row->tellsServerAfterReconnect) {
        // The member's name is sent again so the server knows who is on the new connection, and
        // resumed tells listeners that requests can go on.
        m_session.send(protocol::Reconnect{m_session.currentMember().username});
        Q_EMIT m_session.resumed();
    }
}

} // namespace hq::connection
