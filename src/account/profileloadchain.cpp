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
    for (int number = 1; number <= 4; ++number) {
        session.dispatcher().on(familyReply(family, QStringLiteral("USERDATA-") + QString::number(number)), owner,
                                [this, number](const connection::WireMessage& message) { chunk(number, message); });
    }
}

void ProfileLoadChain::start(const QString& username)
{
    m_session.sendCommand(familyRequest(m_family, u"LOADUSERDATA-1"), {username});
}

void ProfileLoadChain::requestChunk(int number)
{
    const QString code = familyRequest(m_family, QStringLiteral("LOADUSERDATA-") + QString::number(number));
    if (m_family == ProfileFamily::EditProfile) {
        m_session.sendCommand(code, {m_session.currentMember.username});
    } else {
        m_session.sendCommand(code, {});
    }
}

void ProfileLoadChain::chunk(int number, const connection::WireMessage& message)
{
    if (m_hooks.arrived) {
        m_hooks.arrived(number);
    }
    switch (number) {
    case 1: {
        // The edit window's reply names the member first; the wizard's starts with the password.
        int field = 1;
        if (m_family == ProfileFamily::EditProfile) {
            ui::placeText(m_form.txtUsername, message.field(field++));
        }
        const QString password = message.field(field++);
        ui::placeText(m_form.txtPassword, password);
        if (m_form.txtConfirmPassword) {
            ui::placeText(m_form.txtConfirmPassword, password);
        }
        ui::placeText(m_form.txtFirstName, message.field(field++));
        ui::placeText(m_form.txtLastName, message.field(field));
        m_cascade.requestCountries();
        requestChunk(2);
        break;
    }
    case 2:
        m_cascade.place(LocationCascade::Level::Country, message.field(1));
        m_cascade.requestProvStates();
        requestChunk(3);
        break;
    case 3:
        m_cascade.place(LocationCascade::Level::ProvState, message.field(1));
        m_cascade.requestCityTowns();
        requestChunk(4);
        break;
    case 4:
        m_cascade.place(LocationCascade::Level::CityTown, message.field(1));
        ui::placeText(m_form.txtLocatedIn, message.field(4));
        ui::placeText(m_form.txtEmail, message.field(2));
        ui::placeText(m_form.txtPhone, message.field(3));
        break;
    default:
        return;
    }
    if (m_hooks.handled) {
        m_hooks.handled(number);
    }
}

} // namespace hq::account
