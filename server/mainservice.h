#pragma once

#include "catalog.h"
#include "clientconnection.h"
#include "config.h"
#include "listen.h"
#include "listreader.h"
#include "moderation.h"
#include "ratelimits.h"
#include "servicecontext.h"
#include "sessions.h"
#include "store.h"
#include "uploads.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

namespace hq::server {

class Outbox;
class SecretBox;

// Port 420: accepts clients, answers every request in the order it arrived, and keeps each
// connection's memory for requests and replies within its bounds. The sessions, the limits and the
// handlers of each family are pieces of their own.
class MainService final : public QObject
{
    Q_OBJECT

public:
    MainService(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box, Outbox& outbox,
                UploadBook& uploads, QObject* parent = nullptr);
    ~MainService() override;

    bool listen(QString* error);
    quint16 port() const { return m_listener.port(); }
    void close();
    qsizetype connectionCount() const { return m_connections.size(); }
    qsizetype onlineCount() const { return m_sessions->onlineCount(); }
    // Bytes of replies written on all connections and not yet taken by the system.
    qint64 unsentReplyBytes() const { return m_unsentTotal; }
    // Bytes held on all connections for requests not yet answered.
    qint64 heldRequestBytes() const { return m_requestTotal; }
    const ListReader* listReader() const { return m_reader.get(); }

    // Members whose connection dropped without a logout, for a restart to carry over.
    QHash<qint64, Departure> departures() const { return m_sessions->departures(); }
    void restoreDepartures(const QHash<qint64, Departure>& departures) { m_sessions->restoreDepartures(departures); }

    // Deletes the listings that were never published within their time; housekeeping runs it.
    int sweepUnpublished();

    // False from a lost database connection (or notification connection) until both are back and
    // every member here has been checked to be still this instance's.
    bool isServing() const { return !m_recovering; }

private:
    void accept(QTcpSocket* socket);
    // The port is full: a newcomer whose address holds few connections that have not logged in
    // takes the slot of the oldest such connection of the address holding the most of them.
    bool makeRoom(const QHostAddress& group);
    void reportDisplaced();
    // Handles what the connection has waiting, reading more as it goes, until it must wait.
    void pump(ClientConnection* conn);
    bool readMore(ClientConnection& conn);
    bool outputBlocked(const ClientConnection& conn) const;
    bool inputBlocked(const ClientConnection& conn) const;
    void wakeInput();
    void wakeBlocked();
    void handle(ClientConnection& conn, const protocol::WireMessage& m);
    // Runs a request's handling; its replies go out only when nothing failed on the way.
    void serve(ClientConnection& conn, const std::function<void()>& work);
    // True when the connection's next request may be handled now; otherwise it waits for the database.
    bool mayServe(ClientConnection& conn);
    void lostDatabase();
    void recover();
    void closeLongWaits();
    void answerLists(ClientConnection& conn, const protocol::WireMessage& first);
    void drop(ClientConnection& conn, const char* why);
    void dropped(ClientConnection* conn);
    void housekeeping();
    // Sends LOGOUT to the member's connection here, if any, and closes it.
    void logOutHere(qint64 memberId);
    void closeIdleConnections();

    const ServerConfig& m_config;
    Store& m_store;
    UploadBook& m_uploads;
    std::unique_ptr<Sessions> m_sessions;
    std::unique_ptr<RateLimits> m_limits;
    ServiceContext m_context;
    Listener m_listener;
    std::unique_ptr<ListReader> m_reader;
    QTimer m_housekeeping;
    QElapsedTimer m_lastPurge;
    QElapsedTimer m_lastSweep;
    // Connections closed to make room since the last report, and the address most of them came from.
    int m_displaced = 0;
    QHostAddress m_displacedFrom;
    QElapsedTimer m_lastDisplacedReport;
    bool m_recovering = false;
    QTimer m_recovery;
    std::chrono::milliseconds m_recoveryDelay{0};
    QElapsedTimer m_outage;
    QString m_recoveryError;
    ModerationWatch m_moderation{m_store};
    qint64 m_unsentTotal = 0;
    qint64 m_requestTotal = 0;
    bool m_inputWaiting = false;
    ConnectionId m_nextId = 1;
    // Oldest first.
    QList<ClientConnection*> m_connections;
    QHash<ConnectionId, ClientConnection*> m_byId;
};

} // namespace hq::server
