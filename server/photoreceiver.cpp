/*
 * Receives photos on their own TCP port and moves each connection through three stages: a header
 * naming an upload, a BMP file whose declared size is checked, and a fixed trailer. A complete
 * file is converted on a worker pool and then attached to its listing in the store from this
 * object's thread. The same connection may then send another photo. A timer sweeps connections
 * that go idle, send their header too slowly or fall under a minimum rate. Refusals abort the
 * socket, and a queued reap drops transfers whose sockets are no longer connected.
 */
#include "photoreceiver.h"

#include "imaging.h"
#include "listen.h"
#include "logging.h"
#include "metrics.h"
#include "protocol/protocol.h"
#include "protocol/textcodec.h"
#include "store.h"

#include <QFutureWatcher>
#include <QTcpSocket>
#include <QtConcurrent>

namespace hq::server {

namespace {

// The fixed start of every header, compared even against a partial buffer so that wrong data is
// refused early.
const QByteArray HeaderStart =
    protocol::encodeText(QString(protocol::code::PhotoOpenFile.toString() + protocol::FieldSeparator));
const QByteArray Trailer = protocol::encodeText(protocol::photoTrailer());
// A header without its fourth separator within this many bytes is refused.
constexpr qsizetype MaxHeaderBytes = 512;
constexpr char Separator = '\xA6';

} // namespace

PhotoReceiver::PhotoReceiver(const ServerConfig& config, Store& store, UploadBook& uploads, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_store(store)
    , m_uploads(uploads)
    , m_listener(QStringLiteral("photo receiver"), config.maxPhotoConnections, config.maxPhotoConnectionsPerAddress,
                 config.reservedDescriptors)
{
    connect(&m_listener, &Listener::accepted, this, &PhotoReceiver::accept);
    // At least one decoding thread, even when the setting is zero or negative.
    m_decoders.setMaxThreadCount(std::max(1, m_config.photoDecodeThreads));
    // The sweep runs at a quarter of the shortest limit, bounded to 10 ms to 1 s; e.g. a 2 s
    // header limit gives 500 ms when the others are longer.
    m_sweep.setInterval(std::clamp<std::chrono::milliseconds>(
        std::min({m_config.housekeepingInterval, m_config.photoHeaderWithin / 4, m_config.photoRateWindow / 4}), 10ms,
        1s));
    connect(&m_sweep, &QTimer::timeout, this, &PhotoReceiver::sweep);
}

PhotoReceiver::~PhotoReceiver()
{
    close();
    // Waits for conversions still running on the pool.
    m_decoders.waitForDone();
}

bool PhotoReceiver::listen(QString* error)
{
    if (!m_listener.listen(m_config.listenAddress, m_config.photoPort, error)) {
        return false;
    }
    m_sweep.start();
    return true;
}

void PhotoReceiver::close()
{
    m_sweep.stop();
    m_listener.close();
    for (Transfer& t : m_transfers) {
        if (t.socket) {
            t.socket->abort();
            t.socket->deleteLater();
        }
    }
    m_transfers.clear();
}

void PhotoReceiver::accept(QTcpSocket* socket)
{
    // Reparenting ties the socket's lifetime to the receiver.
    socket->setParent(this);
    // Qt's own buffer takes no more from the system than one photo with its header and trailer.
    socket->setReadBufferSize(64 * 1024);
    // Handlers find the transfer again by its socket rather than keep this reference.
    m_transfers.push_back(Transfer{});
    Transfer& t = m_transfers.back();
    t.socket = socket;
    t.lastHeard.start();
    t.since.start();
    t.rateWindow.start();
    // Data is ignored once the socket has left the connected state, e.g. after refuse aborted it.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (Transfer* each = transferOf(socket); each && socket->state() == QAbstractSocket::ConnectedState) {
            readFrom(*each);
        }
    });
    // A transfer that ends before its trailer attaches nothing. It is dropped later, since the
    // socket may close inside its own reading.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        socket->deleteLater();
        // Queued so the removal happens after the current handler returns, since abort inside step
        // can emit disconnected while readFrom still uses the transfer.
        QMetaObject::invokeMethod(this, &PhotoReceiver::reap, Qt::QueuedConnection);
    });
}

PhotoReceiver::Transfer* PhotoReceiver::transferOf(const QTcpSocket* socket)
{
    for (Transfer& each : m_transfers) {
        if (each.socket == socket) {
            return &each;
        }
    }
    return nullptr;
}

