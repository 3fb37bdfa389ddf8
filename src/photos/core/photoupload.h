#pragma once

#include "photos/core/photoreduction.h"
#include "protocol/protocol.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace hq::connection {
class ClientSession;
} // namespace hq::connection

namespace hq::photos {

inline constexpr int PhotoSlotCount = protocol::PhotoSlotCount;

// The set of photo messages a window uses: the new listing wizard's or the change photos window's.
using UploadFamily = protocol::PhotoFamily;

// Bytes on the photo connection.
QByteArray photoHeader(const QString& uploadId, int slot, const QString& uploadName);
QByteArray photoTrailer();

// How long the bytes still queued after the trailer may take to leave: the protocol's pace for them
// (1,024 bytes per 50 ms) and a margin.
std::chrono::milliseconds drainTime(qint64 queuedBytes);

// SendPhotoFile: the header, the file in chunks of 1024 bytes with 50 ms after each, and the trailer,
// with the pauses around them. A photo connection that is down when a piece is due fails the send.
enum class SendResult
{
    Sent,
    ConnectionLost,
    Unreadable,
    Stopped, // stillWanted() said no after a wait
};
struct SendHooks
{
    std::function<bool()> stillWanted;            // checked after every wait
    std::function<void()> uploading;              // the header is out, the data follows
    std::function<void(qint64, qint64)> progress; // bytes sent, file size
    std::function<void()> dataSent;               // the last chunk is out, the trailer follows
};
QCoro::Task<SendResult> sendPhotoFile(QTcpSocket* socket, QString path, QByteArray header, SendHooks hooks);

// What the exchange needs of the window that holds the four slots (numbered 1 to 4).
class PhotoSlotAccess
{
public:
    PhotoSlotAccess() = default;
    virtual ~PhotoSlotAccess() = default;

protected:
    // Copied only as a whole implementation, never through the interface (no slicing).
    PhotoSlotAccess(const PhotoSlotAccess&) = default;
    PhotoSlotAccess& operator=(const PhotoSlotAccess&) = default;
    PhotoSlotAccess(PhotoSlotAccess&&) = default;
    PhotoSlotAccess& operator=(PhotoSlotAccess&&) = default;

public:
    // The full path of the slot's photo; empty when the slot holds none.
    virtual QString photoPath(int slot) const = 0;
    // The slot's photo reduced to its prepared size (kept since it was chosen, where possible).
    virtual QFuture<ReducedPhoto> reducedPhoto(int slot) = 0;
    virtual void setPhotoStatus(int slot, const QString& text) = 0;
    virtual void setUploadProgress(int slot, qint64 sent, qint64 total) = 0;
};

// The photo exchange for one window and listing. start() walks the slots; each filled slot is
// requested on the main connection, and the server's start message for it runs the transfer as a
// task owned by this object, so that later messages go on being handled meanwhile. Start messages
// that nothing waits for are ignored. Destroying the sequence stops it. A session's photo connection
// serves one sequence at a time: one started while another sends its photos waits for its turn.
class PhotoUploadSequence final : public QObject
{
    Q_OBJECT

public:
    PhotoUploadSequence(connection::ClientSession& session, UploadFamily family, QString listingId,
                        PhotoSlotAccess& slots, QObject* parent = nullptr);
    ~PhotoUploadSequence() override;

    UploadFamily family() const { return m_family; }
    QString listingId() const { return m_listingId; }

    // Walks from slot 1: true when it stopped at a filled slot (the exchange goes on from the
    // server's start message). When every slot is empty, finished(false) is emitted before it returns.
    bool start();
    // A window that closes mid-transfer: nothing more is sent, the photo connection is closed if
    // this sequence is using it, and no signal follows.
    void stop();
    bool isRunning() const { return m_state != State::Idle; }
    // Closes the session's photo connection unless a sequence is using it or waits for it.
    static void closeUnusedConnection(connection::ClientSession& session);

    // About ten seconds of attempts by default, 500 ms each; tests use fewer.
    void setMaxConnectAttempts(int attempts) { m_maxConnectAttempts = attempts; }

Q_SIGNALS:
    // No slot is left: photosSent is false when every slot was empty.
    void finished(bool photosSent);
    // The photo of slot could not be prepared or sent; nothing more is sent and the window's
    // buttons should come back.
    void failed(int slot);

private:
    enum class State
    {
        Idle,
        Queued,       // another sequence holds the photo connection
        Waiting,      // a request for m_slot is outstanding
        Transferring, // the task runs for m_slot
    };

    // Returns true when it stopped at a filled slot.
    bool requestNextPhoto(int first);
    void takeTurn();
    void releaseTurn();
    void onStartUpload(const protocol::StartUpload& message);
    QCoro::Task<> transferPhoto(int slot, QString uploadId, QString uploadName, quint64 run);
    QCoro::Task<bool> openPhotoConnection(quint64 run);
    QCoro::Task<bool> mainConnectionRestored(quint64 run);
    QCoro::Task<bool> mainConnectionFlushed(quint64 run, int lossesBefore);
    bool isCurrent(quint64 run) const { return m_run == run && m_state == State::Transferring; }
    void fail(int slot, const QString& statusText);

    connection::ClientSession& m_session;
    UploadFamily m_family;
    QString m_listingId;
    PhotoSlotAccess& m_slots;
    State m_state = State::Idle;
    int m_slot = 0;
    bool m_sentAny = false;
    quint64 m_run = 0;
    int m_maxConnectAttempts = 20;
    // The main connection went down and no connection cycle has ended since.
    bool m_mainLost = false;
    int m_mainLosses = 0;
};

} // namespace hq::photos
