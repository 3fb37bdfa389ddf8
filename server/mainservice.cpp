/*
 * Runs the main protocol service: the listener hands each accepted socket to accept, which wraps
 * it in a ClientConnection and keeps it in an oldest-first list and in a map by id. pump then
 * reads, decodes and answers that connection's requests one at a time until it must wait for
 * output room, the shared input budget, the list reader, a held reply or the database. The totals
 * of unsent reply bytes and held request bytes are shared across connections, so room freed by one
 * connection wakes others through wakeBlocked and wakeInput. A lost database parks the requests
 * that need it while a backing-off timer retries, and a periodic housekeeping pass closes idle
 * connections and expires stale state.
 */
#include "mainservice.h"

#include "handlers.h"
#include "logging.h"
#include "metrics.h"
#include "outbox.h"
#include "sharedstate.h"

#include <QPointer>
#include <QTcpSocket>

namespace hq::server {

using protocol::WireMessage;

namespace {

// Reconnection to a database that has gone is tried this soon, then ever less often up to the bound.
constexpr std::chrono::milliseconds FirstRetry{100};
// From FirstRetry the delay doubles on each failed attempt: 100, 200, 400, 800 and 1600 ms, then
// 2000 ms for every later try.
constexpr std::chrono::milliseconds LastRetry{2000};

} // namespace

// The header declares m_sessions and m_limits before m_context, so both already exist when
// m_context takes them. Handlers find connections through the lambda over m_byId, so a connection
// removed in dropped can no longer be found by id.
MainService::MainService(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box,
                         Outbox& outbox, UploadBook& uploads, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_store(store)
    , m_uploads(uploads)
    , m_sessions(std::make_unique<SharedSessions>(config, store, wallClock()))
    , m_limits(std::make_unique<SharedRateLimits>(config, store, wallClock()))
    , m_context(config, store, catalog, box, outbox, uploads, *m_sessions, *m_limits,
                [this](ConnectionId id) { return m_byId.value(id); })
    , m_listener(QStringLiteral("main protocol listener"), config.maxMainConnections,
                 config.maxMainConnectionsPerAddress, config.reservedDescriptors)
{
    connect(&m_listener, &Listener::accepted, this, &MainService::accept);
    // The listener calls this when the port is full; only the address group is used, and the int
    // argument is ignored.
    m_listener.setMakeRoom([this](const QHostAddress& group, int) { return makeRoom(group); });
    // A login on another instance ends the member's session here, as one on this instance does.
    // So does a suspension, told the same way or read from the moderation events.
    static_cast<SharedSessions&>(*m_sessions).setOnMovedAway([this](qint64, ConnectionId id) {
        // Acts only while the connection is still registered here. LOGOUT is queued before the
        // session ends and the socket closes, so the client is told why.
        if (ClientConnection* older = m_byId.value(id)) {
            older->reply(protocol::Logout{});
            // Passing true treats this as a logout, as dropped does for a connection the client
            // closed, not as a lost connection.
            m_context.endSession(*older, true);
            older->close();
        }
    });
    m_housekeeping.setInterval(m_config.housekeepingInterval);
    connect(&m_housekeeping, &QTimer::timeout, this, &MainService::housekeeping);
    m_lastPurge.start();
    // With a reader, list requests are answered off this thread against the store's location;
    // without one, answerLists answers them inline.
    if (m_config.readerThread) {
        m_reader = std::make_unique<ListReader>(m_store.location());
    }
    m_recovery.setSingleShot(true);
    connect(&m_recovery, &QTimer::timeout, this, &MainService::recover);
    // The check that follows starts recovery for a database that was already unhealthy before this
    // callback was set.
    m_store.setOnLost([this] { lostDatabase(); });
    if (!m_store.isHealthy()) {
        lostDatabase();
    }
}

MainService::~MainService()
{
    // The callback is cleared first, so a loss reported during teardown cannot call lostDatabase
    // on an object being destroyed.
    m_store.setOnLost({});
    close();
    // The connections go before the reader, whose answers they wait for.
    qDeleteAll(m_connections);
    m_connections.clear();
    m_byId.clear();
    m_reader.reset();
}

bool MainService::listen(QString* error)
{
    if (!m_listener.listen(m_config.listenAddress, m_config.mainPort, error)) {
        return false;
    }
    // Housekeeping starts only after the port is open; a failed listen leaves the timer stopped.
    m_housekeeping.start();
    return true;
}

void MainService::close()
{
    m_housekeeping.stop();
    m_listener.close();
    // A copy is iterated, because closing a connection can lead to dropped removing it from
    // m_connections.
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        conn->abortAsLost();
    }
}

void MainService::accept(QTcpSocket* socket)
{
    // Ids start at 1 and only increase, so an id is never reused within this service. The
    // connection is given the two service-wide byte totals that outputBlocked and inputBlocked
    // compare with their limits.
    auto* conn = new ClientConnection(m_nextId++, socket, m_unsentTotal, m_requestTotal, this);
    m_connections.append(conn);
    m_byId.insert(conn->id(), conn);
    connect(conn, &ClientConnection::holdEnded, this, [this, conn] { pump(conn); });
    connect(conn, &ClientConnection::readable, this, [this, conn] { pump(conn); });
    // A write can free room both on this connection and in the shared total, so this connection is
    // pumped if it was blocked, and then the others are given their chance.
    connect(conn, &ClientConnection::written, this, [this, conn] {
        if (conn->isBlocked()) {
            pump(conn);
        }
        wakeBlocked();
    });
    connect(conn, &ClientConnection::closed, this, [this, conn] { dropped(conn); });
    // Bytes that arrived before these signals were connected are handled now, without waiting for
    // another readable signal.
    if (conn->hasBytesWaiting()) {
        pump(conn);
    }
}

bool MainService::makeRoom(const QHostAddress& group)
{
    QHash<QHostAddress, int> waiting;
    for (const ClientConnection* conn : std::as_const(m_connections)) {
        if (conn->isOpen() && conn->memberId() == 0) {
            ++waiting[addressGroup(conn->peer())];
        }
    }
    // For example, if the newcomer's group has 1 waiting and the busiest group has 3, then 3 is
    // not less than 1 + 2 and a slot is freed. With 2 in the busiest group, it is refused. A
    // newcomer from the busiest group itself is always refused.
    int most = 0;
    for (const int n : std::as_const(waiting)) {
        most = std::max(most, n);
    }
    // Taking a slot from an address that would then hold no fewer than the newcomer's only moves
    // the shortage around.
    if (most < waiting.value(group) + 2) {
        return false;
    }
    // The list is oldest first, so the first match is the oldest connection of a busiest group
    // that has not logged in. When groups tie, the group holding the oldest such connection loses
    // its slot.
    for (ClientConnection* conn : std::as_const(m_connections)) {
        const QHostAddress from = addressGroup(conn->peer());
        if (conn->isOpen() && conn->memberId() == 0 && waiting.value(from) == most) {
            ++m_displaced;
            m_displacedFrom = from;
            conn->abortAsLost();
            reportDisplaced();
            return true;
        }
    }
    return false;
}

// Housekeeping also calls this, so displacements counted while reports were rate-limited are still
// logged once the interval has passed. A timer that was never started lets the first report
// through at once.
void MainService::reportDisplaced()
{
    // One line per interval at most, however hard the port is pressed.
    if (m_displaced == 0 || (m_lastDisplacedReport.isValid() &&
                             m_lastDisplacedReport.elapsed() < m_config.refusalSummaryInterval.count())) {
        return;
    }
    m_lastDisplacedReport.start();
    qCWarning(lcMain).noquote() << QStringLiteral("main protocol: the port is full (%1 connections); closed %2 "
                                                  "connection(s) that had not logged in to let newcomers in, the last "
                                                  "from %3")
                                       .arg(m_config.maxMainConnections)
                                       .arg(m_displaced)
                                       .arg(m_displacedFrom.toString());
    m_displaced = 0;
}

bool MainService::outputBlocked(const ClientConnection& conn) const
{
    // A connection is blocked when its own unsent bytes exceed the per-connection limit, or when
    // the shared total is over its limit and it has anything unsent. A connection with nothing
    // unsent is never held back by the others.
    return conn.unsent() > m_config.maxPendingReplyBytes ||
           (conn.unsent() > 0 && m_unsentTotal > m_config.maxTotalPendingReplyBytes);
}

void MainService::wakeBlocked()
{
    // No wake is tried while the total is over its limit; each connection's own written signal
    // still pumps it.
    if (m_unsentTotal > m_config.maxTotalPendingReplyBytes) {
        return;
    }
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        if (conn->isBlocked() && !outputBlocked(*conn)) {
            pump(conn);
        }
    }
}

