/*
 * Runs a window's photo exchange. Each filled slot is requested on the main connection, and the
 * server's start message for it launches a coroutine. That coroutine takes the slot's reduced
 * photo, writes it as a prepared file, opens the photo connection and streams header, chunks and
 * trailer at a fixed pace. PhotoUploadSequence moves through Idle, Queued, Waiting and
 * Transferring, and the session's photo turn lets one sequence at a time hold the photo
 * connection. After every await the task checks that it still exists and that m_run and the state
 * are unchanged, so stop(), fail() or destruction end it at its next wake-up. A sent photo's
 * report waits for the main connection to be back, and the last one waits for its bytes to leave
 * before finished(true).
 */
#include "photoupload.h"

#include "connection/routines.h"
#include "connection/session.h"
#include "protocol/textcodec.h"
#include "protocol/wire.h"

#include <QCoroAbstractSocket>
#include <QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <utility>

namespace hq::photos {

using protocol::FieldSeparator;

namespace {

// The pace is 1,024 bytes, then a 50 ms pause; drainTime and the waiting loops below also poll on
// this 50 ms beat.
constexpr qint64 ChunkBytes = 1024;
constexpr qint32 ChunkPauseMs = 50;
// A short wait after the compressing status is set, before the reduction is awaited.
constexpr qint32 CompressPauseMs = 25;
// Each connection attempt gets up to 500 ms; with the default 20 attempts that is about ten
// seconds.
constexpr std::chrono::milliseconds ConnectAttempt{500};
constexpr std::chrono::milliseconds DrainMargin{2000};
// How long a sent photo's report waits for the main connection to come back.
constexpr std::chrono::minutes RestoreWait{10};

} // namespace

std::chrono::milliseconds drainTime(qint64 queuedBytes)
{
    // A negative count is treated as zero and bytes are rounded up to whole chunks: 2,500 bytes
    // are 3 chunks, 150 ms, plus the 2,000 ms margin, 2,150 ms in all.
    const qint64 chunks = (std::max<qint64>(queuedBytes, 0) + ChunkBytes - 1) / ChunkBytes;
    return std::chrono::milliseconds(chunks * ChunkPauseMs) + DrainMargin;
}

QByteArray photoHeader(const QString& uploadId, int slot, const QString& uploadName)
{
    return protocol::encodeText(protocol::encode(protocol::PhotoHeader{uploadId, slot, uploadName}));
}

QByteArray photoTrailer()
{
    return protocol::encodeText(protocol::photoTrailer());
}

// Returns at the first failure: a socket that is deleted or not connected when a piece is due
// gives ConnectionLost, an unopenable file or an empty read gives Unreadable, and stillWanted
// saying no after any 50 ms pause gives Stopped. The hooks come in the order uploading, progress
// from 0 of total, then dataSent.
QCoro::Task<SendResult> sendPhotoFile(QTcpSocket* socket, QString path, QByteArray header, SendHooks hooks)
{
    // The QPointer becomes null if the socket is deleted while the coroutine is suspended, so
    // stillUp never touches a destroyed object.
    QPointer<QTcpSocket> guard(socket);
    const auto stillUp = [guard] { return guard && guard->state() == QAbstractSocket::ConnectedState; };
    // Capturing hooks by reference is sound because the parameter lives in the coroutine frame for
    // as long as the lambda is used.
    const auto pause = [&hooks]() -> QCoro::Task<bool> {
        co_await connection::waitMilliseconds(ChunkPauseMs);
        co_return hooks.stillWanted();
    };

    if (!stillUp()) {
        co_return SendResult::ConnectionLost;
    }
    guard->write(header);
    if (!co_await pause()) {
        co_return SendResult::Stopped;
    }
    hooks.uploading();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        co_return SendResult::Unreadable;
    }
    const qint64 total = file.size();
    qint64 sent = 0;
    hooks.progress(0, total);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(ChunkBytes);
        // A read that returns nothing before atEnd means the file failed or shrank during the
        // transfer.
        if (chunk.isEmpty()) {
            co_return SendResult::Unreadable;
        }
        if (!stillUp()) {
            co_return SendResult::ConnectionLost;
        }
        guard->write(chunk);
        sent += chunk.size();
        hooks.progress(sent, total);
        if (!co_await pause()) {
            co_return SendResult::Stopped;
        }
    }
    hooks.dataSent();
    if (!co_await pause()) {
        co_return SendResult::Stopped;
    }
    if (!stillUp()) {
        co_return SendResult::ConnectionLost;
    }
    guard->write(photoTrailer());
    if (!co_await pause()) {
        co_return SendResult::Stopped;
    }
    file.close();
    if (!co_await pause()) {
        co_return SendResult::Stopped;
    }
    // Every byte must have left before the photo counts as sent. A slow link may still hold some:
    // they get the time the protocol's own pace would take for them, and a margin.
    const qint64 queued = stillUp() ? guard->bytesToWrite() : 0;
    // Example: 5,000 bytes still queued give 5 chunks, 250 ms plus the 2 s margin; past that
    // deadline the send counts as lost even if the socket is still up.
    const auto deadline = std::chrono::steady_clock::now() + drainTime(queued);
    while (stillUp() && guard->bytesToWrite() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            co_return SendResult::ConnectionLost;
        }
        if (!co_await pause()) {
            co_return SendResult::Stopped;
        }
    }
    // The drain loop also ends when the socket drops, which leaves nothing queued; this check
    // keeps that case from counting as Sent.
    if (!stillUp()) {
        co_return SendResult::ConnectionLost;
    }
    co_return SendResult::Sent;
}

