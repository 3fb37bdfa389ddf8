#pragma once

#include "config.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>

#include <optional>

namespace hq::server {

// A main connection as the sessions know it: a number, never a socket.
using ConnectionId = quint64;

// A member whose connection the service lost: where from and when, for taking the session up again.
struct Departure
{
    QHostAddress peer;
    QDateTime when;
};

// Who is online, the sessions that may be taken up again, the grants to give a verification code,
// and the names a lost join wizard may take back. It knows members, addresses and connection
// numbers only, so that a form kept in a shared database can take its place.
class Sessions
{
public:
    Sessions() = default;
    virtual ~Sessions() = default;
    Q_DISABLE_COPY_MOVE(Sessions)

    // The connection that holds the member's session.
    virtual std::optional<ConnectionId> holder(qint64 memberId) const = 0;
    virtual qsizetype onlineCount() const = 0;
    // The member's session lives on this connection from now on; a lost one is not taken up any more.
    virtual void begin(qint64 memberId, ConnectionId connection, const QHostAddress& peer) = 0;
    // The session on this connection ended: with a logout, or lost (from where the connection came),
    // when it may be taken up again. A session that has moved to another connection is left alone.
    virtual void end(qint64 memberId, ConnectionId connection, const std::optional<QHostAddress>& lostFrom) = 0;
    // A lost session may be taken up by a connection from the same address, within the window, while
    // nobody holds it.
    virtual bool mayTakeUp(qint64 memberId, const QHostAddress& peer) const = 0;

    // Lost sessions and those still online, for a restart to carry over.
    virtual QHash<qint64, Departure> departures() const = 0;
    virtual void restoreDepartures(const QHash<qint64, Departure>& departures) = 0;

    // A right password for an unverified member: this address may give the code for a while.
    virtual void grantVerification(qint64 memberId, const QHostAddress& peer) = 0;
    virtual bool verificationGranted(qint64 memberId, const QHostAddress& peer) const = 0;
    // A wrong code; the grant is withdrawn after too many.
    virtual void wrongCode(qint64 memberId) = 0;
    virtual void endVerification(qint64 memberId) = 0;

    // A name the connection's join wizard reserved, and one it no longer uses; a form kept in a shared
    // database keeps them there, so that another instance can take a lost wizard's name up.
    virtual void holdReservation(qint64 /*memberId*/, const QHostAddress& /*peer*/) {}
    virtual void dropReservation(qint64 /*memberId*/) {}
    // The names a join wizard had reserved when its connection was lost: its client may take them back
    // from the same address within the window.
    virtual void keepReservations(const QSet<qint64>& memberIds, const QHostAddress& peer) = 0;
    virtual bool reclaimReservation(qint64 memberId, const QHostAddress& peer) = 0;

    // Forgets what has aged out; answers the kept reservations that nobody took back.
    virtual QList<qint64> expire() = 0;
};

} // namespace hq::server
