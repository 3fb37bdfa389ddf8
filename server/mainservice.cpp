#include "mainservice.h"

#include "fields.h"
#include "listen.h"
#include "outbox.h"
#include "secretbox.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

namespace hq::server {

using connection::WireMessage;

namespace {

// Qt's own buffer holds no more than this, so a client that sends faster than it is answered meets
// the system's flow control.
constexpr qint64 SocketBuffer = 64 * 1024;
// Bytes cut into requests at a time: the requests read and waiting stay few.
constexpr qint64 ReadChunk = 4 * 1024;

// What a request waiting in the inbox costs, its fields' overhead included.
qint64 heldCost(const WireMessage& m)
{
    qint64 bytes = 64;
    for (const QString& field : m.all()) {
        bytes += 32 + field.size() * qint64(sizeof(QChar));
    }
    return bytes;
}

} // namespace

ClientConnection::ClientConnection(QTcpSocket* socket, qint64& unsentTotal, qint64& requestTotal, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peer(clientAddress(socket->peerAddress()))
    , m_unsentTotal(unsentTotal)
    , m_requestTotal(requestTotal)
{
    socket->setParent(this);
    socket->setReadBufferSize(SocketBuffer);
    lastHeard.start();
    withoutSession.start();
    holdTimer.setSingleShot(true);
    holdTimer.setTimerType(Qt::PreciseTimer);
    connect(socket, &QTcpSocket::bytesWritten, this, &ClientConnection::syncUnsent);
}

ClientConnection::~ClientConnection()
{
    m_unsentTotal -= m_unsent;
    m_requestTotal -= m_requestBytes;
}

void ClientConnection::syncRequestBytes()
{
    qint64 now = m_reassembler.pendingBody().size() + inboxBytes;
    if (heldLogin) {
        now += 64 + heldLogin->name.size() * qint64(sizeof(QChar));
    }
    m_requestTotal += now - m_requestBytes;
    m_requestBytes = now;
}

// Qt does not report bytes written from inside its own report, so the count is taken afresh.
void ClientConnection::syncUnsent()
{
    const qint64 now = m_socket->bytesToWrite();
    m_unsentTotal += now - m_unsent;
    m_unsent = now;
}

bool ClientConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void ClientConnection::send(const QString& code, const QStringList& fields)
{
    sendFrames(replyFrame(code, fields));
}

void ClientConnection::sendFrames(const QByteArray& frames)
{
    if (!isOpen() || frames.isEmpty()) {
        return;
    }
    m_socket->write(frames);
    syncUnsent();
}

void ClientConnection::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
    }
}

MainService::MainService(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box,
                         Outbox& outbox, UploadBook& uploads, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_store(store)
    , m_catalog(catalog)
    , m_box(box)
    , m_outbox(outbox)
    , m_uploads(uploads)
    , m_listener(QStringLiteral("main protocol listener"), config.maxMainConnections,
                 config.maxMainConnectionsPerAddress, config.reservedDescriptors)
{
    connect(&m_listener, &Listener::accepted, this, &MainService::accept);
    m_housekeeping.setInterval(m_config.housekeepingInterval);
    connect(&m_housekeeping, &QTimer::timeout, this, &MainService::housekeeping);
    m_clock.start();
    m_lastPurge.start();
    m_lastSummary.start();
    if (m_config.readerThread) {
        m_reader = std::make_unique<ListReader>(m_store.location());
    }
}

MainService::~MainService()
{
    close();
    // The connections go before the reader, whose answers they wait for.
    qDeleteAll(m_connections);
    m_connections.clear();
    m_reader.reset();
}

bool MainService::listen(QString* error)
{
    if (!m_listener.listen(m_config.listenAddress, m_config.mainPort, error)) {
        return false;
    }
    m_housekeeping.start();
    return true;
}

void MainService::close()
{
    m_housekeeping.stop();
    m_listener.close();
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        conn->lost = true;
        conn->socket()->abort();
    }
}

QHash<qint64, MainService::Departure> MainService::departures() const
{
    QHash<qint64, Departure> out = m_departures;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = m_online.cbegin(); it != m_online.cend(); ++it) {
        out.insert(it.key(), Departure{it.value()->peer(), now});
    }
    return out;
}

