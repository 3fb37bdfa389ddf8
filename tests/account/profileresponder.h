#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace hq::testsupport {
class ScriptedPeer;
}

namespace hq::test {

// A stored member profile as the responder keeps it, in the store message's field order.
struct StoredProfile
{
    QString username, password, firstName, lastName, country, provState, cityTown, email, phone, locatedIn;
};

// Answers the location and profile requests of both families (NM_ and EP_) from a small data set,
// each request in the order it arrived, as the service does. Reads and writes bodies with its own
// few lines.
class ProfileResponder final : public QObject
{
    Q_OBJECT

public:
    explicit ProfileResponder(testsupport::ScriptedPeer& peer);

    static QString body(const QString& code, const QStringList& fields = {});
    static QStringList split(const QString& body);

    QStringList countries;
    QMap<QString, QStringList> provStates;                // by country
    QMap<QPair<QString, QString>, QStringList> cityTowns; // by country and province/state
    QHash<QString, StoredProfile> profiles;               // by user name

    // Requests with these codes (without prefix and fields, e.g. "EP_EDITUSER") are recorded but
    // not answered.
    QSet<QString> unanswered;

    // One reply frame, or one list message.
    void send(const QString& reply);
    void sendList(const QString& code, const QStringList& names);

    // A small world: two countries, provinces of one, towns of one province, and member "ann".
    void fillSample();

private:
    void answer(const QString& body);

    testsupport::ScriptedPeer& m_peer;
    QString m_namedMember; // the wizard names its member only in the first chunk request
};

} // namespace hq::test