bool MainService::inputBlocked(const ClientConnection& conn) const
{
    // Both conditions are needed, so a connection holding less than the floor can always read. For
    // example, with a floor of 4 KB, a connection holding 1 KB keeps reading even when the total
    // has reached its maximum.
    return conn.requestBytes() >= m_config.requestBytesFloor && m_requestTotal >= m_config.maxTotalRequestBytes;
}

void MainService::wakeInput()
{
    // The flag limits the scan to times when some connection was actually parked. It is cleared
    // before the loop, and readMore sets it again for any connection that is still over budget.
    if (!m_inputWaiting || m_requestTotal >= m_config.maxTotalRequestBytes) {
        return;
    }
    m_inputWaiting = false;
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        if (conn->inputWaiting()) {
            pump(conn);
        }
    }
}

// Returns true only when a chunk was read, so pump loops back to look for complete requests.
// Nothing, an oversize drop and a parked connection all end the loop.
bool MainService::readMore(ClientConnection& conn)
{
    if (!conn.hasBytesWaiting()) {
        return false;
    }
    if (inputBlocked(conn)) {
        conn.setInputWaiting(true);
        m_inputWaiting = true;
        return false;
    }
    conn.setInputWaiting(false);
    switch (conn.readChunk(RequestBounds{m_config.maxRequestBytes, m_config.maxRequestFields})) {
    case ClientConnection::ReadResult::Nothing:
        return false;
    case ClientConnection::ReadResult::Oversized:
        drop(conn, "sent an oversized request");
        return false;
    case ClientConnection::ReadResult::Read:
        break;
    }
    return true;
}