void MainService::restoreDepartures(const QHash<qint64, Departure>& departures)
{
    m_departures.insert(departures);
}

void MainService::accept(QTcpSocket* socket)
{
    auto* conn = new ClientConnection(socket, m_unsentTotal, m_requestTotal, this);
    m_connections.append(conn);
    connect(&conn->holdTimer, &QTimer::timeout, conn, [this, conn] { pump(conn); });
    connect(socket, &QTcpSocket::readyRead, conn, [this, conn] {
        conn->lastHeard.restart();
        conn->pinged = false;
        pump(conn);
    });
    connect(socket, &QTcpSocket::bytesWritten, conn, [this, conn] {
        if (conn->blockedSince.isValid()) {
            pump(conn);
        }
        wakeBlocked();
    });
    // A connection that fails otherwise than by the client closing it was lost.
    connect(socket, &QTcpSocket::errorOccurred, conn, [conn](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) {
            conn->lost = true;
        }
    });
    connect(socket, &QTcpSocket::disconnected, conn, [this, conn] { dropped(conn); });
    if (socket->bytesAvailable() > 0) {
        pump(conn);
    }
}

bool MainService::outputBlocked(const ClientConnection& conn) const
{
    return conn.unsent() > m_config.maxPendingReplyBytes ||
           (conn.unsent() > 0 && m_unsentTotal > m_config.maxTotalPendingReplyBytes);
}

void MainService::wakeBlocked()
{
    if (m_unsentTotal > m_config.maxTotalPendingReplyBytes) {
        return;
    }
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        if (conn->blockedSince.isValid() && !outputBlocked(*conn)) {
            pump(conn);
        }
    }
}

bool MainService::inputBlocked(const ClientConnection& conn) const
{
    return conn.requestBytes() >= m_config.requestBytesFloor && m_requestTotal >= m_config.maxTotalRequestBytes;
}

void MainService::wakeInput()
{
    if (!m_inputWaiting || m_requestTotal >= m_config.maxTotalRequestBytes) {
        return;
    }
    m_inputWaiting = false;
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        if (conn->inputWaiting) {
            pump(conn);
        }
    }
}

bool MainService::readMore(ClientConnection& conn)
{
    QTcpSocket* socket = conn.socket();
    if (socket->bytesAvailable() <= 0) {
        return false;
    }
    if (inputBlocked(conn)) {
        conn.inputWaiting = true;
        m_inputWaiting = true;
        return false;
    }
    conn.inputWaiting = false;
    const QByteArray data = socket->read(ReadChunk);
    bool malformed = false;
    // A frame is split into fields only when no request a client sends could be larger.
    conn.reassembler().feed(data, [&](QByteArrayView body) {
        if (malformed || body.size() > m_config.maxRequestBytes ||
            std::count(body.begin(), body.end(), '\xA6') >= m_config.maxRequestFields) {
            malformed = true;
            return;
        }
        conn.inbox.push_back(WireMessage::fromBody(body));
        conn.inboxBytes += heldCost(conn.inbox.back());
    });
    // Only the frame in progress counts: one that never ends would grow without bound.
    if (malformed || conn.reassembler().pendingBody().size() > m_config.maxRequestBytes) {
        drop(conn, "sent an oversized request");
        return false;
    }
    conn.syncRequestBytes();
    return true;
}

void MainService::pump(ClientConnection* conn)
{
    if (conn->pumping) {
        return;
    }
    conn->pumping = true;
    QPointer<ClientConnection> guard(conn);
    while (guard && conn->isOpen() && !conn->awaitingReader) {
        if (!conn->heldUntil.hasExpired()) {
            // Armed afresh whatever woke the connection, so that the answer comes when the hold ends.
            conn->holdTimer.start(std::max<qint64>(1, conn->heldUntil.remainingTime()));
            break;
        }
        conn->syncUnsent();
        if (outputBlocked(*conn)) {
            if (!conn->blockedSince.isValid()) {
                conn->blockedSince.start();
            }
            break;
        }
        conn->blockedSince.invalidate();
        if (conn->heldLogin) {
            const ClientConnection::HeldLogin held = *std::exchange(conn->heldLogin, std::nullopt);
            finishLogin(*conn, held.name, held.passwordRight);
            conn->syncRequestBytes();
            continue;
        }
        if (conn->inbox.empty()) {
            if (!readMore(*conn)) {
                break;
            }
            continue;
        }
        const WireMessage m = std::move(conn->inbox.front());
        conn->inbox.pop_front();
        conn->inboxBytes -= heldCost(m);
        conn->syncRequestBytes();
        handle(*conn, m);
    }
    if (guard) {
        conn->pumping = false;
        conn->syncRequestBytes();
    }
    wakeInput();
}

