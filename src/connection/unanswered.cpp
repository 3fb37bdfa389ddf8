/*
 * Holds the pending save body and a loading flag; on resumed the held save is sent again, and only
 * when there is none does a pending load raise loadLost.
 */
#include "unanswered.h"

#include "session.h"

namespace hq::connection {

Unanswered::Unanswered(ClientSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    connect(&session, &ClientSession::resumed, this, [this] {
        if (!m_save.isEmpty()) {
            m_session.sendCommand(m_save);
        } else if (m_loading) {
            Q_EMIT loadLost();
        }
    });
}

void Unanswered::sendSave(const QString& body)
{
    // Kept even while disconnected, so that resumed sends it later.
    m_save = body;
    if (m_session.isConnected()) {
        m_session.sendCommand(body);
    }
}

void Unanswered::clear()
{
    m_loading = false;
    m_save.clear();
}

} // namespace hq::connection
