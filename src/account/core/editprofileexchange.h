#pragma once

#include "account/core/memberprofile.h"
#include "connection/unanswered.h"

#include <QObject>
#include <QString>

namespace hq::connection {
class ClientSession;
}

namespace hq::account {

// What editing the logged-in member's profile asks of the service, and its answers, without a
// window: the stored profile in four chunks, each asked for once the window has placed the one
// before (and asked for the list that chunk needs), and the save, after which the profile is loaded
// again. A load or a save lost with its connection is asked again once the connection is back, so
// that the window never waits for an answer that cannot come.
class EditProfileExchange final : public QObject
{
    Q_OBJECT

public:
    explicit EditProfileExchange(connection::ClientSession& session, QObject* parent = nullptr);

    // A load or a save has been asked and its last answer has not come.
    bool isBusy() const { return m_unanswered->isWaiting(); }

    // The first chunk of the logged-in member's stored profile.
    void load();
    // False when one of its typed texts ends in half a marker, which the service refuses without an
    // answer: nothing is sent or kept then. Not connected, it is kept and sent once the connection is
    // back.
    bool save(const MemberProfile& profile);

Q_SIGNALS:
    // Only the chunk's own fields of stored are read. The next chunk is asked for after it.
    void chunkLoaded(int chunk, const hq::account::MemberProfile& stored);
    // A load lost with its connection starts again from the first chunk.
    void loadRestarted();
    // The service stored the save; the profile is loaded again after this.
    void saved();

private:
    void requestChunk(int chunk);
    void onChunk(const protocol::UserData& data);

    connection::ClientSession& m_session;
    connection::Unanswered* m_unanswered;
};

} // namespace hq::account
