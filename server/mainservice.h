#pragma once

#include "catalog.h"
#include "config.h"
#include "connection/wire.h"
#include "listen.h"
#include "listreader.h"
#include "store.h"
#include "uploads.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace hq::server {

class Outbox;
class SecretBox;

// One client on the main port: its framing, its requests waiting their turn, and its session.
class ClientConnection final : public QObject
{
    Q_OBJECT

public:
    ClientConnection(QTcpSocket* socket, qint64& unsentTotal, qint64& requestTotal, QObject* parent = nullptr);
    ~ClientConnection() override;

    QTcpSocket* socket() const { return m_socket; }
    const QHostAddress& peer() const { return m_peer; }
    connection::Reassembler& reassembler() { return m_reassembler; }
    bool isOpen() const;

    // A reply: the code, and the fields each after a separator. Fields never break the framing.
    void send(const QString& code, const QStringList& fields = {});
    void sendFrames(const QByteArray& frames);
    void close();
    // Replies written but not yet taken by the system, as last counted.
    qint64 unsent() const { return m_unsent; }
    void syncUnsent();
    // Bytes held for its requests not yet answered: the frame in progress, the requests read and
    // waiting, a held login.
    qint64 requestBytes() const { return m_requestBytes; }
    void syncRequestBytes();

    qint64 memberId = 0;
    QString username;
    QSet<qint64> reservations;     // user names this connection reserved, while its wizard may still use them
    qint64 currentReservation = 0; // the one the wizard's bare chunk requests name
    int lastListCount = 0;
    QElapsedTimer lastHeard;
    QElapsedTimer withoutSession; // since it opened or its session ended
    bool pinged = false;
    // The service lost this connection (silence, replies never read, an error): its session may
    // be taken up again. A connection that the client closed is a logout.
    bool lost = false;
    int mailsSent = 0;
    int profilesStored = 0;

    // Requests read and waiting their turn; they are handled one at a time, in order.
    std::deque<connection::WireMessage> inbox;
    qint64 inboxBytes = 0;
    bool pumping = false;
    bool awaitingReader = false; // a run of list requests is being answered on the reader thread
    bool inputWaiting = false;   // not read while the requests of all connections pass their bound
    // A delayed login holds everything after it. Only what its answer needs is kept.
    struct HeldLogin
    {
        QString name;
        bool passwordRight = false;
    };
    std::optional<HeldLogin> heldLogin;
    QDeadlineTimer heldUntil{0};
    QTimer holdTimer;
    QElapsedTimer blockedSince; // valid while its unsent replies hold its requests back

private:
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    connection::Reassembler m_reassembler;
    qint64& m_unsentTotal;
    qint64 m_unsent = 0;
    qint64& m_requestTotal;
    qint64 m_requestBytes = 0;
};

// Port 420: accepts clients, answers every request in the order it arrived, and keeps the sessions.
class MainService final : public QObject
{
    Q_OBJECT

public:
    MainService(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box, Outbox& outbox,
                UploadBook& uploads, QObject* parent = nullptr);
    ~MainService() override;

    bool listen(QString* error);
    quint16 port() const { return m_listener.port(); }
    void close();
    qsizetype connectionCount() const { return m_connections.size(); }
    qsizetype onlineCount() const { return m_online.size(); }
    // Bytes of replies written on all connections and not yet taken by the system.
    qint64 unsentReplyBytes() const { return m_unsentTotal; }
    // Bytes held on all connections for requests not yet answered.
    qint64 heldRequestBytes() const { return m_requestTotal; }
    const ListReader* listReader() const { return m_reader.get(); }

    // Members whose connection dropped without a logout, for a restart to carry over.
    struct Departure
    {
        QHostAddress peer;
        QDateTime when;
    };
    QHash<qint64, Departure> departures() const;
    void restoreDepartures(const QHash<qint64, Departure>& departures);

    // Deletes the listings that were never published within their time; housekeeping runs it.
    int sweepUnpublished();

private:
    using Handler = std::function<void(MainService&, ClientConnection&, const connection::WireMessage&)>;
    static const QList<std::pair<QString, Handler>>& handlers();

    void accept(QTcpSocket* socket);
    // Handles what the connection has waiting, reading more as it goes, until it must wait.
    void pump(ClientConnection* conn);
    bool readMore(ClientConnection& conn);
    bool outputBlocked(const ClientConnection& conn) const;
    bool inputBlocked(const ClientConnection& conn) const;
    void wakeInput();
    void finishLogin(ClientConnection& conn, const QString& name, bool passwordRight);
    void handle(ClientConnection& conn, const connection::WireMessage& m);
    void answerLists(ClientConnection& conn, const connection::WireMessage& first);
    void wakeBlocked();
    void drop(ClientConnection& conn, const char* why);
    void dropped(ClientConnection* conn);
    void housekeeping();