void MainService::pump(ClientConnection* conn)
{
    // Returns at once when startPumping refuses; stopPumping at the end is reached only while the
    // connection object still exists.
    if (!conn->startPumping()) {
        return;
    }
    // The guard turns null if the connection object is deleted during handling; after that the
    // connection is not touched again.
    QPointer<ClientConnection> guard(conn);
    while (guard && conn->isOpen() && !conn->awaitingReader()) {
        if (conn->waitForHold()) {
            break;
        }
        // The unsent count is brought up to date before the block check, so the decision uses what
        // the socket still holds.
        conn->syncUnsent();
        if (outputBlocked(*conn)) {
            conn->markBlocked();
            break;
        }
        conn->unblock();
        // This is checked before anything is taken, so a request that needs the database stays
        // queued in order while the database is away.
        if (!mayServe(*conn)) {
            break;
        }
        // A held login is finished before any newer request is read, which keeps replies in
        // request order.
        if (const auto held = conn->takeHeldLogin()) {
            serve(*conn, [&] { finishLogin(m_context, *conn, *held); });
            conn->syncRequestBytes();
            continue;
        }
        if (!conn->hasRequests()) {
            if (!readMore(*conn)) {
                break;
            }
            continue;
        }
        // One request is handled per turn, so the output, database and reader checks above run
        // again between requests.
        handle(*conn, conn->takeRequest());
    }
    if (guard) {
        conn->stopPumping();
        conn->syncRequestBytes();
    }
    // This always runs, because this pump may have returned request bytes to the shared total that
    // a parked connection is waiting for.
    wakeInput();
}

