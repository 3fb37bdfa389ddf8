/*
 * Routes the server's answers for the new-listing family back to whoever asked. Each request sent
 * through ask or askList is queued as a Place in m_asked. take(kind) matches an answer to the
 * oldest waiting Place of that kind and reports earlier Places skipped over as refused. An answer
 * with no waiting Place goes to the most recently added window exchange. Commands kept while the
 * connection was away are held per member and sent once that member's session is connected.
 */
#include "addedlistings.h"

#include "connection/session.h"
#include "newlistingexchange.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace hq::listings {

namespace {

constexpr auto Family = protocol::ListingFamily::NewListing;

} // namespace

AddedListings::AddedListings(connection::ClientSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    auto& dispatcher = m_session.dispatcher();
    // The two lists of names differ only in what they answer and where the names go.
    const auto names = [this](Asked kind, void (NewListingExchange::*deliver)(const QStringList&)) {
        // One handler per list: an askList request gets its callback, and otherwise the names go
        // to the asking exchange or, with nothing asked, to the newest window exchange.
        return [this, kind, deliver](const protocol::CategoryData& data) {
            const auto place = take(kind);
            if (answerList(place, data.entries, {})) {
                return;
            }
            if (auto* to = receiver(place)) {
                (to->*deliver)(data.entries);
            }
        };
    };
    dispatcher.on<protocol::CategoryData>(protocol::CategoryData::code(Family, false), this,
                                          names(Asked::Categories, &NewListingExchange::onCategories));
    dispatcher.on<protocol::CategoryData>(protocol::CategoryData::code(Family, true), this,
                                          names(Asked::SubCategories, &NewListingExchange::onSubCategories));
    dispatcher.on<protocol::SpecificsData>(protocol::SpecificsData::code(Family), this,
                                           [this](const protocol::SpecificsData& data) {
                                               const auto place = take(Asked::Specifics);
                                               if (answerList(place, {}, data.names)) {
                                                   return;
                                               }
                                               if (auto* to = receiver(place)) {
                                                   to->onSpecifics(data.names);
                                               }
                                           });
    dispatcher.on<protocol::ListingAdded>(this, [this](const protocol::ListingAdded& added) {
        const auto place = take(Asked::Add);
        // receiver is null for a forgotten or destroyed asker; only when a Place was actually
        // taken is the new listing then deleted again, while an unasked answer with no window is
        // dropped.
        if (auto* to = receiver(place)) {
            to->onListingAdded(added.listingId);
        } else if (place && !added.listingId.isEmpty()) {
            m_session.send(protocol::DeleteNewListing{added.listingId});
        }
    });
    dispatcher.on<protocol::DetailsStored>(this, [this](const protocol::DetailsStored&) {
        if (auto* to = receiver(take(Asked::Details))) {
            to->onStored(Asked::Details);
        }
    });
    dispatcher.on<protocol::SpecificsStored>(this, [this](const protocol::SpecificsStored&) {
        if (auto* to = receiver(take(Asked::SpecificsStored))) {
            to->onStored(Asked::SpecificsStored);
        }
    });
    // What was asked on a lost connection is never answered; the exchanges ask again.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] { m_asked.clear(); });
    // An exchange left while the connection was away still deletes or publishes its listing.
    connect(&m_session, &connection::ClientSession::resumed, this, &AddedListings::sendKeptForCurrentMember);
    // A member who logged out while the connection was away gets them at the next login; another
    // member's session never carries them.
    connect(&m_session, &connection::ClientSession::currentMemberChanged, this, [this] {
        if (m_session.isConnected()) {
            sendKeptForCurrentMember();
        }
    });
}

void AddedListings::sendWhenBack(const QString& body)
{
    // Each command is tagged with whoever is logged in now, so sendKeptForCurrentMember only ever
    // sends it in that member's session.
    m_pending.append({m_session.currentMember().username, body});
}

QStringList AddedListings::waitingMembers() const
{
    QStringList members;
    for (const Kept& kept : m_pending) {
        if (!members.contains(kept.username)) {
            members << kept.username;
        }
    }
    return members;
}

void AddedListings::sendKeptForCurrentMember()
{
    const QString member = m_session.currentMember().username;
    if (member.isEmpty()) {
        return;
    }
    QList<Kept> others;
    // m_pending is emptied before sending, and the other members' commands are put back in their
    // earlier order.
    for (Kept& kept : std::exchange(m_pending, {})) {
        if (kept.username == member) {
            m_session.sendCommand(kept.body);
        } else {
            others.append(std::move(kept));
        }
    }
    m_pending = std::move(others);
}