PhotoUploadSequence::PhotoUploadSequence(connection::ClientSession& session, UploadFamily family, QString listingId,
                                         PhotoSlotAccess& slots, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_family(family)
    , m_listingId(std::move(listingId))
    , m_slots(slots)
{
    // A request lost with the connection is never answered, and a reconnection does not repeat it.
    // A transfer goes on (the photo has its own connection); its report waits for the connection.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] {
        // m_mainLost holds back a finished transfer's report until resumed clears it; m_mainLosses
        // lets mainConnectionFlushed see a drop even after a quick reconnection.
        m_mainLost = true;
        ++m_mainLosses;
        // Only an outstanding request is failed here; a Transferring task keeps running on the
        // photo connection.
        if (m_state == State::Waiting) {
            fail(m_slot, status::notConnected());
        }
    });
    connect(&m_session, &connection::ClientSession::resumed, this, [this] { m_mainLost = false; });
}

PhotoUploadSequence::~PhotoUploadSequence()
{
    stop();
    m_session.dispatcher().removeOwner(this);
}

// Returns true without doing anything while already running. Incrementing m_run makes any task
// left from an earlier run see itself as stale.
bool PhotoUploadSequence::start()
{
    if (m_state != State::Idle) {
        return true;
    }
    ++m_run;
    m_sentAny = false;
    // A stale loss flag is cleared only when the session is connected now; otherwise it stays set
    // until resumed.
    if (m_session.isConnected()) {
        m_mainLost = false;
    }
    // The first filled slot decides whether the photo connection is needed, and its status shows
    // the wait when another sequence holds the turn.
    int first = 1;
    while (first <= PhotoSlotCount && m_slots.photoPath(first).isEmpty()) {
        ++first;
    }
    if (first <= PhotoSlotCount) {
        auto& turn = m_session.photoTurn();
        if (turn.holder && turn.holder != this) {
            m_state = State::Queued;
            turn.waiting.append(this);
            m_slots.setPhotoStatus(first, status::waitingForConnection());
            return true;
        }
        takeTurn();
        return true;
    }
    // With every slot empty, this sends a NoPhoto for each slot, and finished(false) follows
    // without taking the turn.
    if (requestNextPhoto(1)) {
        return true;
    }
    Q_EMIT finished(false);
    return false;
}

// Takes the photo connection and registers this sequence for the start message of every slot in
// its family; a Queued state is reset to Idle before the first request goes out.
void PhotoUploadSequence::takeTurn()
{
    m_session.photoTurn().holder = this;
    m_state = State::Idle;
    // The start messages come to the sequence holding the connection.
    for (int slot = 1; slot <= PhotoSlotCount; ++slot) {
        m_session.dispatcher().on<protocol::StartUpload>(
            protocol::StartUpload::code(m_family, slot), this,
            [this](const protocol::StartUpload& message) { onStartUpload(message); });
    }
    // Slots emptied while this sequence was queued leave nothing to request, so the turn passes on
    // and finished(false) is emitted.
    if (!requestNextPhoto(1)) {
        releaseTurn();
        Q_EMIT finished(false);
    }
}

// Leaves the waiting list either way. If this sequence held the turn, it hands it to the first
// waiter that still exists and is still Queued, skipping deleted or stopped ones.
void PhotoUploadSequence::releaseTurn()
{
    auto& turn = m_session.photoTurn();
    turn.waiting.removeAll(this);
    if (turn.holder != this) {
        return;
    }
    turn.holder = nullptr;
    while (!turn.waiting.isEmpty()) {
        const QPointer<PhotoUploadSequence> next = qobject_cast<PhotoUploadSequence*>(turn.waiting.takeFirst());
        if (next && next->m_state == State::Queued) {
            // The holder is set at once so that no start() in between can take the connection,
            // while takeTurn itself runs later from the event loop.
            turn.holder = next.data();
            // It goes on once the one that ended has told its window.
            QMetaObject::invokeMethod(
                next,
                [next] {
                    if (next->m_state == State::Queued) {
                        next->takeTurn();
                    }
                },
                Qt::QueuedConnection);
            return;
        }
    }
}

