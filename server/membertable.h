#pragma once

#include "protocol/protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace hq::server {

class Database;

using protocol::MemberProfile;

struct Member
{
    qint64 id = 0;
    MemberProfile profile; // password left empty: it is only held sealed
    QByteArray sealedPassword;
    bool stored = false;   // the profile has been stored at least once
    bool verified = false; // the e-mail code was accepted
    bool everLoggedIn = false;
    QString verifyCode;
    bool suspended = false; // by an operator: its logins are refused
};

// Members, from a name reserved by the join wizard to a verified profile. Names compare without
// regard to ASCII letter case.
class MemberTable
{
public:
    explicit MemberTable(Database& db)
        : m_db(db)
    {}

    std::optional<Member> byName(const QString& username) const;
    std::optional<Member> byId(qint64 id) const;
    qint64 reserveName(const QString& username); // 0 when taken
    // With its listings and their photos.
    bool remove(qint64 id);
    bool storeProfile(qint64 id, const MemberProfile& profile, const QByteArray& sealedPassword);
    bool setVerifyCode(qint64 id, const QString& code);
    bool markVerified(qint64 id);
    bool markLoggedIn(qint64 id);
    // Gives up user names reserved or stored before the time and never verified.
    int deleteUnverifiedBefore(const QDateTime& time);
    // Gives up the oldest user names never verified beyond this many; returns how many went.
    int trimUnverified(int keep);
    bool hasStoredPasswords() const;

private:
    std::optional<Member> one(const QString& sql, const QVariant& key) const;

    Database& m_db;
};

} // namespace hq::server
