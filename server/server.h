#pragma once

#include "catalog.h"
#include "config.h"
#include "outbox.h"
#include "secretbox.h"
#include "store.h"
#include "uploads.h"

#include <QObject>

#include <memory>

class QLockFile;

namespace hq::server {

class MainService;
class MetricsEndpoint;
class PhotoReceiver;
class WebHost;

// The whole service: one data folder, three listeners. Several can run in one process on different
// folders (the tests do).
class Server final : public QObject
{
    Q_OBJECT

public:
    explicit Server(ServerConfig config, QObject* parent = nullptr);
    ~Server() override;

    // Takes the data folder (a second service on it is refused), opens or creates the key and the
    // database, seeds a fresh one, and starts listening. On failure says why in *error.
    bool start(QString* error);
    void stop();
    bool isRunning() const { return m_running; }

    const ServerConfig& config() const { return m_config; }
    quint16 mainPort() const;
    quint16 photoPort() const;
    quint16 webPort() const;
    quint16 metricsPort() const;
    QString outboxPath() const;
    Store& store() { return m_store; }
    const Store& store() const { return m_store; }
    const SecretBox& secretBox() const { return m_box; }
    MainService* mainService() const { return m_main; }
    PhotoReceiver* photoReceiver() const { return m_photos; }
    WebHost* webHost() const { return m_web; }
    const UploadBook& uploads() const { return m_uploads; }

    static QString defaultDataDir();

private:
    bool prepareDataDir(QString* error);
    QString departuresKey() const;
    void saveDepartures();
    void restoreDepartures();

    ServerConfig m_config;
    std::unique_ptr<QLockFile> m_lock;
    SecretBox m_box;
    Store m_store;
    Catalog m_catalog;
    UploadBook m_uploads;
    std::unique_ptr<Outbox> m_outbox;
    MainService* m_main = nullptr;
    PhotoReceiver* m_photos = nullptr;
    WebHost* m_web = nullptr;
    MetricsEndpoint* m_metrics = nullptr;
    bool m_running = false;
};

} // namespace hq::server
