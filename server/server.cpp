/*
 * Runs one service instance on one data folder. start follows a fixed order: make the folder
 * private, take its lock file, and open the database. Then, under the store's startup lock, it
 * opens or creates the key, seeds the store and loads the catalog. It then registers the instance,
 * builds the listeners, and restores the departures saved by the last stop. Every failure after
 * the lock calls stop, which undoes as much as was built because each part is tested or reset.
 * stop saves departures only when the server was fully running.
 */
#include "server.h"

#include "logging.h"
#include "mainservice.h"
#include "metrics.h"
#include "photoreceiver.h"
#include "seed.h"
#include "servicemetrics.h"
#include "webhost.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

namespace hq::server {

// m_store is declared before m_uploads in the class, so it is constructed first and can be passed
// in here. An empty dataDir is replaced at once, so later code never sees it empty.
Server::Server(ServerConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_uploads(m_store)
{
    if (m_config.dataDir.isEmpty()) {
        m_config.dataDir = defaultDataDir();
    }
}

Server::~Server()
{
    // Saves departures when running and releases the folder lock.
    stop();
}

QString Server::defaultDataDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/hollowquay-server");
}

quint16 Server::mainPort() const
{
    // These port accessors give 0 while the listener does not exist: before start, after stop, or
    // when metrics are off.
    return m_main ? m_main->port() : 0;
}

quint16 Server::photoPort() const
{
    return m_photos ? m_photos->port() : 0;
}

quint16 Server::webPort() const
{
    return m_web ? m_web->port() : 0;
}

quint16 Server::metricsPort() const
{
    return m_metrics ? m_metrics->port() : 0;
}

QString Server::outboxPath() const
{
    return m_config.dataDir + QStringLiteral("/outbox.log");
}

bool Server::prepareDataDir(QString* error)
{
    QDir dir(m_config.dataDir);
    if (!dir.exists() && !QDir().mkpath(m_config.dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(m_config.dataDir);
        return false;
    }
    // The path is resolved after it is sure to exist, so the lock, the database, the key and the
    // messages all use the canonical folder.
    m_config.dataDir = QFileInfo(m_config.dataDir).canonicalFilePath();
    // The folder holds the key and the outbox: nobody but the service's user may even list it.
    constexpr auto OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    constexpr auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = QFile::permissions(m_config.dataDir);
    // Permissions change only when a group or other bit is set. They are read again after
    // setPermissions, so a mode that did not actually change still fails the start.
    if (mode & Others) {
        if (!QFile::setPermissions(m_config.dataDir, OwnerOnly) || (QFile::permissions(m_config.dataDir) & Others)) {
            *error = QStringLiteral("the data folder %1 is open to other users and cannot be made private (mode "
                                    "0700); make it so with chmod 700, or choose another folder")
                         .arg(m_config.dataDir);
            return false;
        }
        qCInfo(lcService).noquote() << "made the data folder" << m_config.dataDir << "private to its owner (mode 0700)";
    }
    return true;
}

bool Server::start(QString* error)
{
    // A null error is redirected to a local, so the code below can always write *error.
    QString ignored;
    if (!error) {
        error = &ignored;
    }
    // A second start on a running server does nothing and succeeds.
    if (m_running) {
        return true;
    }
    if (!prepareDataDir(error)) {
        return false;
    }
    m_lock = std::make_unique<QLockFile>(m_config.dataDir + QStringLiteral("/hollowquay-server.lock"));
    m_lock->setStaleLockTime(0);
    // tryLock(0) does not wait. A folder held by another process is refused at once.
    if (!m_lock->tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString app;
        // getLockInfo gives the holder's pid for the message. pid stays 0 if the lock file cannot
        // be read.
        m_lock->getLockInfo(&pid, &host, &app);
        *error = m_lock->error() == QLockFile::LockFailedError
                     ? QStringLiteral("another hollowquay-server (process %1) is already using the data folder %2")
                           .arg(pid)
                           .arg(m_config.dataDir)
                     : QStringLiteral("cannot lock the data folder %1").arg(m_config.dataDir);
        // The lock object that failed is dropped, so a later stop or the destructor will not
        // unlock a file this instance never held.
        m_lock.reset();
        return false;
    }

    if (m_config.database.isEmpty()) {
        m_config.database = m_config.dataDir + QStringLiteral("/hollowquay.sqlite");
    }
    if (m_config.keyFile.isEmpty()) {
        m_config.keyFile = m_config.dataDir + QStringLiteral("/secret.key");
    }
    // From here on each failure goes through stop, which closes the store and releases the folder
    // lock.
    if (!m_store.open(m_config.database, error)) {
        stop();
        return false;
    }
    // Instances that start together fill a fresh database once, with one key.
    if (!m_store.lockStartup(error)) {
        stop();
        return false;
    }
    // A lost key must not silently make every stored password unreadable.
    const bool needKey = m_store.members().hasStoredPasswords();
    // The key is opened before seeding because seedDemo seals the demo password with m_box. The
    // catalog loads after seeding so it sees the categories.
    const bool ready = m_box.open(m_config.keyFile, !needKey, error) &&
                       seedStore(m_store, m_box, m_config.isoCodesDir, m_config.seedDemo, error) &&
                       m_catalog.load(m_store, error);
    // The startup lock is released whether or not the steps succeeded, before stop runs.
    m_store.unlockStartup();
    if (!ready) {
        stop();
        return false;
    }
    // What this instance holds of members in the shared database is marked with its id; what the
    // instance before it held is taken up by returning clients or swept.
    const QString instance = m_config.instanceName.isEmpty() ? QStringLiteral("instance") : m_config.instanceName;
    if (!m_store.registerInstance(instance, QDateTime::currentMSecsSinceEpoch(), error)) {
        stop();
        return false;
    }
    // The outbox and the upload limits are set before the listeners, because MainService and
    // PhotoReceiver receive them by reference.
    m_outbox = std::make_unique<Outbox>(outboxPath());
    m_uploads.setLimits(m_config.maxUploadsPerMember, m_config.maxOpenUploads);

    m_web = new WebHost(m_config, m_store, m_catalog, this);
    m_main = new MainService(m_config, m_store, m_catalog, m_box, *m_outbox, m_uploads, this);
    m_photos = new PhotoReceiver(m_config, m_store, m_uploads, this);
    // The listeners start in order and stop at the first failure. stop deletes whichever were
    // created.
    if (!m_web->listen(error) || !m_main->listen(error) || !m_photos->listen(error)) {
        stop();
        return false;
    }
    if (m_config.metrics) {
        m_metrics = new MetricsEndpoint([this] { return serviceGauges(*this); }, m_config.reservedDescriptors, this);
        if (!m_metrics->listen(m_config.metricsAddress, m_config.metricsPort, error)) {
            stop();
            return false;
        }
    }
    // restoreDepartures needs m_main, so it runs after the listeners exist. m_running is set last,
    // so a failed start never saves departures.
    restoreDepartures();
    m_running = true;
    return true;
}

// Can run any number of times, since every part is tested or nulled. Departures are saved first,
// while m_main and the store are still there. The lock goes last, after the store is closed.
void Server::stop()
{
    if (m_running) {
        saveDepartures();
    }
    m_running = false;
    if (m_photos) {
        m_photos->close();
    }
    if (m_main) {
        m_main->close();
    }
    delete m_metrics;
    delete m_photos;
    delete m_main;
    delete m_web;
    m_metrics = nullptr;
    m_photos = nullptr;
    m_main = nullptr;
    m_web = nullptr;
    m_store.close();
    m_outbox.reset();
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

// A per-instance key lets instances sharing one database keep separate lists. For example, the
// name "east" gives "departures:east".
QString Server::departuresKey() const
{
    return m_config.instanceName.isEmpty() ? QStringLiteral("departures")
                                           : QStringLiteral("departures:") + m_config.instanceName;
}

// Members who were online when the service stopped can take up their session when their client
// reconnects, as after any dropped connection.
void Server::saveDepartures()
{
    // Each entry records the member id as text, the peer address, and the time in ISO form with
    // milliseconds. With nobody online, "[]" is written.
    QJsonArray list;
    const auto departures = m_main->departures();
    for (auto it = departures.cbegin(); it != departures.cend(); ++it) {
        list.append(QJsonObject{{QStringLiteral("member"), QString::number(it.key())},
                                {QStringLiteral("peer"), it.value().peer.toString()},
                                {QStringLiteral("when"), it.value().when.toString(Qt::ISODateWithMs)}});
    }
    m_store.setMeta(departuresKey(), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

void Server::restoreDepartures()
{
    // Missing or malformed JSON gives an empty array. Entries with an id of 0 or less, an
    // unparsable address, or an invalid time are dropped.
    const QJsonArray list = QJsonDocument::fromJson(m_store.meta(departuresKey()).toUtf8()).array();
    QHash<qint64, Departure> departures;
    for (const auto& v : list) {
        const QJsonObject o = v.toObject();
        const qint64 id = o.value(QStringLiteral("member")).toString().toLongLong();
        const QHostAddress peer(o.value(QStringLiteral("peer")).toString());
        const QDateTime when = QDateTime::fromString(o.value(QStringLiteral("when")).toString(), Qt::ISODateWithMs);
        if (id > 0 && !peer.isNull() && when.isValid()) {
            departures.insert(id, Departure{peer, when});
        }
    }
    m_main->restoreDepartures(departures);
    // The stored list is cleared once handed over, so a later start that follows no clean stop
    // will not restore the same entries again.
    m_store.setMeta(departuresKey(), QStringLiteral("[]"));
}

} // namespace hq::server
