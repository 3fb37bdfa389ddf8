#pragma once

#include "account/core/memberprofile.h"
#include "profileform.h"

class QObject;

namespace hq::connection {
class ClientSession;
} // namespace hq::connection

namespace hq::account {

class LocationCascade;

// Places one chunk (1 to 4) of a stored profile in the form and asks for the list the next chunk
// needs. Only the edit window's first chunk names the member.
void placeProfileChunk(ProfileFamily family, const ProfileForm& form, LocationCascade& cascade, int number,
                       const MemberProfile& stored);

// The wizard's load of a stored profile in four chunks, each reply placed, then the next chunk asked
// for. The wizard names the member in the first request only, and the logged-in member after it.
class ProfileLoadChain
{
public:
    ProfileLoadChain(connection::ClientSession& session, ProfileFamily family, const ProfileForm& form,
                     LocationCascade& cascade, QObject* owner);

    // Sends chunk request 1 for the member.
    void start(const QString& username);

private:
    void chunk(int number, const MemberProfile& stored);
    void requestChunk(int number);

    connection::ClientSession& m_session;
    ProfileFamily m_family;
    ProfileForm m_form;
    LocationCascade& m_cascade;
};

} // namespace hq::account
