/*
 * Loads the member's stored profile from the service one chunk at a time and sends saves through
 * an Unanswered helper, which tracks what is still awaited. Each chunk reply is passed to the
 * window and then the next chunk is asked for. A stored save emits saved and loads everything
 * again. A load lost with its connection emits loadRestarted and then starts again from chunk 1,
 * in that order, because Qt calls the two connections in the order they were made.
 */
#include "editprofileexchange.h"

#include "connection/session.h"

namespace hq::account {

namespace {

constexpr auto Family = ProfileFamily::EditProfile;

} // namespace

EditProfileExchange::EditProfileExchange(connection::ClientSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_unanswered(new connection::Unanswered(session, this))
{
    auto& dispatcher = session.dispatcher();
    // One handler is registered per chunk code, from 1 through ProfileChunkCount, and each one
    // feeds onChunk.
    for (int chunk = 1; chunk <= protocol::ProfileChunkCount; ++chunk) {
        dispatcher.on<protocol::UserData>(protocol::UserData::code(Family, chunk), this,
                                          [this](const protocol::UserData& data) { onChunk(data); });
    }
    dispatcher.on<protocol::UserDataUpdated>(protocol::UserDataUpdated::code(Family), this,
                                             [this](const protocol::UserDataUpdated&) {
                                                 m_unanswered->saveAnswered();
                                                 Q_EMIT saved();
                                                 load();
                                             });
    // The window hears of it before the first chunk is asked for again.
    connect(m_unanswered, &connection::Unanswered::loadLost, this, &EditProfileExchange::loadRestarted);
    connect(m_unanswered, &connection::Unanswered::loadLost, this, &EditProfileExchange::load);
}

void EditProfileExchange::load()
{
    m_unanswered->setLoading(true);
    requestChunk(1);
}

void EditProfileExchange::requestChunk(int chunk)
{
    m_session.send(protocol::LoadUserData{Family, chunk, m_session.currentMember().username});
}

void EditProfileExchange::onChunk(const protocol::UserData& data)
{
    // Loading ends only with the last chunk, so a connection lost part-way through still counts as
    // an unfinished load.
    if (data.chunk == protocol::ProfileChunkCount) {
        m_unanswered->setLoading(false);
    }
    // This is emitted before the next chunk is asked for, so the window places this chunk, and
    // asks for the lists it needs, first.
    Q_EMIT chunkLoaded(data.chunk, data.profile);
    if (data.chunk < protocol::ProfileChunkCount) {
        requestChunk(data.chunk + 1);
    }
}

bool EditProfileExchange::save(const MemberProfile& profile)
{
    const protocol::EditUser message{Family, profile};
    // Such a save is dropped before it is sent or kept, since the service would never answer it.
    if (protocol::halfMarkerText(message)) {
        return false;
    }
    m_unanswered->sendSave(protocol::encode(message));
    return true;
}

} // namespace hq::account