void MainService::handle(ClientConnection& conn, const WireMessage& m)
{
    if (isListRequest(m.code())) {
        answerLists(conn, m);
        return;
    }
    static const QHash<QString, Handler> table = [] {
        QHash<QString, Handler> t;
        for (const auto& [code, handler] : handlers()) {
            t.insert(code, handler);
        }
        return t;
    }();
    const auto it = table.constFind(m.code());
    if (it != table.cend()) {
        it.value()(*this, conn, m);
    }
}

void MainService::answerLists(ClientConnection& conn, const WireMessage& first)
{
    // The run is bounded: a connection with this many list requests outstanding is not read further.
    QList<WireMessage> run{first};
    while (!conn.inbox.empty() && run.size() < m_config.maxListRequestsInFlight &&
           isListRequest(conn.inbox.front().code())) {
        run.append(std::move(conn.inbox.front()));
        conn.inbox.pop_front();
        conn.inboxBytes -= heldCost(run.back());
    }
    conn.syncRequestBytes();
    ListSession session{conn.memberId, conn.lastListCount};
    if (!m_reader) {
        conn.sendFrames(answerListRequests(m_store, session, run));
        conn.lastListCount = session.lastListCount;
        return;
    }
    // Nothing after these requests is handled before their answers are written.
    conn.awaitingReader = true;
    QPointer<ClientConnection> guard(&conn);
    m_reader->answer(&conn, session, std::move(run), [this, guard](const QByteArray& frames, const ListSession& done) {
        if (!guard) {
            return;
        }
        guard->awaitingReader = false;
        guard->lastListCount = done.lastListCount;
        guard->sendFrames(frames);
        pump(guard);
    });
}

void MainService::drop(ClientConnection& conn, const char* why)
{
    qInfo().noquote() << "main protocol: closed a connection from" << conn.peer().toString() << "that" << why;
    conn.lost = true;
    conn.socket()->abort();
}

void MainService::dropped(ClientConnection* conn)
{
    if (!m_connections.removeOne(conn)) {
        return;
    }
    if (m_reader) {
        m_reader->cancel(conn);
    }
    if (conn->lost) {
        endSession(*conn, false);
        // The wizard of a client that comes back from the same address may go on with its name.
        for (const qint64 id : std::as_const(conn->reservations)) {
            m_orphans.insert(id, Orphan{conn->peer(), QDeadlineTimer(m_config.reconnectWindow)});
        }
        conn->reservations.clear();
    } else {
        // The client closed it: the program ended, which is a logout and the end of its wizard.
        endSession(*conn, true);
        releaseWizard(*conn);
    }
    conn->inbox.clear();
    conn->inboxBytes = 0;
    conn->heldLogin.reset();
    conn->holdTimer.stop();
    conn->reassembler().reset();
    conn->syncRequestBytes();
    conn->deleteLater();
    wakeBlocked();
    wakeInput();
}

