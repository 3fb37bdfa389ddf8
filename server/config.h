#pragma once

#include "protocol/buildconstants.h"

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
    quint16 webPort = protocol::DefaultWebPort;
    quint16 mainPort = 420;
    quint16 photoPort = 840;
    QString dataDir;
    // Empty: hollowquay.sqlite in the data folder. Or postgresql://user@host/database, which several
    // instances share; each still has a data folder of its own for its lock and outbox.
    QString database;
    // Sets apart what instances sharing one database keep there of their own.
    QString instanceName;
    // Empty: secret.key in the data folder. Instances sharing a database must share the key too.
    QString keyFile;
    QString requiredVersion = QString::fromLatin1(protocol::ProtocolVersion);
    QString isoCodesDir = QStringLiteral("/usr/share/iso-codes/json");
    bool seedDemo = true;
    // GET /metrics on its own listener, off unless asked for (port 0: an ephemeral one).
    bool metrics = false;
    QHostAddress metricsAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 metricsPort = 0;

    // Main connections. The client pings every 500 ms while connected, so a silent one is gone.
    std::chrono::milliseconds pingAfter = 10s;
    std::chrono::milliseconds dropAfter = 30s;
    // A connection that neither logs in nor runs the join wizard within this time is closed while
    // slots are wanted (its address holds another main connection, or the port is past half of
    // maxMainConnections); one whose wizard holds a user name gets the longer time.
    std::chrono::milliseconds loginWithin = 2min;
    std::chrono::milliseconds wizardWithin = 30min;
    std::chrono::milliseconds housekeepingInterval = 1s;
    // A request that needs the database waits this long for it to come back, then its connection is
    // closed without an answer, and the client connects again.
    std::chrono::milliseconds databaseWait = 5s;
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
    // The last share of the hourly budget is kept for addresses that had no mail refused this hour,
    // one mail each, so that a burst from a few addresses cannot starve a newcomer.
    int maxMailsPerConnection = 5;
    int maxMailsPerAddressHour = 20;
    int maxMailsPerHour = 200;
    int mailReservePercent = 25;
    // Refused mail and refused profiles are logged as one summary line per interval.
    std::chrono::milliseconds refusalSummaryInterval = 1min;

    // New members' profiles stored (a name's first store), per connection and per client address and
    // hour; and the rows of user names never verified, in all (the oldest are given up beyond it).
    int maxProfilesPerConnection = 3;
    int maxProfilesPerAddressHour = 10;
    int maxUnverifiedNames = 10000;

    // Connection slots, per port in all and per client address.
    int maxMainConnections = 1024;
    int maxMainConnectionsPerAddress = 256;
    int maxPhotoConnections = 64;
    int maxPhotoConnectionsPerAddress = 8;
    int maxWebConnections = 256;
    // Low enough that eight addresses cannot take the web port.
    int maxWebConnectionsPerAddress = 16;
    // Descriptors kept free for the database, the outbox and the refusal of surplus connections.
    int reservedDescriptors = 64;

    // Requests and replies on the main port: a frame larger than this, or with more fields, closes
    // the connection (the largest request a client sends is a listing with its 100,000-character
    // memo, in 18 fields). Frames not yet answered, whole or in progress, are bounded in all: past
    // the global bound, only connections holding less than the floor are read. A connection whose
    // unsent replies pass its bound is not read until they drain, and the same for every connection
    // with unsent replies while all of them together pass the global bound. One that stays blocked
    // is closed.
    qsizetype maxRequestBytes = qsizetype{128} * 1024;
    int maxRequestFields = 64;
    qsizetype requestBytesFloor = qsizetype{16} * 1024;
    qsizetype maxTotalRequestBytes = qsizetype{32} * 1024 * 1024;
    qsizetype maxPendingReplyBytes = qsizetype{256} * 1024;
    qsizetype maxTotalPendingReplyBytes = qsizetype{64} * 1024 * 1024;
    std::chrono::milliseconds blockedDropAfter = 30s;

    // Web host: a request (line, headers and any body) of at most this size, complete and its answer
    // taken within the timeout after the connection opened or the previous answer was taken; at most
    // maxWebRequestsPerConnection requests on one connection.
    qsizetype maxWebRequestBytes = qsizetype{8} * 1024;
    std::chrono::milliseconds webRequestTimeout = 10s;
    int maxWebRequestsPerConnection = 100;

    // Photos. The client sends a BMP of at most 600 x 450 pixels, 1 KiB every 50 ms (20 KiB/s). Its
    // header line must be complete within photoHeaderWithin of connecting (or of the previous
    // photo), and the file must come at photoMinRate bytes a second or more, over each
    // photoRateWindow.
    std::chrono::milliseconds photoIdleTimeout = 10s;
    std::chrono::milliseconds photoHeaderWithin = 5s;
    qint64 photoMinRate = qint64{4} * 1024;
    std::chrono::milliseconds photoRateWindow = 5s;
    int maxPhotoWidth = 600;
    int maxPhotoHeight = 450;
    int maxPhotosPerMember = 1000;
    int photoDecodeThreads = 1;
    int maxListingsPerMember = 1000;

    // List reads are answered on a thread of their own, with its own database connection, one
    // request (or a few consecutive rows) of each connection in turn. A connection with this many list
    // requests outstanding is not read until they are answered: enough for the rows of a usual refresh
    // in one run, since every run costs a round trip between the threads. Their memory stays small,
    // since requests are read 4 KiB at a time.
    bool readerThread = true;
    int maxListRequestsInFlight = 128;

    // Photo upload grants open at a time: per listing one per slot, per member, and in all.
    int maxUploadsPerMember = 8;
    int maxOpenUploads = 4096;

    QString advertised() const { return advertisedHost.isEmpty() ? listenAddress.toString() : advertisedHost; }
};

} // namespace hq::server
