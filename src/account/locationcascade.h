#pragma once

#include "account/core/memberprofile.h"

#include <functional>

class QComboBox;
class QObject;

namespace hq::connection {
class ClientSession;
} // namespace hq::connection

namespace hq::account {

struct ProfileForm;

// The three linked location lists of a profile window: filled from the server's list messages, each
// refill resetting the levels below it, and the user's pick asking for the level below.
class LocationCascade
{
public:
    using Level = protocol::LocationLevel;

    // owner ties the message handlers to the window. afterPick runs after the Click handling of any
    // of the three lists (the edit window's change check); the wizard passes none.
    LocationCascade(connection::ClientSession& session, ProfileFamily family, const ProfileForm& form, QObject* owner,
                    std::function<void()> afterPick = {});

    // The requests, with the lists' texts as they stand.
    void requestCountries();
    void requestProvStates();
    void requestCityTowns();

    // Selects the stored value in its list, raising the list's Click handling. A value that is not an
    // entry: the edit window adds it as an entry and selects it, so the stored profile shows as stored;
    // otherwise (and always for an empty value) the list stays as it is.
    void place(Level level, const QString& value);

    QComboBox* list(Level level) const;

    // Runs after a list message has filled its list and sent its request.
    void setAfterFill(std::function<void()> afterFill) { m_afterFill = std::move(afterFill); }

private:
    static void showNoChoice(QComboBox* combo);
    void fill(Level level, const QStringList& entries);
    void picked(Level level);

    connection::ClientSession& m_session;
    ProfileFamily m_family;
    QComboBox* m_country;
    QComboBox* m_provState;
    QComboBox* m_cityTown;
    std::function<void()> m_afterPick;
    std::function<void()> m_afterFill;
};

} // namespace hq::account