void MainService::housekeeping()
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
        const qint64 silent = conn->lastHeard.elapsed();
        const auto sessionless = conn->reservations.isEmpty() ? m_config.loginWithin : m_config.wizardWithin;
        // A lone client waiting at its login window keeps its connection; the deadline frees slots
        // only while its address holds more or the port is past half full.
        const bool slotsWanted = perAddress.value(conn->peer()) > 1 || open * 2 > m_config.maxMainConnections;
        if (silent > dropAfter) {
            release(*conn);
            drop(*conn, "went silent");
        } else if (conn->blockedSince.isValid() && conn->blockedSince.elapsed() > m_config.blockedDropAfter.count()) {
            release(*conn);
            drop(*conn, "read no replies");
        } else if (conn->memberId == 0 && conn->withoutSession.elapsed() > sessionless.count() && slotsWanted) {
            qInfo().noquote() << "main protocol: closed a connection from" << conn->peer().toString()
                              << "that did not log in";
            release(*conn);
            conn->close();
        } else if (silent > pingAfter && !conn->pinged) {
            conn->pinged = true;
            conn->send(QStringLiteral("PING:"));
        }
    }

    const QDateTime oldest = QDateTime::currentDateTimeUtc().addMSecs(-m_config.reconnectWindow.count());
    m_departures.removeIf([&](const auto& it) { return it.value().when < oldest; });
    m_verifyGrants.removeIf([](const auto& it) { return it.value().expiry.hasExpired(); });
    m_mailTimes.removeIf([](const auto& it) { return it.value().hasExpired(); });
    m_nameFailures.removeIf([](const auto& it) { return it.value().forget.hasExpired(); });
    m_addressFailures.removeIf([](const auto& it) { return it.value().forget.hasExpired(); });
    const qint64 hourAgo = m_clock.elapsed() - 3600 * 1000;
    for (auto it = m_mailsByAddress.begin(); it != m_mailsByAddress.end();) {
        while (!it->empty() && it->front() < hourAgo) {
            it->pop_front();
        }
        it = it->empty() ? m_mailsByAddress.erase(it) : std::next(it);
    }
    while (!m_mails.empty() && m_mails.front() < hourAgo) {
        m_mails.pop_front();
    }
    m_mailRefusedTo.removeIf([hourAgo](const auto& it) { return it.value() < hourAgo; });
    m_mailReserveTakenBy.removeIf([hourAgo](const auto& it) { return it.value() < hourAgo; });
    for (auto it = m_profilesByAddress.begin(); it != m_profilesByAddress.end();) {
        while (!it->empty() && it->front() < hourAgo) {
            it->pop_front();
        }
        it = it->empty() ? m_profilesByAddress.erase(it) : std::next(it);
    }
    logRefusals();
    QList<qint64> abandoned;
    for (auto it = m_orphans.cbegin(); it != m_orphans.cend(); ++it) {
        if (it.value().expiry.hasExpired()) {
            abandoned << it.key();
        }
    }
    for (const qint64 id : abandoned) {
        m_orphans.remove(id);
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
            qInfo() << "gave up" << freed << "user name(s) that were never verified";
        }
    }
    m_uploads.expire();
}

void MainService::logIn(ClientConnection& conn, const Member& member, bool announce)
{
    if (conn.memberId != 0 && conn.memberId != member.id) {
        endSession(conn, true);
    }
    if (ClientConnection* older = m_online.value(member.id); older && older != &conn) {
        older->send(QStringLiteral("LOGOUT"));
        endSession(*older, true);
        older->close();
    }
    conn.memberId = member.id;
    conn.username = member.profile.username;
    conn.reservations.clear();
    conn.currentReservation = 0;
    m_online.insert(member.id, &conn);
    m_departures.remove(member.id);
    m_store.markLoggedIn(member.id);
    if (announce) {
        const MemberProfile& p = member.profile;
        conn.send(QStringLiteral("LOGINGOOD"),
                  {p.username, p.firstName, p.lastName, p.cityTown, p.provState, p.country, p.phone, p.email});
    }
}

void MainService::endSession(ClientConnection& conn, bool withLogout)
{
    if (conn.memberId == 0) {
        return;
    }
    if (m_online.value(conn.memberId) == &conn) {
        m_online.remove(conn.memberId);
        if (!withLogout) {
            m_departures.insert(conn.memberId, Departure{conn.peer(), QDateTime::currentDateTimeUtc()});
        }
    }
    conn.memberId = 0;
    conn.username.clear();
    conn.withoutSession.restart();
}

