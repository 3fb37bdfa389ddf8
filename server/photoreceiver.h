#pragma once

#include "config.h"
#include "uploads.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <list>

namespace hq::server {

class Store;

// Port 840: "OpenFile¦<upload id>¦<slot>¦<upload name>¦", a BMP file, "CloseFile¦". The file's own
// header states its size, so the receiver reads exactly that much and never relies on the client's
// pauses. A photo is attached only when all of it, trailer included, has arrived and decodes.
class PhotoReceiver : public QObject
{
    Q_OBJECT

public:
    PhotoReceiver(const ServerConfig& config, Store& store, UploadBook& uploads, QObject* parent = nullptr);

    bool listen(QString* error);
    quint16 port() const { return m_server.serverPort(); }
    void close();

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
    };

    void accept();
    void readFrom(Transfer& t);
    bool step(Transfer& t);
    void refuse(Transfer& t, const char* reason);
    bool attach(Transfer& t);
    void sweep();
    void reap();

    const ServerConfig& m_config;
    Store& m_store;
    UploadBook& m_uploads;
    QTcpServer m_server;
    QTimer m_sweep;
    std::list<Transfer> m_transfers;
};

} // namespace hq::server
