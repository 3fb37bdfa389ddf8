#pragma once

#include "config.h"
#include "listen.h"
#include "store.h"
#include "uploads.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <list>

namespace hq::server {

class Store;

// Port 840: the header naming the upload (its id, slot and name), a BMP file, the trailer. The file's own
// header states its size, so the receiver reads exactly that much and never relies on the client's
// pauses. A photo is attached only when all of it, trailer included, has arrived and decodes. It is
// decoded and made into the web image on a worker thread, so that no client waits for it. A header
// that does not come within seconds, or a file that comes slower than a minimal rate, ends the
// connection, so that trickling clients cannot hold the port.
class PhotoReceiver : public QObject
{
    Q_OBJECT

public:
    PhotoReceiver(const ServerConfig& config, Store& store, UploadBook& uploads, QObject* parent = nullptr);
    ~PhotoReceiver() override;

    bool listen(QString* error);
    quint16 port() const { return m_listener.port(); }
    int connectionCount() const { return m_listener.count(); }
    void close();
    // The threads that decode photos.
    QThreadPool& decoders() { return m_decoders; }

Q_SIGNALS:
    // After a photo was stored for a listing slot.
    void photoStored(qint64 listingId, int slot);

private:
    struct Transfer
    {
        enum class Stage
        {
            Header,
            Data,
            Trailer,
        };
        QPointer<QTcpSocket> socket;
        Stage stage = Stage::Header;
        QByteArray buffer;
        qint64 expected = 0;
        Upload upload;
        QElapsedTimer lastHeard;
        QElapsedTimer since; // connected, or the previous photo ended
        QElapsedTimer rateWindow;
        qint64 received = 0; // within the rate window
        bool decoding = false;
    };

    void accept(QTcpSocket* socket);
    Transfer* transferOf(const QTcpSocket* socket);
    void readFrom(Transfer& t);
    bool step(Transfer& t);
    void refuse(Transfer& t, const char* reason);
    void decode(Transfer& t);
    bool attach(const Upload& upload, const std::optional<Photo>& photo);
    void sweep();
    void reap();

    const ServerConfig& m_config;
    Store& m_store;
    UploadBook& m_uploads;
    Listener m_listener;
    QThreadPool m_decoders;
    QTimer m_sweep;
    std::list<Transfer> m_transfers;
};

} // namespace hq::server