void PhotoUploadSequence::closeUnusedConnection(connection::ClientSession& session)
{
    // A queued sequence becomes holder as soon as the turn is released, so a waiting one also
    // keeps the connection open.
    if (!session.photoTurn().holder) {
        session.photoSocket()->abort();
    }
}

void PhotoUploadSequence::stop()
{
    // Incrementing m_run makes isCurrent false for any suspended task, which then returns at its
    // next wake-up without touching the slots or emitting.
    ++m_run;
    const State was = std::exchange(m_state, State::Idle);
    // Another window's sequence may be using the photo connection by now.
    if (was == State::Transferring) {
        m_session.photoSocket()->abort();
    }
    releaseTurn();
}

// Empty slots up to the next filled one are reported with NoPhoto. Example: from slot 2 with only
// slot 4 filled, NoPhoto goes for 2 and 3, UploadPhoto goes for 4, and the state becomes Waiting
// with m_slot 4.
bool PhotoUploadSequence::requestNextPhoto(int first)
{
    for (int slot = first; slot <= PhotoSlotCount; ++slot) {
        const QString path = m_slots.photoPath(slot);
        if (path.isEmpty()) {
            m_session.send(protocol::NoPhoto{m_family, slot, m_listingId});
            continue;
        }
        if (!m_session.isConnected()) {
            // The request would be lost and nothing would ever answer it: give the buttons back.
            fail(slot, status::notConnected());
            return true;
        }
        m_state = State::Waiting;
        m_slot = slot;
        // Only the file's name goes to the server here; the bytes follow on the photo connection
        // after StartUpload.
        m_session.send(protocol::UploadPhoto{m_family, slot, m_listingId, connection::fileNameFromPath(path)});
        return true;
    }
    return false;
}

void PhotoUploadSequence::onStartUpload(const protocol::StartUpload& message)
{
    const int slot = message.slot;
    // Ignores a start message for another slot, a repeated one that arrives once the transfer is
    // under way, or one for a slot emptied since the request.
    if (m_state != State::Waiting || slot != m_slot || m_slots.photoPath(slot).isEmpty()) {
        return;
    }
    m_state = State::Transferring;
    // The transfer takes tens of seconds: it runs on its own while later messages are handled.
    transferPhoto(slot, message.uploadId, message.uploadName, m_run);
}

// Returns to Idle, aborts the photo connection and gives up the turn before the window is told, so
// that a queued sequence can go on once the event loop runs.
void PhotoUploadSequence::fail(int slot, const QString& statusText)
{
    m_state = State::Idle;
    m_session.photoSocket()->abort();
    releaseTurn();
    m_slots.setPhotoStatus(slot, statusText);
    Q_EMIT failed(slot);
}

// Each await is followed by a check that the object still exists and that run is current, so stop,
// fail or destruction end the task without another status or signal.
QCoro::Task<> PhotoUploadSequence::transferPhoto(int slot, QString uploadId, QString uploadName, quint64 run)
{
    QPointer<PhotoUploadSequence> self(this);
    m_slots.setUploadProgress(slot, 0, 0);
    m_slots.setPhotoStatus(slot, status::compressing());
    co_await connection::waitMilliseconds(CompressPauseMs);
    if (!self || !isCurrent(run)) {
        co_return;
    }
    const ReducedPhoto photo = co_await m_slots.reducedPhoto(slot);
    if (!self || !isCurrent(run)) {
        co_return;
    }
    if (!photo.isValid()) {
        fail(slot, status::unreadable());
        co_return;
    }
    const QString folder = photoTempFolder();
    QString error;
    // An empty temp folder skips the write and fails as cannotWrite, the same as a failed write.
    const QString path = folder.isEmpty() ? QString()
                                          : writePreparedPhoto(photo.image, folder,
                                                               preparedFileName(uploadId, slot, uploadName), &error);
    if (path.isEmpty()) {
        fail(slot, status::cannotWrite());
        co_return;
    }

    m_slots.setPhotoStatus(slot, status::startingTransfer());
    const bool connected = co_await openPhotoConnection(run);
    if (!self || !isCurrent(run)) {
        co_return;
    }
    if (!connected) {
        fail(slot, status::cannotConnect());
        co_return;
    }
    SendHooks hooks;
    // These hooks use this, but the send calls them only after a stillWanted check, or straight
    // after one with no wait in between.
    hooks.stillWanted = [self, run] { return self && self->isCurrent(run); };
    hooks.uploading = [this, slot] { m_slots.setPhotoStatus(slot, status::uploading()); };
    hooks.progress = [this, slot](qint64 sent, qint64 total) { m_slots.setUploadProgress(slot, sent, total); };
    hooks.dataSent = [this, slot] { m_slots.setPhotoStatus(slot, status::uploadDone()); };
    const SendResult result =
        co_await sendPhotoFile(m_session.photoSocket(), path, photoHeader(uploadId, slot, uploadName), hooks);
    if (!self || !isCurrent(run)) {
        co_return;
    }
    if (result != SendResult::Sent) {
        // Unreadable means the prepared file could not be read back, so it shows as cannotWrite.
        // Stopped never reaches here, because a refusal from stillWanted means isCurrent is
        // already false.
        fail(slot, result == SendResult::Unreadable ? status::cannotWrite() : status::connectionLost());
        co_return;
    }
    // The report of a photo whose main connection went away meanwhile goes once the server knows
    // the member again, before the next slot's request.
    const bool restored = co_await mainConnectionRestored(run);
    if (!self || !isCurrent(run)) {
        co_return;
    }
    if (!restored) {
        fail(slot, status::connectionLost());
        co_return;
    }
    m_sentAny = true;
    // Losses counted before the report is sent; any drop after this point means the report may not
    // have left.
    const int lossesBefore = m_mainLosses;
    m_session.send(protocol::UploadDone{m_family, slot, uploadId, uploadName});
    // With a later filled slot, the exchange goes on from that slot's StartUpload. With the last
    // slot, or no filled slot left, it waits for delivery instead.
    if (slot < PhotoSlotCount && requestNextPhoto(slot + 1)) {
        co_return;
    }
    // Nothing answers the reports: the exchange counts as done only once they have left on a
    // connection that held.
    const bool delivered = co_await mainConnectionFlushed(run, lossesBefore);
    if (!self || !isCurrent(run)) {
        co_return;
    }
    if (!delivered) {
        fail(slot, status::connectionLost());
        co_return;
    }
    m_state = State::Idle;
    releaseTurn();
    Q_EMIT finished(true);
}