    // Sessions.
    void logIn(ClientConnection& conn, const Member& member, bool announce);
    void endSession(ClientConnection& conn, bool withLogout);
    void releaseWizard(ClientConnection& conn);
    bool ownsReservation(ClientConnection& conn, qint64 memberId);
    bool isSessionMember(const ClientConnection& conn, const QString& username) const;
    std::optional<Listing> ownedListing(const ClientConnection& conn, const QString& idText) const;
    enum class Mail
    {
        Verification,
        PasswordReset,
    };
    bool allowMail(qint64 memberId, Mail kind);
    // Verification and reset mail within the limits per connection, per client address and hour,
    // and per hour in all; counts the mail when it allows it.
    bool allowOutgoingMail(ClientConnection& conn);
    // A new member's first profile within the limits per connection and per client address and hour;
    // counts it when it allows it.
    bool allowNewProfile(ClientConnection& conn);
    void logRefusals();
    bool issueVerifyCode(ClientConnection& conn, const Member& member);
    // How long a login attempt for this name from this address must still wait.
    std::chrono::milliseconds loginWait(const QString& name, const QHostAddress& peer) const;
    void loginFailed(const QString& name, const QHostAddress& peer);
    QString passwordOf(const Member& member) const;

    // Account requests.
    void onReconnect(ClientConnection& c, const connection::WireMessage& m);
    void onLogin(ClientConnection& c, const connection::WireMessage& m);
    void onLogout(ClientConnection& c, const connection::WireMessage& m);
    void onRequestPass(ClientConnection& c, const connection::WireMessage& m);
    void onVerifyCheck(ClientConnection& c, const connection::WireMessage& m);
    void onRequestVerify(ClientConnection& c, const connection::WireMessage& m);
    void onTermsOfUse(ClientConnection& c, const connection::WireMessage& m);
    void onCheckUsername(ClientConnection& c, const connection::WireMessage& m);
    void onNewMemberStore(ClientConnection& c, const connection::WireMessage& m);
    void onDeleteUser(ClientConnection& c, const connection::WireMessage& m);
    void onNewMemberLoad(ClientConnection& c, const connection::WireMessage& m, int chunk);
    void onEditProfileLoad(ClientConnection& c, const connection::WireMessage& m, int chunk);
    void onEditProfileStore(ClientConnection& c, const connection::WireMessage& m);
    void sendCountries(ClientConnection& c, const QString& prefix);
    void sendProvinces(ClientConnection& c, const QString& prefix, const connection::WireMessage& m);
    void sendCities(ClientConnection& c, const QString& prefix, const connection::WireMessage& m);

    // Listing requests.
    void onMainDelete(ClientConnection& c, const connection::WireMessage& m);
    void sendCategories(ClientConnection& c, const QString& prefix);
    void sendSubCategories(ClientConnection& c, const QString& prefix, const connection::WireMessage& m);
    void sendSpecifics(ClientConnection& c, const QString& prefix, const connection::WireMessage& m);
    void onAddListing(ClientConnection& c, const connection::WireMessage& m);
    void onStoreDetails(ClientConnection& c, const connection::WireMessage& m);
    void onStoreSpecifics(ClientConnection& c, const connection::WireMessage& m);
    void onPublish(ClientConnection& c, const connection::WireMessage& m);
    void onWizardDelete(ClientConnection& c, const connection::WireMessage& m);
    void onLoadListing(ClientConnection& c, const connection::WireMessage& m, int chunk);
    void onEditListing(ClientConnection& c, const connection::WireMessage& m);
    void onUploadPhoto(ClientConnection& c, const connection::WireMessage& m, const QString& family, int slot);
    void onNoPhoto(ClientConnection& c, const connection::WireMessage& m, int slot);

    struct Grant
    {
        QHostAddress peer;
        QDeadlineTimer expiry;
        int wrongCodes = 0;
    };
    struct Orphan
    {
        QHostAddress peer;
        QDeadlineTimer expiry;
    };
    struct Failures
    {
        int count = 0;
        QDeadlineTimer notBefore{0};
        QDeadlineTimer forget;
    };

    const ServerConfig& m_config;
    Store& m_store;
    const Catalog& m_catalog;
    const SecretBox& m_box;
    Outbox& m_outbox;
    UploadBook& m_uploads;
    Listener m_listener;
    std::unique_ptr<ListReader> m_reader;
    QTimer m_housekeeping;
    QElapsedTimer m_lastPurge;
    QElapsedTimer m_lastSweep;
    QElapsedTimer m_clock;
    qint64 m_unsentTotal = 0;
    qint64 m_requestTotal = 0;
    bool m_inputWaiting = false;
    QList<ClientConnection*> m_connections;
    QHash<qint64, ClientConnection*> m_online;
    QHash<qint64, Departure> m_departures;
    QHash<qint64, Grant> m_verifyGrants;
    QHash<qint64, Orphan> m_orphans;
    QHash<std::pair<qint64, int>, QDeadlineTimer> m_mailTimes;
    QHash<QString, Failures> m_nameFailures;
    QHash<QHostAddress, Failures> m_addressFailures;
    QHash<QHostAddress, std::deque<qint64>> m_mailsByAddress; // times on m_clock, the last hour
    std::deque<qint64> m_mails;
    // Addresses that had mail refused, or took one from the share kept for newcomers: time of it.
    QHash<QHostAddress, qint64> m_mailRefusedTo;
    QHash<QHostAddress, qint64> m_mailReserveTakenBy;
    QHash<QHostAddress, std::deque<qint64>> m_profilesByAddress;
    // Refusals since the last summary line.
    int m_refusedMail = 0;
    int m_refusedProfiles = 0;
    int m_refusedUploads = 0;
    int m_namesGivenUp = 0;
    QElapsedTimer m_lastSummary;
};

} // namespace hq::server
