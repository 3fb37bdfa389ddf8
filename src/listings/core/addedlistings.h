#pragma once

#include "listings/core/listingfields.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {

class NewListingExchange;

// The new listing requests of every exchange on the main connection (a wizard and the outbox may both
// be posting), and the way back of their answers. The service answers a connection's requests in the
// order they came and refuses an add or a save without a word, so an answer belongs to the first
// request still waiting for its kind, and those asked before it were refused. A refused request would
// take the answer of the next one of its kind: before that one is asked, and when its exchange is left,
// a small list request that is always answered follows it, whose answer shows the refusal. Answers
// outlive the exchange that asked: an add whose exchange is gone has its listing deleted, since nothing
// else will ever know its id. One per session.
class AddedListings final : public QObject
{
    Q_OBJECT

public:
    enum class Asked
    {
        Categories,
        SubCategories,
        Specifics,
        Add,
        Details,
        SpecificsStored,
    };

    explicit AddedListings(connection::ClientSession& session, QObject* parent = nullptr);
    ~AddedListings() override;

    // Sends the request and keeps the exchange's place for its answer. followUp: the list request that
    // shows an add or a save refused, sent after it at once when settleNow. False when the connection is
    // away: nothing is sent.
    bool ask(NewListingExchange* exchange, Asked kind, const QString& body, const QString& followUp = {},
             bool settleNow = false);
    // A list asked for by something other than an exchange (the import's check of its rows): the answer
    // goes to onAnswer while owner lives.
    using ListAnswer = std::function<void(const QStringList& entries, const std::array<QString, SpecificCount>& names)>;
    bool askList(QObject* owner, Asked kind, const QString& body, ListAnswer onAnswer);
    // Sent once the connection is back, when the exchange that asked is gone: in the session of the
    // member who asked, even if that member logged out meanwhile and comes back later.
    void sendWhenBack(const QString& body);
    // The members whose return something waits for: once the program ends, the service's sweep of
    // listings never published is what remains for them.
    QStringList waitingMembers() const;
    // The exchange is left: an add's answer, when it comes, names a listing to delete, and a refusal
    // shows at once.
    void forget(NewListingExchange* exchange);
    // Requests whose answer has not come.
    int waiting() const { return int(m_asked.size()); }
    // An answer nobody asked for acts on the latest window's exchange, whatever its step.
    void addWindowExchange(NewListingExchange* exchange);

private:
    struct Place
    {
        QPointer<NewListingExchange> asker;
        Asked kind;
        // Nobody takes the answer: a follow-up, or an exchange that was left.
        bool unclaimed = false;
        QString followUp;
        bool isFollowUp = false;
        QPointer<QObject> listOwner;
        ListAnswer listAnswer;
    };

    static bool mayBeRefused(Asked kind);
    // Sends the follow-up of the last place that matches, unless one follows it already.
    void settle(const std::function<bool(const Place&)>& matches);

    // The place an answer of this kind belongs to; those before it were refused and are told so.
    // Nothing when no request of the kind waits: the answer is not one of ours.
    std::optional<Place> take(Asked kind);
    // True when the place was a list asked for with askList.
    static bool answerList(const std::optional<Place>& place, const QStringList& entries,
                           const std::array<QString, SpecificCount>& names);
    // Whom the answer goes to: the one that asked, or for an answer nobody asked for, the latest window's.
    NewListingExchange* receiver(const std::optional<Place>& place);

    connection::ClientSession& m_session;
    std::deque<Place> m_asked;
    QList<QPointer<NewListingExchange>> m_windows;
    struct Kept
    {
        QString username;
        QString body;
    };
    QList<Kept> m_pending;
    void sendKeptForCurrentMember();
};

} // namespace hq::listings