// Polls every 50 ms for up to ten minutes, until the session is connected and resumed has cleared
// m_mainLost.
QCoro::Task<bool> PhotoUploadSequence::mainConnectionRestored(quint64 run)
{
    QPointer<PhotoUploadSequence> self(this);
    const auto deadline = std::chrono::steady_clock::now() + RestoreWait;
    while (m_mainLost || !m_session.isConnected()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            co_return false;
        }
        co_await connection::waitMilliseconds(ChunkPauseMs);
        if (!self || !isCurrent(run)) {
            co_return false;
        }
    }
    co_return true;
}

// Waits at least one 50 ms beat, then until the main socket's queue is empty, with a deadline from
// drainTime on what was queued at the start. Any loss counted since lossesBefore fails it, even
// after a reconnection.
QCoro::Task<bool> PhotoUploadSequence::mainConnectionFlushed(quint64 run, int lossesBefore)
{
    QPointer<PhotoUploadSequence> self(this);
    QTcpSocket* socket = m_session.mainSocket();
    const auto deadline = std::chrono::steady_clock::now() + drainTime(socket->bytesToWrite());
    do {
        co_await connection::waitMilliseconds(ChunkPauseMs);
        if (!self || !isCurrent(run)) {
            co_return false;
        }
    } while (m_mainLosses == lossesBefore && m_session.isConnected() && socket->bytesToWrite() > 0 &&
             std::chrono::steady_clock::now() < deadline);
    co_return m_mainLosses == lossesBefore&& m_session.isConnected() && socket->bytesToWrite() == 0;
}

// Makes up to m_maxConnectAttempts attempts of up to 500 ms each. The photo socket is aborted
// first, so a leftover connection is never reused.
QCoro::Task<bool> PhotoUploadSequence::openPhotoConnection(quint64 run)
{
    QPointer<PhotoUploadSequence> self(this);
    QTcpSocket* socket = m_session.photoSocket();
    socket->abort();
    for (int attempt = 1; attempt <= m_maxConnectAttempts; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        socket->connectToHost(m_session.serverAddress(), m_session.endpoints().photoPort);
        co_await qCoro(socket).waitForConnected(ConnectAttempt);
        if (!self || !isCurrent(run)) {
            co_return false;
        }
        if (socket->state() == QAbstractSocket::ConnectedState) {
            co_return true;
        }
        socket->abort();
        if (attempt == m_maxConnectAttempts) {
            break;
        }
        // A refused attempt fails at once; the next one still starts on the 500 ms beat.
        const auto left = ConnectAttempt - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started);
        // Example: an attempt refused after 30 ms waits the remaining 470 ms before the next one.
        if (left.count() > 0) {
            co_await connection::waitMilliseconds(qint32(left.count()));
            if (!self || !isCurrent(run)) {
                co_return false;
            }
        }
    }
    co_return false;
}

} // namespace hq::photos
