#pragma once

#include <QString>
#include <QVariant>

namespace hq::server {

class Database;

// What the instances count together to slow down or refuse a client: failed logins, and events counted
// against quotas, each per kind and key. Times are milliseconds since the epoch; a row past its expiry
// counts as gone.
class ThrottleTable
{
public:
    explicit ThrottleTable(Database& db)
        : m_db(db)
    {}

    // Failed logins per kind ("name", "address") and key. addLoginFailure counts one (afresh when the
    // earlier ones are forgotten) and returns the count; the caller sets when the next attempt may come.
    int addLoginFailure(const QString& kind, const QString& key, qint64 now, qint64 forgetAt);
    bool setLoginNotBefore(const QString& kind, const QString& key, qint64 notBefore);
    qint64 loginNotBefore(const QString& kind, const QString& key, qint64 now) const;
    bool clearLoginFailures(const QString& kind, const QString& key);

    // takeQuota records an event only while fewer than `limit` happened since `since`, in one statement,
    // so that instances cannot both take the last.
    bool takeQuota(const QString& kind, const QString& key, int limit, qint64 since, qint64 now, qint64 expiresAt);
    bool addQuotaEvent(const QString& kind, const QString& key, qint64 now, qint64 expiresAt);
    int quotaCount(const QString& kind, const QString& key, qint64 since) const;
    // The time of the latest event since `since`, or 0.
    qint64 lastQuotaEvent(const QString& kind, const QString& key, qint64 since) const;

    // Removes what has expired; how many rows went.
    int sweep(qint64 now);

private:
    // The aggregate of the events since the time.
    QVariant quotaEvents(const char* aggregate, const QString& kind, const QString& key, qint64 since) const;

    Database& m_db;
};

} // namespace hq::server
