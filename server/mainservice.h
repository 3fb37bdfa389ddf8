#pragma once

#include "catalog.h"
#include "config.h"
#include "connection/dispatcher.h"
#include "connection/wire.h"
#include "store.h"
#include "uploads.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace hq::server {

class Outbox;
class SecretBox;

// One client on the main port: its framing, its dispatch and its session.
class ClientConnection final : public QObject
{
    Q_OBJECT

public:
    explicit ClientConnection(QTcpSocket* socket, QObject* parent = nullptr);

    QTcpSocket* socket() const { return m_socket; }
    const QHostAddress& peer() const { return m_peer; }
    connection::Dispatcher& dispatcher() { return m_dispatcher; }
    connection::Reassembler& reassembler() { return m_reassembler; }
    bool isOpen() const;

    // A reply: the code, and the fields each after a separator. Fields never break the framing.
    void send(const QString& code, const QStringList& fields = {});
    void close();

    qint64 memberId = 0;
    QString username;
    QSet<qint64> reservations;     // user names this connection reserved, while its wizard may still use them
    qint64 currentReservation = 0; // the one the wizard's bare chunk requests name
    int lastListCount = 0;
    QElapsedTimer lastHeard;
    bool pinged = false;
    qsizetype bytesSinceFrame = 0;

private:
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    connection::Reassembler m_reassembler;
    connection::Dispatcher m_dispatcher;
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
    quint16 port() const { return m_server.serverPort(); }
    void close();
    qsizetype connectionCount() const { return m_connections.size(); }
    qsizetype onlineCount() const { return m_online.size(); }

    // Members whose connection dropped without a logout, for a restart to carry over.
    struct Departure
    {
        QHostAddress peer;
        QDateTime when;
    };
    QHash<qint64, Departure> departures() const;
    void restoreDepartures(const QHash<qint64, Departure>& departures);

private:
    using Handler = std::function<void(MainService&, ClientConnection&, const connection::WireMessage&)>;
    static const QList<std::pair<QString, Handler>>& handlers();

    void accept();
    void receive(ClientConnection* conn);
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
    bool issueVerifyCode(const Member& member);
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
    void onRefreshList(ClientConnection& c, const connection::WireMessage& m);
    void onGetListItem(ClientConnection& c, const connection::WireMessage& m);
    void onGetListDone(ClientConnection& c, const connection::WireMessage& m);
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

    const ServerConfig& m_config;
    Store& m_store;
    const Catalog& m_catalog;
    const SecretBox& m_box;
    Outbox& m_outbox;
    UploadBook& m_uploads;
    QTcpServer m_server;
    QTimer m_housekeeping;
    QList<ClientConnection*> m_connections;
    QHash<qint64, ClientConnection*> m_online;
    QHash<qint64, Departure> m_departures;
    QHash<qint64, Grant> m_verifyGrants;
    QHash<qint64, Orphan> m_orphans;
    QHash<std::pair<qint64, int>, QDeadlineTimer> m_mailTimes;
};

} // namespace hq::server
