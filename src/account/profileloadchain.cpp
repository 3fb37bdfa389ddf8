#include "profileloadchain.h"

#include "connection/session.h"
#include "locationcascade.h"
#include "ui/controls.h"

#include <QLineEdit>

namespace hq::account {

ProfileLoadChain::ProfileLoadChain(connection::ClientSession& session, ProfileFamily family, const ProfileForm& form,
                                   LocationCascade& cascade, QObject* owner, Hooks hooks)
    : m_session(session)
    , m_family(family)
    , m_form(form)
    , m_cascade(cascade)
    , m_hooks(std::move(hooks))
{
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
    m_session.send(protocol::LoadUserData{m_family, number, m_session.currentMember().username});
}

void ProfileLoadChain::chunk(int number, const MemberProfile& stored)
{
    if (m_hooks.arrived) {
        m_hooks.arrived(number);
    }
    switch (number) {
    case 1: {
        // Only the edit window's reply names the member.
        if (m_family == ProfileFamily::EditProfile) {
            ui::placeText(m_form.txtUsername, stored.username);
        }
        ui::placeText(m_form.txtPassword, stored.password);
        if (m_form.txtConfirmPassword) {
            ui::placeText(m_form.txtConfirmPassword, stored.password);
        }
        ui::placeText(m_form.txtFirstName, stored.firstName);
        ui::placeText(m_form.txtLastName, stored.lastName);
        m_cascade.requestCountries();
        requestChunk(2);
        break;
    }
    case 2:
        m_cascade.place(LocationCascade::Level::Country, stored.country);
        m_cascade.requestProvStates();
        requestChunk(3);
        break;
    case 3:
        m_cascade.place(LocationCascade::Level::ProvState, stored.provState);
        m_cascade.requestCityTowns();
        requestChunk(4);
        break;
    case 4:
        m_cascade.place(LocationCascade::Level::CityTown, stored.cityTown);
        ui::placeText(m_form.txtLocatedIn, stored.locatedIn);
        ui::placeText(m_form.txtEmail, stored.email);
        ui::placeText(m_form.txtPhone, stored.phone);
        break;
    default:
        return;
    }
    if (m_hooks.handled) {
        m_hooks.handled(number);
    }
}

} // namespace hq::account