void MainService::handle(ClientConnection& conn, const WireMessage& m)
{
    serve(conn, [&] {
        // List requests skip the per-request timer and decoding here; answerLists times the whole
        // run and may take the list requests queued after this one.
        if (isListRequest(m)) {
            answerLists(conn, m);
            return;
        }
        // A code that the service does not answer is ignored, as a client ignores one it does not know.
        const ScopeTimer timed(requestLatency(m.code()));
        // When decoding yields anything other than a Request, nothing is sent and the connection
        // moves on to its next request.
        const auto request = decodeRequest(m);
        if (const auto* known = std::get_if<Request>(&request)) {
            handleRequest(m_context, conn, *known);
        }
    });
}

void MainService::serve(ClientConnection& conn, const std::function<void()>& work)
{
    // The store's failure count is taken before the work runs. For example, if it goes from 7 to
    // 8, or the connection flags its own failure, every reply held for this request is discarded
    // and the connection is dropped, so the client never sees a partial answer.
    const quint64 failures = m_store.failures();
    conn.holdReplies();
    work();
    if (m_store.failures() == failures && !conn.requestFailed()) {
        conn.releaseReplies();
        return;
    }
    conn.discardReplies();
    drop(conn, "met a failure of the database or the disk; its request was not answered");
}

bool MainService::mayServe(ClientConnection& conn)
{
    // A ping needs nothing of the database: the connection stays alive while it waits.
    const bool needsDatabase =
        conn.hasHeldLogin() || (conn.hasRequests() && conn.nextRequest().code() != protocol::code::Ping);
    if (!m_recovering || !needsDatabase) {
        conn.stopWaitingForDatabase();
        return true;
    }
    // A waiting connection is pumped again by recover, or dropped by closeLongWaits once it has
    // waited longer than databaseWait.
    conn.waitForDatabase();
    return false;
}

void MainService::lostDatabase()
{
    // Only the first loss of an outage starts the outage clock and resets the delay. Losses
    // reported during recovery keep the current backoff and do not start a second timer.
    if (!m_recovering) {
        m_recovering = true;
        m_outage.start();
        m_recoveryDelay = FirstRetry;
        m_recoveryError.clear();
    }
    if (!m_recovery.isActive()) {
        m_recovery.start(m_recoveryDelay);
    }
}

// Connections first, then the check of every member held here: the lock that told the other
// instances this one is alive went with the connection, so they may have taken members up meanwhile.
void MainService::recover()
{
    // Each step runs only when needed, and only if the step before it succeeded: reconnect when
    // the store is unavailable, listenAgain when it is not listening, and recheck only once both
    // are up.
    QString error;
    const bool back = (m_store.isAvailable() || m_store.reconnect(&error)) &&
                      (m_store.isListening() || m_store.listenAgain(&error)) &&
                      static_cast<SharedSessions&>(*m_sessions).recheck();
    if (!back) {
        // Each distinct error is logged once. An empty error, as from a failed recheck alone, is
        // not logged.
        if (!error.isEmpty() && error != m_recoveryError) {
            qCWarning(lcMain).noquote() << "database: still away:" << error;
            m_recoveryError = error;
        }
        m_recoveryDelay = std::min(m_recoveryDelay * 2, LastRetry);
        m_recovery.start(m_recoveryDelay);
        return;
    }
    m_recovering = false;
    // The outage is shown in seconds with one decimal: 3456 ms prints as 3.5.
    qCInfo(lcMain).noquote() << QStringLiteral("database: back after %1 s; serving again")
                                    .arg(double(m_outage.elapsed()) / 1000.0, 0, 'f', 1);
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        if (conn->isWaitingForDatabase()) {
            pump(conn);
        }
    }
}

void MainService::closeLongWaits()
{
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        // Both sides are in milliseconds: the waiting time and the configured databaseWait count.
        if (conn->isWaitingForDatabase() && conn->waitedForDatabase() > m_config.databaseWait.count()) {
            // Unanswered, so that its client connects again and sends it once more.
            drop(*conn, "waited for the database longer than a request may");
        }
    }
}

