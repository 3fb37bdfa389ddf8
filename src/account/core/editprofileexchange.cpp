#include "editprofileexchange.h"

#include "connection/session.h"

namespace hq::account {

namespace {

constexpr auto Family = ProfileFamily::EditProfile;

} // namespace

EditProfileExchange::EditProfileExchange(connection::ClientSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    auto& dispatcher = session.dispatcher();
    for (int chunk = 1; chunk <= protocol::ProfileChunkCount; ++chunk) {
        dispatcher.on<protocol::UserData>(protocol::UserData::code(Family, chunk), this,
                                          [this](const protocol::UserData& data) { onChunk(data); });
    }
    dispatcher.on<protocol::UserDataUpdated>(protocol::UserDataUpdated::code(Family), this,
                                             [this](const protocol::UserDataUpdated&) {
                                                 m_unansweredSave.clear();
                                                 Q_EMIT saved();
                                                 load();
                                             });
    // What was asked on a connection that was then lost is never answered: it is asked again.
    connect(&session, &connection::ClientSession::resumed, this, [this] {
        if (!m_unansweredSave.isEmpty()) {
            m_session.sendCommand(m_unansweredSave);
        } else if (m_loading) {
            Q_EMIT loadRestarted();
            load();
        }
    });
}

void EditProfileExchange::load()
{
    m_loading = true;
    requestChunk(1);
}

void EditProfileExchange::requestChunk(int chunk)
{
    m_session.send(protocol::LoadUserData{Family, chunk, m_session.currentMember().username});
}

void EditProfileExchange::onChunk(const protocol::UserData& data)
{
    if (data.chunk == protocol::ProfileChunkCount) {
        m_loading = false;
    }
    Q_EMIT chunkLoaded(data.chunk, data.profile);
    if (data.chunk < protocol::ProfileChunkCount) {
        requestChunk(data.chunk + 1);
    }
}

bool EditProfileExchange::save(const MemberProfile& profile)
{
    const protocol::EditUser message{Family, profile};
    if (protocol::halfMarkerText(message)) {
        return false;
    }
    m_unansweredSave = protocol::encode(message);
    m_session.sendCommand(m_unansweredSave);
    return true;
}

} // namespace hq::account
