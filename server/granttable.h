#pragma once

#include <QString>

#include <optional>

namespace hq::server {

class Database;

// The photo that a main connection announced, waited for on the photo port.
struct UploadGrant
{
    QString id;
    QString name;
    qint64 listingId = 0;
    qint64 memberId = 0;
    int slot = 0;
    QString peer;
    qint64 expiresAt = 0;
};

// The right password was given for a member still to verify its e-mail address.
struct VerifyGrant
{
    QString peer;
    int wrongCodes = 0;
};

// What one connection was granted for a later step on any instance: a photo upload, an e-mail code.
// Times are milliseconds since the epoch; a grant past its expiry counts as gone.
class GrantTable
{
public:
    explicit GrantTable(Database& db)
        : m_db(db)
    {}

    // A new grant for a listing's slot replaces the one before it, a member past perMember loses its
    // oldest, and none is made when `total` are open. False when it is not made.
    bool addUploadGrant(const UploadGrant& grant, int perMember, int total, qint64 now);
    std::optional<UploadGrant> uploadGrant(const QString& id, qint64 now) const;
    bool removeUploadGrant(const QString& id);
    int uploadGrantCount(qint64 now) const;

    bool setVerifyGrant(qint64 memberId, const QString& peer, qint64 until);
    std::optional<VerifyGrant> verifyGrant(qint64 memberId, qint64 now) const;
    // Counts a wrong code; returns the count (0 when there is no grant).
    int countWrongCode(qint64 memberId, qint64 now);
    bool dropVerifyGrant(qint64 memberId);

    // Removes the grants that have expired; how many went.
    int sweep(qint64 now);

private:
    Database& m_db;
};

} // namespace hq::server
