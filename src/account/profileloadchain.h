#pragma once

#include "memberprofile.h"
#include "profileform.h"

#include <functional>

class QObject;

namespace hq::connection {
class ClientSession;
} // namespace hq::connection

namespace hq::account {

class LocationCascade;

// Loads a stored profile in four chunks, each reply placing its values and asking for the list the
// next chunk needs, then for the next chunk. The wizard names the member in the first request only;
// the edit window names the logged-in member in every one.
class ProfileLoadChain
{
public:
    struct Hooks
    {
        // At the start of each chunk reply (1 to 4), before anything is placed.
        std::function<void(int chunk)> arrived;
        // After a chunk's values are placed and its requests sent.
        std::function<void(int chunk)> handled;
    };

    ProfileLoadChain(connection::ClientSession& session, ProfileFamily family, const ProfileForm& form,
                     LocationCascade& cascade, QObject* owner, Hooks hooks = {});

    // Sends chunk request 1 for the member.
    void start(const QString& username);

private:
    void chunk(int number, const MemberProfile& stored);
    void requestChunk(int number);

    connection::ClientSession& m_session;
    ProfileFamily m_family;
    ProfileForm m_form;
    LocationCascade& m_cascade;
    Hooks m_hooks;
};

} // namespace hq::account