void MainService::releaseWizard(ClientConnection& conn)
{
    // The wizard that used these names is over: stored ones are members now, the rest are given up.
    for (const qint64 id : std::as_const(conn.reservations)) {
        const auto member = m_store.memberById(id);
        if (member && !member->stored) {
            m_store.deleteMember(id);
        }
    }
    conn.reservations.clear();
    conn.currentReservation = 0;
}

bool MainService::ownsReservation(ClientConnection& conn, qint64 memberId)
{
    if (conn.reservations.contains(memberId)) {
        return true;
    }
    const auto it = m_orphans.constFind(memberId);
    if (it != m_orphans.cend() && !it->expiry.hasExpired() && sameAddress(it->peer, conn.peer())) {
        m_orphans.remove(memberId);
        conn.reservations.insert(memberId);
        return true;
    }
    return false;
}

bool MainService::isSessionMember(const ClientConnection& conn, const QString& username) const
{
    return conn.memberId != 0 && username.compare(conn.username, Qt::CaseInsensitive) == 0;
}

std::optional<Listing> MainService::ownedListing(const ClientConnection& conn, const QString& idText) const
{
    if (conn.memberId == 0) {
        return std::nullopt;
    }
    const auto id = parseId(idText);
    if (!id) {
        return std::nullopt;
    }
    auto listing = m_store.listing(*id);
    if (!listing || listing->memberId != conn.memberId) {
        return std::nullopt;
    }
    return listing;
}

bool MainService::allowMail(qint64 memberId, Mail kind)
{
    // One mail of a kind a minute per member keeps a scripted client from filling the outbox.
    const std::pair<qint64, int> key{memberId, int(kind)};
    const auto it = m_mailTimes.constFind(key);
    if (it != m_mailTimes.cend() && !it->hasExpired()) {
        return false;
    }
    m_mailTimes.insert(key, QDeadlineTimer(std::chrono::minutes(1)));
    return true;
}

bool MainService::allowOutgoingMail(ClientConnection& conn)
{
    const qint64 now = m_clock.elapsed();
    const qint64 hourAgo = now - 3600 * 1000;
    std::deque<qint64>& fromAddress = m_mailsByAddress[conn.peer()];
    while (!fromAddress.empty() && fromAddress.front() < hourAgo) {
        fromAddress.pop_front();
    }
    while (!m_mails.empty() && m_mails.front() < hourAgo) {
        m_mails.pop_front();
    }
    const auto recent = [hourAgo](const QHash<QHostAddress, qint64>& times, const QHostAddress& peer) {
        const auto it = times.constFind(peer);
        return it != times.cend() && *it >= hourAgo;
    };
    // The last share of the hour's budget is kept for addresses that had no mail refused, one mail
    // each: a burst from a few addresses uses up the rest, and a newcomer still gets its code.
    const qsizetype reserve = qsizetype(m_config.maxMailsPerHour) * m_config.mailReservePercent / 100;
    const qsizetype sent = qsizetype(m_mails.size());
    bool allowed = conn.mailsSent < m_config.maxMailsPerConnection &&
                   qsizetype(fromAddress.size()) < m_config.maxMailsPerAddressHour && sent < m_config.maxMailsPerHour;
    bool fromReserve = false;
    if (allowed && sent >= m_config.maxMailsPerHour - reserve) {
        fromReserve = true;
        allowed = !recent(m_mailRefusedTo, conn.peer()) && !recent(m_mailReserveTakenBy, conn.peer());
    }
    if (!allowed) {
        if (fromAddress.empty()) {
            m_mailsByAddress.remove(conn.peer());
        }
        m_mailRefusedTo.insert(conn.peer(), now);
        ++m_refusedMail;
        return false;
    }
    if (fromReserve) {
        m_mailReserveTakenBy.insert(conn.peer(), now);
    }
    ++conn.mailsSent;
    fromAddress.push_back(now);
    m_mails.push_back(now);
    return true;
}

bool MainService::allowNewProfile(ClientConnection& conn)
{
    const qint64 now = m_clock.elapsed();
    std::deque<qint64>& fromAddress = m_profilesByAddress[conn.peer()];
    while (!fromAddress.empty() && fromAddress.front() < now - 3600 * 1000) {
        fromAddress.pop_front();
    }
    if (conn.profilesStored >= m_config.maxProfilesPerConnection ||
        qsizetype(fromAddress.size()) >= m_config.maxProfilesPerAddressHour) {
        if (fromAddress.empty()) {
            m_profilesByAddress.remove(conn.peer());
        }
        ++m_refusedProfiles;
        return false;
    }
    ++conn.profilesStored;
    fromAddress.push_back(now);
    return true;
}

