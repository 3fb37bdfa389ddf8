#pragma once

#include <QHostAddress>
#include <QString>

#include <chrono>

namespace hq::server {

using namespace std::chrono_literals;

// Everything a run of the service can be told. The production ports are fixed by the client;
// tests and the load tool pass 0 for ephemeral ports.
struct ServerConfig
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    QString advertisedHost; // empty: the listen address
    quint16 webPort = 8420;
    quint16 mainPort = 420;
    quint16 photoPort = 840;
    QString dataDir;
    QString requiredVersion = QStringLiteral("1.1");
    QString isoCodesDir = QStringLiteral("/usr/share/iso-codes/json");
    bool seedDemo = true;

    // Main connections: "PING:" after this much silence, closed after far longer.
    std::chrono::milliseconds pingAfter = 60s;
    std::chrono::milliseconds dropAfter = 10min;
    std::chrono::milliseconds housekeepingInterval = 1s;
    // A dropped member may come back with RECONNECT from the same address within this time.
    std::chrono::milliseconds reconnectWindow = 5min;
    // A started photo upload, a verification grant and an orphaned user-name reservation last this long.
    std::chrono::milliseconds uploadLifetime = 10min;
    std::chrono::milliseconds grantLifetime = 15min;
    std::chrono::milliseconds photoIdleTimeout = 60s;

    int maxMainConnections = 1024;
    int maxPhotoConnections = 64;
    qsizetype maxRequestBytes = 1024 * 1024;
    qsizetype maxPendingReplyBytes = 16 * 1024 * 1024;
    qint64 maxPhotoBytes = 4 * 1024 * 1024;
    int maxPhotoSide = 4000;
    int maxListingsPerMember = 1000;

    QString advertised() const { return advertisedHost.isEmpty() ? listenAddress.toString() : advertisedHost; }
};

} // namespace hq::server
