#pragma once

#include "connection/buildconstants.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>

namespace hq::server {

using namespace std::chrono_literals;

// Everything a run of the service can be told. The production ports are fixed by the client;
// tests and the load tool pass 0 for ephemeral ports and small limits.
struct ServerConfig
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    QString advertisedHost; // empty: the listen address
    quint16 webPort = connection::DefaultWebPort;
    quint16 mainPort = 420;
    quint16 photoPort = 840;
    QString dataDir;
    QString requiredVersion = QString::fromLatin1(connection::ProtocolVersion);
    QString isoCodesDir = QStringLiteral("/usr/share/iso-codes/json");
    bool seedDemo = true;

    // Main connections. The client pings every 500 ms while connected, so a silent one is gone.
    std::chrono::milliseconds pingAfter = 10s;
    std::chrono::milliseconds dropAfter = 30s;
    // A connection that neither logs in nor runs the join wizard within this time is closed while
    // slots are wanted (its address holds another main connection, or the port is past half of
    // maxMainConnections); one whose wizard holds a user name gets the longer time.
    std::chrono::milliseconds loginWithin = 2min;
    std::chrono::milliseconds wizardWithin = 30min;
    std::chrono::milliseconds housekeepingInterval = 1s;
    // A session (or a wizard's user name) whose connection the service lost may be taken up once,
    // from the same address, within this time. A connection that the client closed is a logout.
    std::chrono::milliseconds reconnectWindow = 1min;
    // A started photo upload, a verification grant last this long.
    std::chrono::milliseconds uploadLifetime = 10min;
    std::chrono::milliseconds grantLifetime = 15min;
    // User names reserved or stored but never verified are given up after this time.
    std::chrono::milliseconds unverifiedLifetime = 24h;
    // Listings created and never published (a wizard left half-way) are deleted, with their photos,
    // this long after their creation.
    std::chrono::milliseconds unpublishedLifetime = 24h;
    // The time that the clean-ups measure ages against; the system's when empty. Tests set their own.
    std::function<QDateTime()> clock;

    // Failed logins, counted per user name and per address: after the free ones, each further
    // attempt waits (unanswered) for a delay that doubles up to the maximum. Forgotten after a quiet time.
    int loginFreeFailures = 3;
    std::chrono::milliseconds loginDelay = 1s;
    std::chrono::milliseconds loginDelayMax = 60s;
    std::chrono::milliseconds loginFailureMemory = 15min;

    // Verification mail: per connection, per client address and hour, and per hour for the whole service.
    int maxMailsPerConnection = 5;
    int maxMailsPerAddressHour = 20;
    int maxMailsPerHour = 200;

    // Connection slots, per port in all and per client address.
    int maxMainConnections = 1024;
    int maxMainConnectionsPerAddress = 256;
    int maxPhotoConnections = 64;
    int maxPhotoConnectionsPerAddress = 8;
    int maxWebConnections = 256;
    int maxWebConnectionsPerAddress = 32;
    // Descriptors kept free for the database, the outbox and the refusal of surplus connections.
    int reservedDescriptors = 64;

    // Requests and replies on the main port: a frame larger than this closes the connection; a
    // connection whose unsent replies pass its bound is not read until they drain, and the same
    // for every connection with unsent replies while all of them together pass the global bound.
    // One that stays blocked is closed.
    qsizetype maxRequestBytes = 1024 * 1024;
    qsizetype maxPendingReplyBytes = 256 * 1024;
    qsizetype maxTotalPendingReplyBytes = 64 * 1024 * 1024;
    std::chrono::milliseconds blockedDropAfter = 30s;

    // Web host: a request (line, headers and any body) of at most this size, complete within the
    // timeout after the connection opened or the previous answer.
    qsizetype maxWebRequestBytes = 8 * 1024;
    std::chrono::milliseconds webRequestTimeout = 10s;

    // Photos. The client sends at most 600 x 450 pixels, one chunk every 50 ms.
    std::chrono::milliseconds photoIdleTimeout = 10s;
    qint64 maxPhotoBytes = 4 * 1024 * 1024;
    int maxPhotoSide = 4000;
    qint64 maxPhotoPixels = 600 * 450;
    int maxPhotosPerMember = 1000;
    int photoDecodeThreads = 1;
    int maxListingsPerMember = 1000;

    // List reads are answered on a thread of their own, with its own database connection.
    bool readerThread = true;

    QString advertised() const { return advertisedHost.isEmpty() ? listenAddress.toString() : advertisedHost; }
};

} // namespace hq::server