void PhotoReceiver::readFrom(Transfer& t)
{
    QTcpSocket* socket = t.socket;
    if (!socket) {
        return;
    }
    t.lastHeard.restart();
    // Buffers at most one largest allowed BMP plus 1024 bytes; more stays with the socket until
    // the buffer drains.
    const qint64 room = maxBmpSize(m_config.maxPhotoWidth, m_config.maxPhotoHeight) + 1024 - t.buffer.size();
    if (room > 0) {
        const QByteArray more = socket->read(room);
        t.received += more.size();
        t.buffer += more;
    }
    // Steps repeat while they make progress; a conversion in flight pauses parsing until its
    // finish handler calls readFrom again.
    while (!t.decoding && socket->state() == QAbstractSocket::ConnectedState && step(t)) {
    }
}

// Takes one step on what the buffer holds; false when more bytes are needed or the transfer ended.
bool PhotoReceiver::step(Transfer& t)
{
    switch (t.stage) {
    case Transfer::Stage::Header: {
        if (t.buffer.isEmpty()) {
            return false;
        }
        // A partial header is compared on the bytes present, e.g. with 3 bytes buffered only the
        // first 3 of HeaderStart must match.
        const qsizetype known = std::min(t.buffer.size(), HeaderStart.size());
        if (t.buffer.left(known) != HeaderStart.left(known)) {
            refuse(t, "not a photo header");
            return false;
        }
        qsizetype end = -1;
        int separators = 0;
        // The header ends at the fourth Separator; end points just past it, and that separator is
        // left out of what is decoded.
        for (qsizetype i = 0; i < t.buffer.size() && i < MaxHeaderBytes; ++i) {
            if (t.buffer[i] == Separator && ++separators == 4) {
                end = i + 1;
                break;
            }
        }
        if (end < 0) {
            // A shorter buffer without the fourth separator just waits for more bytes.
            if (t.buffer.size() >= MaxHeaderBytes) {
                refuse(t, "photo header too long");
            }
            return false;
        }
        const auto header =
            protocol::PhotoHeader::decode(protocol::WireMessage::fromBody(QByteArrayView(t.buffer).first(end - 1)));
        const auto upload =
            header ? m_uploads.match(header->uploadId, header->slot, header->uploadName, t.socket->peerAddress())
                   : std::nullopt;
        if (!upload) {
            refuse(t, "no such upload");
            return false;
        }
        t.upload = *upload;
        t.buffer.remove(0, end);
        t.stage = Transfer::Stage::Data;
        t.expected = 0;
        t.rateWindow.restart();
        // The rate count starts over with the bytes already buffered past the header, together
        // with the restarted rate window.
        t.received = t.buffer.size();
        return true;
    }
    case Transfer::Stage::Data: {
        if (t.expected == 0) {
            if (t.buffer.size() < BmpFileHeaderSize) {
                return false;
            }
            // A negative result means the bytes are not a BMP file.
            const qint64 size = bmpDeclaredSize(t.buffer);
            if (size < 0) {
                refuse(t, "the photo is not a BMP file");
                return false;
            }
            if (size < BmpHeaderSize || size > maxBmpSize(m_config.maxPhotoWidth, m_config.maxPhotoHeight)) {
                refuse(t, "the photo's size is out of bounds");
                return false;
            }
            // The declared size is set once; later calls only wait until that many bytes are
            // buffered.
            t.expected = size;
        }
        if (t.buffer.size() < t.expected) {
            return false;
        }
        t.stage = Transfer::Stage::Trailer;
        return true;
    }
    case Transfer::Stage::Trailer: {
        if (t.buffer.size() < t.expected + Trailer.size()) {
            // A partial trailer is checked on the bytes present so wrong data after the file is
            // refused without waiting.
            if (QByteArrayView(t.buffer).sliced(t.expected) !=
                QByteArrayView(Trailer).first(t.buffer.size() - t.expected)) {
                refuse(t, "no trailer after the photo");
            }
            return false;
        }
        if (QByteArrayView(t.buffer).sliced(t.expected, Trailer.size()) != QByteArrayView(Trailer)) {
            refuse(t, "no trailer after the photo");
            return false;
        }
        // decode resets the stage to Header and sets decoding, so the loop in readFrom stops after
        // this false.
        decode(t);
        return false;
    }
    }
    return false;
}

