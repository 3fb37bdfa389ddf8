/*
 * Loads a stored profile into a form in chunks: start sends request 1, each UserData reply goes
 * through placeProfileChunk, which also asks the location cascade for the list the next chunk
 * fills, and the chain then requests the next chunk. The replies arrive through dispatcher
 * handlers registered in the constructor, one for each chunk code of the family, tied to owner.
 */
#include "profileloadchain.h"

#include "connection/session.h"
#include "locationcascade.h"
#include "ui/controls.h"

#include <QLineEdit>

namespace hq::account {

ProfileLoadChain::ProfileLoadChain(connection::ClientSession& session, ProfileFamily family, const ProfileForm& form,
                                   LocationCascade& cascade, QObject* owner)
    : m_session(session)
    , m_family(family)
    , m_form(form)
    , m_cascade(cascade)
{
    // Chunks are numbered 1 to ProfileChunkCount, each with its own message code for the family.
    for (int number = 1; number <= protocol::ProfileChunkCount; ++number) {
        session.dispatcher().on<protocol::UserData>(
            protocol::UserData::code(family, number), owner,
            [this](const protocol::UserData& data) { chunk(data.chunk, data.profile); });
    }
}

void ProfileLoadChain::start(const QString& username)
{
    m_session.send(protocol::LoadUserData{m_family, 1, username});
}

void ProfileLoadChain::requestChunk(int number)
{
    // Requests after the first name the session's logged-in member, not the name given to start.
    m_session.send(protocol::LoadUserData{m_family, number, m_session.currentMember().username});
}

void ProfileLoadChain::chunk(int number, const MemberProfile& stored)
{
    // A chunk number outside 1 to ProfileChunkCount is ignored and asks for nothing, which ends
    // the chain.
    if (number < 1 || number > protocol::ProfileChunkCount) {
        return;
    }
    placeProfileChunk(m_family, m_form, m_cascade, number, stored);
    // The last chunk requests nothing more, so the chain stops after it.
    if (number < protocol::ProfileChunkCount) {
        requestChunk(number + 1);
    }
}

void placeProfileChunk(ProfileFamily family, const ProfileForm& form, LocationCascade& cascade, int number,
                       const MemberProfile& stored)
{
    switch (number) {
    case 1:
        // Only the edit window's user name is filled from storage; the wizard's keeps what was
        // typed.
        if (family == ProfileFamily::EditProfile) {
            ui::placeText(form.txtUsername, stored.username);
        }
        ui::placeText(form.txtPassword, stored.password);
        if (form.txtConfirmPassword) {
            // The confirmation gets the same stored password, so the two boxes match.
            ui::placeText(form.txtConfirmPassword, stored.password);
        }
        ui::placeText(form.txtFirstName, stored.firstName);
        ui::placeText(form.txtLastName, stored.lastName);
        cascade.requestCountries();
        break;
    case 2:
        cascade.place(LocationCascade::Level::Country, stored.country);
        cascade.requestProvStates();
        break;
    case 3:
        cascade.place(LocationCascade::Level::ProvState, stored.provState);
        cascade.requestCityTowns();
        break;
    case 4:
        cascade.place(LocationCascade::Level::CityTown, stored.cityTown);
        ui::placeText(form.txtLocatedIn, stored.locatedIn);
        ui::placeText(form.txtEmail, stored.email);
        ui::placeText(form.txtPhone, stored.phone);
        break;
    default:
        break;
    }
}

} // namespace hq::account