void MainService::answerLists(ClientConnection& conn, const WireMessage& first)
{
    // The run is bounded: a connection with this many list requests outstanding is not read further.
    QList<WireMessage> run{first};
    // The run takes at most maxListRequestsInFlight requests. With 8, that is the first one plus
    // up to 7 that follow it back to back; a non-list request ends the run.
    run += conn.takeRequestsWhile([](const WireMessage& m) { return isListRequest(m); },
                                  m_config.maxListRequestsInFlight - 1);
    // The session is a copy that the reader or the inline answer updates; it goes back to the
    // connection only after a successful answer.
    ListSession session = conn.listSession();
    // Each request of the run waited for the whole run.
    const auto started = std::chrono::steady_clock::now();
    const auto requests = quint64(run.size());
    LatencyHistogram& latency = metrics().requests[size_t(RequestFamily::Lists)];
    if (!m_reader) {
        conn.sendFrames(answerListRequests(m_store, session, run));
        conn.keepListSession(session);
        latency.observe(std::chrono::steady_clock::now() - started, requests);
        return;
    }
    // Nothing after these requests is handled before their answers are written.
    conn.setAwaitingReader(true);
    QPointer<ClientConnection> guard(&conn);
    // The callback runs later. Latency is recorded even when the connection has gone, and
    // everything else is skipped once the guard is null.
    m_reader->answer(
        &conn, session, std::move(run),
        [this, guard, started, requests, &latency](const QByteArray& frames, const ListSession& done, bool answered) {
            latency.observe(std::chrono::steady_clock::now() - started, requests);
            if (!guard) {
                return;
            }
            guard->setAwaitingReader(false);
            if (!answered) {
                drop(*guard, "met a failure of the database; its list requests were not answered");
                return;
            }
            guard->keepListSession(done);
            guard->sendFrames(frames);
            // Pumping resumes now that the awaiting flag is cleared, so requests queued behind the
            // run are handled in order.
            pump(guard);
        });
}

void MainService::drop(ClientConnection& conn, const char* why)
{
    // The reason is written after "that", so each one reads as a clause, for example "that went
    // silent".
    qCInfo(lcMain).noquote() << "main protocol: closed a connection from" << conn.peer().toString() << "that" << why;
    conn.abortAsLost();
}

void MainService::dropped(ClientConnection* conn)
{
    // A connection that is no longer in the list was already handled, so a repeated closed signal
    // does nothing.
    if (!m_connections.removeOne(conn)) {
        return;
    }
    m_byId.remove(conn->id());
    if (m_reader) {
        // Pending reader work for this connection is cancelled, so its answers are not kept for a
        // connection that is gone.
        m_reader->cancel(conn);
    }
    if (conn->isLost()) {
        // A lost connection's session ends without a logout, and its name reservations are kept
        // for its peer address.
        m_context.endSession(*conn, false);
        // The wizard of a client that comes back from the same address may go on with its names.
        m_sessions->keepReservations(conn->takeReservations(), conn->peer());
    } else {
        // The client closed it: the program ended, which is a logout and the end of its wizard.
        m_context.endSession(*conn, true);
        m_context.releaseWizard(*conn);
    }
    // Discarding the queued requests returns their bytes. deleteLater is used because this runs
    // from the connection's own closed signal, and the wakes pass the freed room on to other
    // connections.
    conn->discardRequests();
    conn->deleteLater();
    wakeBlocked();
    wakeInput();
}