// One line per interval at most, however many clients are refused: the log cannot be flooded.
void MainService::logRefusals()
{
    if (m_lastSummary.elapsed() < m_config.refusalSummaryInterval.count()) {
        return;
    }
    m_lastSummary.start();
    if (m_refusedMail + m_refusedProfiles + m_refusedUploads + m_namesGivenUp == 0) {
        return;
    }
    qInfo().noquote() << QStringLiteral("over the limits since the last report: refused %1 mail(s), %2 new "
                                        "profile(s) and %3 photo upload(s); gave up %4 never-verified user name(s)")
                             .arg(m_refusedMail)
                             .arg(m_refusedProfiles)
                             .arg(m_refusedUploads)
                             .arg(m_namesGivenUp);
    m_refusedMail = m_refusedProfiles = m_refusedUploads = m_namesGivenUp = 0;
}

bool MainService::issueVerifyCode(ClientConnection& conn, const Member& member)
{
    if (!allowOutgoingMail(conn)) {
        return false;
    }
    const QString code = SecretBox::randomCode(8);
    if (!m_store.setVerifyCode(member.id, code)) {
        return false;
    }
    if (!m_outbox.verificationCode(member.profile.username, member.profile.email, code)) {
        qWarning().noquote() << "outbox: cannot write to" << m_outbox.path();
        return false;
    }
    qInfo().noquote() << "outbox: a verification code for" << logSafe(member.profile.username)
                      << "is waiting to be mailed";
    return true;
}

std::chrono::milliseconds MainService::loginWait(const QString& name, const QHostAddress& peer) const
{
    qint64 wait = 0;
    const auto byName = m_nameFailures.constFind(name.toLower());
    if (byName != m_nameFailures.cend()) {
        wait = std::max(wait, byName->notBefore.remainingTime());
    }
    const auto byAddress = m_addressFailures.constFind(peer);
    if (byAddress != m_addressFailures.cend()) {
        wait = std::max(wait, byAddress->notBefore.remainingTime());
    }
    return std::chrono::milliseconds(wait);
}

void MainService::loginFailed(const QString& name, const QHostAddress& peer)
{
    const auto count = [this](Failures& f) {
        ++f.count;
        f.forget.setRemainingTime(m_config.loginFailureMemory);
        // The free failures come at once; every attempt after them waits.
        const int over = f.count - m_config.loginFreeFailures + 1;
        if (over > 0) {
            const qint64 base = m_config.loginDelay.count();
            const qint64 delay = std::min<qint64>(base << std::min(over - 1, 20), m_config.loginDelayMax.count());
            f.notBefore.setRemainingTime(delay);
        }
    };
    count(m_nameFailures[name.toLower()]);
    count(m_addressFailures[peer]);
}

QString MainService::passwordOf(const Member& member) const
{
    if (member.sealedPassword.isEmpty()) {
        return QString();
    }
    const auto password = m_box.unseal(member.sealedPassword);
    if (!password) {
        qWarning().noquote() << "a stored password cannot be decrypted: is the key file the one the database was "
                                "made with?";
        return QString();
    }
    return *password;
}