void PhotoReceiver::decode(Transfer& t)
{
    // Copied out because the buffer is reused for the next photo while the worker runs.
    const QByteArray file = t.buffer.left(t.expected);
    countPhotoBytes(file.size());
    t.buffer.remove(0, t.expected + Trailer.size());
    t.stage = Transfer::Stage::Header;
    t.expected = 0;
    t.decoding = true;
    const Upload upload = t.upload;
    t.upload = Upload{};
    const int maxWidth = m_config.maxPhotoWidth;
    const int maxHeight = m_config.maxPhotoHeight;
    auto* watcher = new QFutureWatcher<std::optional<Photo>>(this);
    connect(watcher, &QFutureWatcher<std::optional<Photo>>::finished, this,
            [this, watcher, upload, socket = QPointer<QTcpSocket>(t.socket)] {
                watcher->deleteLater();
                // The client may have closed its connection once the last byte was sent.
                const bool attached = attach(upload, watcher->result());
                Transfer* t = transferOf(socket);
                if (!t || !socket || socket->state() != QAbstractSocket::ConnectedState) {
                    return;
                }
                t->decoding = false;
                t->lastHeard.restart();
                t->since.restart();
                if (!attached) {
                    refuse(*t, "the photo could not be read or stored");
                    return;
                }
                // A further photo may have followed on the same connection.
                readFrom(*t);
            });
    // The worker gets only copies of the bytes and limits, nothing from the transfer.
    watcher->setFuture(QtConcurrent::run(&m_decoders, [file, maxWidth, maxHeight]() -> std::optional<Photo> {
        const auto jpeg = webPhoto(file, maxWidth, maxHeight);
        if (!jpeg) {
            return std::nullopt;
        }
        return Photo{*jpeg, QByteArray(JpegType)};
    }));
}

bool PhotoReceiver::attach(const Upload& upload, const std::optional<Photo>& photo)
{
    if (!photo) {
        return false;
    }
    // The upload may have been used or expired while the bytes came in, or the listing deleted.
    if (!m_uploads.match(upload.id, upload.slot, upload.name, upload.peer)) {
        return false;
    }
    const auto listing = m_store.listing(upload.listingId);
    if (!listing || listing->memberId != upload.memberId) {
        return false;
    }
    // A photo that replaces one takes no more room.
    if (!m_store.photo(upload.listingId, upload.slot) &&
        m_store.photoCountOf(upload.memberId) >= m_config.maxPhotosPerMember) {
        qCInfo(lcPhotos) << "photo receiver: refused, the member has reached the limit of"
                         << m_config.maxPhotosPerMember << "photos";
        return false;
    }
    // setPhoto and commit run in one transaction, rolled back when either fails.
    if (!m_store.transaction()) {
        return false;
    }
    if (!m_store.setPhoto(upload.listingId, upload.slot, *photo) || !m_store.commit()) {
        m_store.rollback();
        return false;
    }
    // The upload is finished only after the commit succeeded.
    m_uploads.finish(upload.id);
    Q_EMIT photoStored(upload.listingId, upload.slot);
    countPhoto(true, photo->bytes.size());
    return true;
}

void PhotoReceiver::refuse(Transfer& t, const char* reason)
{
    countPhoto(false, 0);
    qCInfo(lcPhotos).noquote() << "photo receiver: refused a transfer from" << t.socket->peerAddress().toString() << "-"
                               << reason;
    // Leftover bytes are dropped so no later step parses them.
    t.buffer.clear();
    t.stage = Transfer::Stage::Header;
    // The disconnected handler drops the transfer.
    t.socket->abort();
}

void PhotoReceiver::sweep()
{
    const qint64 idle = m_config.photoIdleTimeout.count();
    const qint64 headerWithin = m_config.photoHeaderWithin.count();
    const qint64 window = m_config.photoRateWindow.count();
    for (Transfer& t : m_transfers) {
        // A transfer whose conversion is running is not timed.
        if (!t.socket || t.decoding || t.socket->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        // Silence beyond the idle limit aborts without counting a refusal.
        if (t.lastHeard.elapsed() > idle) {
            t.socket->abort();
        } else if (t.stage == Transfer::Stage::Header) {
            // A trickled header would hold a slot for as long as its 512 bytes take.
            if (t.since.elapsed() > headerWithin) {
                refuse(t, "the photo header did not arrive in time");
            }
        } else if (const qint64 elapsed = t.rateWindow.elapsed(); elapsed >= window) {
            // Compares a rate in bytes per second: 30,000 bytes in 3,000 ms against a minimum of
            // 8,000 gives 30,000,000 < 24,000,000, false, so the window restarts.
            if (t.received * 1000 < m_config.photoMinRate * elapsed) {
                refuse(t, "the photo came too slowly");
            } else {
                t.rateWindow.restart();
                t.received = 0;
            }
        }
    }
}

void PhotoReceiver::reap()
{
    // Removes each transfer whose socket is null or no longer connected.
    m_transfers.remove_if(
        [](const Transfer& t) { return !t.socket || t.socket->state() != QAbstractSocket::ConnectedState; });
}

} // namespace hq::server
