/*
 * Remembers the highest moderation event id seen and hands back the member ids of newer events,
 * one poll at a time. The constructor records the current highest id first, so older events are
 * skipped.
 */
#include "moderation.h"

#include "store.h"

#include <QSqlQuery>

namespace hq::server {

ModerationWatch::ModerationWatch(const Store& store)
    : m_store(store)
{
    readLatest();
}

bool ModerationWatch::readLatest()
{
    QSqlQuery q(m_store.database());
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM moderation_events")) || !q.next()) {
        return false;
    }
    m_lastEvent = q.value(0).toLongLong();
    return true;
}

QList<qint64> ModerationWatch::membersSinceLastLook()
{
    QList<qint64> members;
    // When the first read failed, this call only retries it and reports no members.
    if (m_lastEvent < 0) {
        readLatest();
        return members;
    }
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, member_id FROM moderation_events WHERE id > ? ORDER BY id"));
    q.addBindValue(m_lastEvent);
    if (!q.exec()) {
        return members;
    }
    while (q.next()) {
        m_lastEvent = q.value(0).toLongLong();
        members << q.value(1).toLongLong();
    }
    return members;
}

} // namespace hq::server