const QList<std::pair<QString, MainService::Handler>>& MainService::handlers()
{
    static const QList<std::pair<QString, Handler>> table = [] {
        QList<std::pair<QString, Handler>> t;
        const auto add = [&t](const QString& code, Handler h) { t.append({code, std::move(h)}); };
        const auto simple = [&add](const char* code, void (MainService::*fn)(ClientConnection&, const WireMessage&)) {
            add(QString::fromLatin1(code),
                [fn](MainService& s, ClientConnection& c, const WireMessage& m) { (s.*fn)(c, m); });
        };

        add(QStringLiteral("PING"), [](MainService&, ClientConnection&, const WireMessage&) {});
        simple("RECONNECT", &MainService::onReconnect);
        simple("LOGIN", &MainService::onLogin);
        simple("LOGOUT", &MainService::onLogout);
        simple("REQUESTPASS", &MainService::onRequestPass);
        simple("EVERIFYCHECK", &MainService::onVerifyCheck);
        simple("REQUESTEVERIFY", &MainService::onRequestVerify);

        simple("NM_CALLTERMSOFUSE", &MainService::onTermsOfUse);
        simple("NM_CHECKUSERNAME", &MainService::onCheckUsername);
        simple("NM_EDITUSER", &MainService::onNewMemberStore);
        simple("NM_DELETEUSER", &MainService::onDeleteUser);
        simple("EP_EDITUSER", &MainService::onEditProfileStore);
        for (const QString& family : {QStringLiteral("NM_"), QStringLiteral("EP_")}) {
            add(family + QStringLiteral("LOADCOUNTRY"),
                [family](MainService& s, ClientConnection& c, const WireMessage&) { s.sendCountries(c, family); });
            add(family + QStringLiteral("LOADPROVSTATE"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) { s.sendProvinces(c, family, m); });
            add(family + QStringLiteral("LOADCITYTOWN"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) { s.sendCities(c, family, m); });
            for (int chunk = 1; chunk <= 4; ++chunk) {
                const bool wizard = family == QLatin1String("NM_");
                add(family + QStringLiteral("LOADUSERDATA-%1").arg(chunk),
                    [wizard, chunk](MainService& s, ClientConnection& c, const WireMessage& m) {
                        wizard ? s.onNewMemberLoad(c, m, chunk) : s.onEditProfileLoad(c, m, chunk);
                    });
            }
        }

        simple("MAIN_DELETELISTING", &MainService::onMainDelete);
        for (const QString& family : {QStringLiteral("NL_"), QStringLiteral("EL_")}) {
            add(family + QStringLiteral("LOADCATEGORY"),
                [family](MainService& s, ClientConnection& c, const WireMessage&) { s.sendCategories(c, family); });
            add(family + QStringLiteral("LOADSUBCATEGORY"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) {
                    s.sendSubCategories(c, family, m);
                });
            add(family + QStringLiteral("LOADSPECIFICS"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) { s.sendSpecifics(c, family, m); });
        }
        simple("NL_ADDLISTING", &MainService::onAddListing);
        simple("NL_EDITLISTING-1", &MainService::onStoreDetails);
        simple("NL_EDITLISTING-2", &MainService::onStoreSpecifics);
        simple("NL_PUBLISHLISTING", &MainService::onPublish);
        simple("NL_DELETELISTING", &MainService::onWizardDelete);
        for (int chunk = 1; chunk <= 3; ++chunk) {
            add(QStringLiteral("EL_LOADLISTING-%1").arg(chunk),
                [chunk](MainService& s, ClientConnection& c, const WireMessage& m) { s.onLoadListing(c, m, chunk); });
        }
        simple("EL_EDITLISTING", &MainService::onEditListing);
        simple("EL_PUBLISHLISTING", &MainService::onPublish);
        simple("CP_PUBLISHLISTING", &MainService::onPublish);
        for (const QString& family : {QStringLiteral("NL_"), QStringLiteral("CP_")}) {
            for (int slot = 1; slot <= 4; ++slot) {
                add(family + QStringLiteral("UPLOADPHOTO-%1").arg(slot),
                    [family, slot](MainService& s, ClientConnection& c, const WireMessage& m) {
                        s.onUploadPhoto(c, m, family, slot);
                    });
                add(family + QStringLiteral("NOPHOTO-%1").arg(slot),
                    [slot](MainService& s, ClientConnection& c, const WireMessage& m) { s.onNoPhoto(c, m, slot); });
                // The photo is attached when its bytes have all arrived on the photo port, which may be
                // before or after this report; it needs no answer.
                add(family + QStringLiteral("UPLOADPHOTO-%1-DONE").arg(slot),
                    [](MainService&, ClientConnection&, const WireMessage&) {});
            }
        }
        return t;
    }();
    return table;
}

} // namespace hq::server