AddedListings::~AddedListings() = default;

// Only these three kinds can be refused; list requests never get follow-ups from settle or forget.
bool AddedListings::mayBeRefused(Asked kind)
{
    return kind == Asked::Add || kind == Asked::Details || kind == Asked::SpecificsStored;
}

bool AddedListings::ask(NewListingExchange* exchange, Asked kind, const QString& body, const QString& followUp,
                        bool settleNow)
{
    if (!m_session.isConnected()) {
        return false;
    }
    if (mayBeRefused(kind)) {
        // One of its kind still waiting might have been refused: its answer would be taken for this one's.
        settle([kind](const Place& place) { return place.kind == kind; });
    }
    // The Place is queued only after a successful send, so a failed send leaves no answer
    // expected.
    if (!m_session.sendCommand(body)) {
        return false;
    }
    m_asked.push_back(Place{exchange, kind, false, followUp, false});
    // settle walks from the newest Place, which is this one, so its own follow-up goes out at
    // once; without a follow-up, the walk goes on to older Places.
    if (settleNow && mayBeRefused(kind)) {
        settle([](const Place&) { return true; });
    }
    return true;
}

bool AddedListings::askList(QObject* owner, Asked kind, const QString& body, ListAnswer onAnswer)
{
    if (!m_session.sendCommand(body)) {
        return false;
    }
    Place place{nullptr, kind, false, {}, false};
    place.listOwner = owner;
    place.listAnswer = std::move(onAnswer);
    m_asked.push_back(std::move(place));
    return true;
}

bool AddedListings::answerList(const std::optional<Place>& place, const QStringList& entries,
                               const std::array<QString, SpecificCount>& names)
{
    // True means the answer belonged to a list request and is used up, even when the owner is gone
    // and the callback is skipped; false hands it on to an exchange.
    if (!place || !place->listAnswer) {
        return false;
    }
    if (place->listOwner) {
        place->listAnswer(entries, names);
    }
    return true;
}

void AddedListings::forget(NewListingExchange* exchange)
{
    // Places are marked rather than removed, because their answers still arrive and must be taken
    // in order, only without telling anyone.
    for (Place& place : m_asked) {
        if (place.asker == exchange) {
            place.unclaimed = true;
        }
    }
    settle([exchange](const Place& place) { return place.asker == exchange && mayBeRefused(place.kind); });
}

void AddedListings::settle(const std::function<bool(const Place&)>& matches)
{
    // The walk goes from the newest Place backwards and stops at the first follow-up Place it
    // meets. The first matching refusable Place with a follow-up command sends that command.
    for (auto it = m_asked.rbegin(); it != m_asked.rend(); ++it) {
        if (it->isFollowUp) {
            return;
        }
        if (matches(*it) && mayBeRefused(it->kind) && !it->followUp.isEmpty()) {
            const QString followUp = it->followUp;
            if (m_session.sendCommand(followUp)) {
                // The follow-up's answer is a Specifics list that take will match; being
                // unclaimed, it reaches no exchange.
                m_asked.push_back(Place{nullptr, Asked::Specifics, true, {}, true});
            }
            return;
        }
    }
}

void AddedListings::addWindowExchange(NewListingExchange* exchange)
{
    // Destroyed exchanges leave null pointers, which are pruned here and in receiver.
    m_windows.removeAll(nullptr);
    m_windows.append(exchange);
}

NewListingExchange* AddedListings::receiver(const std::optional<Place>& place)
{
    if (place) {
        return place->unclaimed ? nullptr : place->asker.data();
    }
    m_windows.removeAll(nullptr);
    return m_windows.isEmpty() ? nullptr : m_windows.last().data();
}

std::optional<AddedListings::Place> AddedListings::take(Asked kind)
{
    // Answers arrive in order, so every Place queued before the first of this kind got no answer
    // of its own and counts as refused. For example, with [Add, Details, Specifics] waiting, a
    // Specifics answer reports Add and Details as refused and returns the Specifics Place.
    const auto found = std::find_if(m_asked.begin(), m_asked.end(), [kind](const Place& p) { return p.kind == kind; });
    if (found == m_asked.end()) {
        return std::nullopt;
    }
    std::deque<Place> refused(m_asked.begin(), found);
    const Place place = *found;
    m_asked.erase(m_asked.begin(), found + 1);
    // Telling an exchange may ask something new: that goes behind, and the queue is settled already.
    for (const Place& gone : refused) {
        if (gone.asker && !gone.unclaimed) {
            gone.asker->onRefused(gone.kind);
        }
    }
    return place;
}

} // namespace hq::listings
