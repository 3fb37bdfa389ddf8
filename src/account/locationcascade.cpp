/*
 * Keeps a profile window's country, province/state and city/town lists in step with the server.
 * Each list message fills its list, and for the two upper levels it asks at once for the level
 * below with the text now shown, so one country list sets off a chain of three fills. A pick by
 * the user asks for the level below and puts the placeholder entry in the lower lists until their
 * answers come. The handlers are registered on the session's dispatcher for this profile family
 * and level, and are tied to the owner object.
 */
#include "locationcascade.h"

#include "connection/session.h"
#include "profileform.h"
#include "protocol/countedlist.h"
#include "ui/controls.h"
#include "ui/countedlist.h"

#include <QComboBox>

namespace hq::account {

LocationCascade::LocationCascade(connection::ClientSession& session, ProfileFamily family, const ProfileForm& form,
                                 QObject* owner, std::function<void()> afterPick)
    : m_session(session)
    , m_family(family)
    , m_country(form.cboCountry)
    , m_provState(form.cboProvState)
    , m_cityTown(form.cboCityTown)
    , m_afterPick(std::move(afterPick))
{
    connection::Dispatcher& dispatcher = session.dispatcher();
    // The three levels share one handler shape; the message code joins family and level, so the
    // new member and edit windows each hear only their own lists.
    for (const Level level : {Level::Country, Level::ProvState, Level::CityTown}) {
        dispatcher.on<protocol::LocationData>(
            protocol::LocationData::code(family, level), owner,
            [this, level](const protocol::LocationData& data) { fill(level, data.entries); });
        ui::onComboClick(list(level), owner, [this, level] { picked(level); });
    }
}

QComboBox* LocationCascade::list(Level level) const
{
    switch (level) {
    case Level::Country:
        return m_country;
    case Level::ProvState:
        return m_provState;
    case Level::CityTown:
        return m_cityTown;
    }
    // Reached only for a level value outside the three cases.
    return nullptr;
}

void LocationCascade::requestCountries()
{
    m_session.send(protocol::LoadCountry{m_family});
}

void LocationCascade::requestProvStates()
{
    // Uses the country text as it stands when called, so after a fill it is whatever entry the
    // refill left selected.
    m_session.send(protocol::LoadProvState{m_family, m_country->currentText()});
}

void LocationCascade::requestCityTowns()
{
    m_session.send(protocol::LoadCityTown{m_family, m_country->currentText(), m_provState->currentText()});
}

// The chain runs down the levels: a country list asks for provinces, a province list asks for
// towns, and a town list ends it. m_afterFill runs after that request has gone.
void LocationCascade::fill(Level level, const QStringList& entries)
{
    ui::fillSortedList(list(level), entries);
    if (level == Level::Country) {
        requestProvStates();
    } else if (level == Level::ProvState) {
        requestCityTowns();
    }
    if (m_afterFill) {
        m_afterFill();
    }
}

void LocationCascade::picked(Level level)
{
    // The levels below hold the old choice's entries until the new lists come: emptied, they cannot
    // be sent with the new choice, a place the service refuses without an answer.
    if (level == Level::Country) {
        requestProvStates();
        showNoChoice(m_provState);
        showNoChoice(m_cityTown);
    } else if (level == Level::ProvState) {
        requestCityTowns();
        showNoChoice(m_cityTown);
    }
    if (m_afterPick) {
        m_afterPick();
    }
}

void LocationCascade::showNoChoice(QComboBox* combo)
{
    // fillSilently replaces the entries with the single placeholder; the blocker then keeps the
    // index change from raising the list's own Click handling, which would send another request.
    ui::fillSilently(combo, {protocol::SelectEntry});
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(0);
}

void LocationCascade::place(Level level, const QString& value)
{
    QComboBox* combo = list(level);
    // Only the edit window adds a stored value its list lacks.
    if (value.isEmpty() || m_family != ProfileFamily::EditProfile) {
        ui::selectText(combo, value);
        return;
    }
    ui::selectOrAdd(combo, value);
}

} // namespace hq::account
