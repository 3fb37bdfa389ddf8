/*
 * Keeps per-kind-and-key counters of failed logins and rows of quota events in two database
 * tables, each operation being one SQL statement on the shared Database. A failure row is upserted
 * by addLoginFailure, given its wait by setLoginNotBefore, read back by loginNotBefore while
 * unexpired and dropped by clearLoginFailures. Quota events are one row apiece, taken
 * conditionally or added outright, then counted or dated over a window. sweep deletes expired rows
 * from both tables.
 */
#include "throttletable.h"

#include "database.h"

namespace hq::server {

// The upsert binds now twice, once per CASE. A row whose expires_at is at or before now restarts
// at count 1 with not_before 0; otherwise count grows by one and not_before stays. Either way
// expires_at moves to forgetAt. Example: a row with count 3 expiring at 500 gives 4 at now 400,
// but 1 at now 600.
int ThrottleTable::addLoginFailure(const QString& kind, const QString& key, qint64 now, qint64 forgetAt)
{
    // Failures already forgotten count afresh, and their wait with them.
    Database::Statement q =
        m_db.bound(QStringLiteral("INSERT INTO login_failures (kind, key, count, not_before, expires_at) VALUES (?, "
                                  "?, 1, 0, ?) ON CONFLICT (kind, key) DO UPDATE SET count = CASE WHEN "
                                  "login_failures.expires_at <= ? THEN 1 ELSE login_failures.count + 1 END, "
                                  "not_before = CASE WHEN login_failures.expires_at <= ? THEN 0 ELSE "
                                  "login_failures.not_before END, expires_at = excluded.expires_at RETURNING "
                                  "count"),
                   {kind, key, forgetAt, now, now});
    // RETURNING yields the count after the insert or update, so a first failure returns 1.
    return m_db.returned(q).toInt();
}

bool ThrottleTable::setLoginNotBefore(const QString& kind, const QString& key, qint64 notBefore)
{
    // The UPDATE matches no row unless a failure row for this kind and key already exists.
    return m_db.changeOne(QStringLiteral("UPDATE login_failures SET not_before = ? WHERE kind = ? AND key = ?"),
                          {notBefore, kind, key});
}

qint64 ThrottleTable::loginNotBefore(const QString& kind, const QString& key, qint64 now) const
{
    // A row whose expires_at is not after now is ignored here even before sweep removes it.
    return m_db
        .firstValue(QStringLiteral("SELECT not_before FROM login_failures WHERE kind = ? AND key = ? AND expires_at > "
                                   "?"),
                    {kind, key, now})
        .toLongLong();
}

bool ThrottleTable::clearLoginFailures(const QString& kind, const QString& key)
{
    return m_db.execute(QStringLiteral("DELETE FROM login_failures WHERE kind = ? AND key = ?"), {kind, key});
}

bool ThrottleTable::takeQuota(const QString& kind, const QString& key, int limit, qint64 since, qint64 now,
                              qint64 expiresAt)
{
    // INSERT from a SELECT with a WHERE inserts nothing once `limit` events happened after
    // `since`, so the change count reports whether the event was taken. Example: with limit 3, two
    // events in the window let a third in, and three refuse it. The CASTs give the selected
    // parameters column types.
    return m_db.changeOne(QStringLiteral("INSERT INTO quota_events (kind, key, happened_at, expires_at) SELECT CAST(? "
                                         "AS TEXT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS BIGINT) WHERE "
                                         "(SELECT COUNT(*) FROM quota_events WHERE kind = ? AND key = ? AND "
                                         "happened_at > ?) < ?"),
                          {kind, key, now, expiresAt, kind, key, since, limit});
}

bool ThrottleTable::addQuotaEvent(const QString& kind, const QString& key, qint64 now, qint64 expiresAt)
{
    // Records the event with no limit check, unlike takeQuota.
    return m_db.execute(QStringLiteral("INSERT INTO quota_events (kind, key, happened_at, expires_at) VALUES (?, ?, ?, "
                                       "?)"),
                        {kind, key, now, expiresAt});
}

int ThrottleTable::quotaCount(const QString& kind, const QString& key, qint64 since) const
{
    return quotaEvents("COUNT(*)", kind, key, since).toInt();
}

qint64 ThrottleTable::lastQuotaEvent(const QString& kind, const QString& key, qint64 since) const
{
    return quotaEvents("MAX(happened_at)", kind, key, since).toLongLong();
}

QVariant ThrottleTable::quotaEvents(const char* aggregate, const QString& kind, const QString& key, qint64 since) const
{
    // The aggregate is pasted into the SQL text rather than bound; both callers pass fixed
    // strings. happened_at > since is strict, so an event at exactly `since` falls outside.
    return m_db.firstValue(QStringLiteral("SELECT %1 FROM quota_events WHERE kind = ? AND key = ? AND happened_at > ?")
                               .arg(QLatin1String(aggregate)),
                           {kind, key, since});
}

int ThrottleTable::sweep(qint64 now)
{
    // Returns the sum of rows removed from both tables, using the same at-or-before-now boundary
    // that the readers treat as gone.
    return m_db.changeAll(QStringLiteral("DELETE FROM login_failures WHERE expires_at <= ?"), {now}) +
           m_db.changeAll(QStringLiteral("DELETE FROM quota_events WHERE expires_at <= ?"), {now});
}

} // namespace hq::server
