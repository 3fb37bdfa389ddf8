#pragma once

#include <QList>

namespace hq::server {

class Store;

// The channel on which instances tell each other that a member's session elsewhere must end; a
// payload "<member> 0" names no instance, so that every instance holding the member logs it out.
inline const char* const SessionsChannelName = "hq_sessions";

// The members that moderation acted on since this instance last looked, read from the events table:
// a SQLite file has no notifications between processes, and on PostgreSQL a notification may be lost.
class ModerationWatch
{
public:
    // Events from before the start are not acted on: logins refuse suspended members anyway.
    explicit ModerationWatch(const Store& store);

    QList<qint64> membersSinceLastLook();

private:
    bool readLatest();

    const Store& m_store;
    qint64 m_lastEvent = -1; // -1: not read yet
};

} // namespace hq::server