void MainService::closeIdleConnections()
{
    const qint64 pingAfter = m_config.pingAfter.count();
    const qint64 dropAfter = m_config.dropAfter.count();
    const auto connections = m_connections;
    // Slots held by connections still open; one closed in this pass gives its slot back at once.
    QHash<QHostAddress, int> perAddress;
    int open = 0;
    for (const ClientConnection* conn : connections) {
        if (conn->isOpen()) {
            ++perAddress[conn->peer()];
            ++open;
        }
    }
    const auto release = [&](const ClientConnection& conn) {
        if (conn.isOpen()) {
            --perAddress[conn.peer()];
            --open;
        }
    };
    for (ClientConnection* conn : connections) {
        const qint64 silent = conn->silentFor();
        // A connection holding name reservations gets wizardWithin instead of loginWithin before
        // it counts as sessionless too long.
        const auto sessionless = conn->hasReservations() ? m_config.wizardWithin : m_config.loginWithin;
        // A lone client waiting at its login window keeps its connection; the deadline frees slots
        // only while its address holds more or the port is past half full.
        const bool slotsWanted = perAddress.value(conn->peer()) > 1 || open * 2 > m_config.maxMainConnections;
        // The checks run in order, so each connection takes at most one action per pass: drop when
        // silent, drop when blocked too long, close when it has not logged in, otherwise ping.
        if (silent > dropAfter) {
            release(*conn);
            drop(*conn, "went silent");
        } else if (conn->isBlocked() && conn->blockedFor() > m_config.blockedDropAfter.count()) {
            release(*conn);
            drop(*conn, "read no replies");
        } else if (conn->memberId() == 0 && conn->sessionlessFor() > sessionless.count() && slotsWanted) {
            // This is logged here because close, unlike drop, writes no log line.
            qCInfo(lcMain).noquote() << "main protocol: closed a connection from" << conn->peer().toString()
                                     << "that did not log in";
            release(*conn);
            conn->close();
        } else if (silent > pingAfter && !conn->pinged()) {
            // The pinged mark limits each silent stretch to one ping.
            conn->markPinged();
            conn->reply(protocol::PingRequest{});
        }
    }
}

void MainService::housekeeping()
{
    closeIdleConnections();
    reportDisplaced();
    closeLongWaits();
    // The connection checks above also run during an outage; everything below needs the database
    // and waits for recovery.
    if (m_recovering) {
        return;
    }
    m_limits->expire();
    if (const auto refused = m_limits->takeSummary()) {
        // One line per interval at most, however many clients are refused: the log cannot be flooded.
        qCWarning(lcLimits).noquote() << QStringLiteral("over the limits since the last report: refused %1 mail(s), %2 "
                                                        "new profile(s) and %3 photo upload(s); gave up %4 "
                                                        "never-verified user name(s)")
                                             .arg(refused->mails)
                                             .arg(refused->profiles)
                                             .arg(refused->uploads)
                                             .arg(refused->namesGivenUp);
    }
    for (const qint64 id : m_moderation.membersSinceLastLook()) {
        logOutHere(id);
    }
    for (const qint64 id : m_sessions->expire()) {
        // A name whose profile was never stored is given up; a stored one stays a member.
        const auto member = m_store.memberById(id);
        if (member && !member->stored) {
            m_store.deleteMember(id);
        }
    }
    // Names that were never verified are given up after their time.
    if (m_lastPurge.elapsed() >= std::min<qint64>(m_config.unverifiedLifetime.count() / 4, 60 * 1000)) {
        m_lastPurge.restart();
        const int freed = m_store.deleteUnverifiedBefore(
            QDateTime::currentDateTimeUtc().addMSecs(-m_config.unverifiedLifetime.count()));
        if (freed > 0) {
            qCInfo(lcAccounts) << "gave up" << freed << "user name(s) that were never verified";
        }
    }
    if (!m_lastSweep.isValid() ||
        m_lastSweep.elapsed() >= std::min<qint64>(m_config.unpublishedLifetime.count() / 4, 60 * 1000)) {
        m_lastSweep.start();
        sweepUnpublished();
    }
}

void MainService::logOutHere(qint64 memberId)
{
    const auto holder = m_sessions->holder(memberId);
    ClientConnection* conn = holder ? m_byId.value(*holder) : nullptr;
    // Only a member who holds a connection here and is stored as suspended is logged out.
    if (conn && m_store.memberById(memberId).value_or(Member{}).suspended) {
        qCInfo(lcAccounts).noquote() << "logged out" << logSafe(conn->username()) << "who was suspended";
        conn->reply(protocol::Logout{});
        m_context.endSession(*conn, true);
        conn->close();
    }
}

int MainService::sweepUnpublished()
{
    // A configured clock takes precedence over the system's UTC time.
    const QDateTime now = m_config.clock ? m_config.clock() : QDateTime::currentDateTimeUtc();
    const int freed = m_store.deleteUnpublishedBefore(now.addMSecs(-m_config.unpublishedLifetime.count()));
    if (freed > 0) {
        qCInfo(lcListings) << "deleted" << freed << "listing(s) never published within their time";
    }
    return freed;
}

} // namespace hq::server
