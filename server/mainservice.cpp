#include "mainservice.h"

#include "fields.h"
#include "listen.h"
#include "outbox.h"
#include "secretbox.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

namespace hq::server {

using connection::WireMessage;

ClientConnection::ClientConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peer(socket->peerAddress())
{
    socket->setParent(this);
    lastHeard.start();
}

bool ClientConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void ClientConnection::send(const QString& code, const QStringList& fields)
{
    if (!isOpen()) {
        return;
    }
    QString body = code;
    for (const QString& field : fields) {
        body += connection::FieldSeparator;
        body += wireSafe(field);
    }
    m_socket->write(connection::frameBody(body));
}

void ClientConnection::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
    }
}

MainService::MainService(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box,
                         Outbox& outbox, UploadBook& uploads, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_store(store)
    , m_catalog(catalog)
    , m_box(box)
    , m_outbox(outbox)
    , m_uploads(uploads)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MainService::accept);
    m_housekeeping.setInterval(m_config.housekeepingInterval);
    connect(&m_housekeeping, &QTimer::timeout, this, &MainService::housekeeping);
}

MainService::~MainService()
{
    close();
}

bool MainService::listen(QString* error)
{
    // Many clients may connect at once (after a restart of the service, all of them reconnect).
    m_server.setListenBacklogSize(256);
    if (!listenOn(m_server, m_config.listenAddress, m_config.mainPort, QStringLiteral("main protocol listener"),
                  error)) {
        return false;
    }
    m_housekeeping.start();
    return true;
}

void MainService::close()
{
    m_housekeeping.stop();
    m_server.close();
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        conn->socket()->abort();
    }
}

QHash<qint64, MainService::Departure> MainService::departures() const
{
    QHash<qint64, Departure> out = m_departures;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = m_online.cbegin(); it != m_online.cend(); ++it) {
        out.insert(it.key(), Departure{it.value()->peer(), now});
    }
    return out;
}

void MainService::restoreDepartures(const QHash<qint64, Departure>& departures)
{
    m_departures.insert(departures);
}

void MainService::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_connections.size() >= m_config.maxMainConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* conn = new ClientConnection(socket, this);
        m_connections.append(conn);
        for (const auto& [code, handler] : handlers()) {
            conn->dispatcher().on(code, nullptr, [this, conn, handler](const WireMessage& m) {
                if (conn->isOpen()) {
                    handler(*this, *conn, m);
                }
            });
        }
        connect(socket, &QTcpSocket::readyRead, conn, [this, conn] { receive(conn); });
        connect(socket, &QTcpSocket::disconnected, conn, [this, conn] { dropped(conn); });
        if (socket->bytesAvailable() > 0) {
            receive(conn);
        }
    }
}

void MainService::receive(ClientConnection* conn)
{
    QTcpSocket* socket = conn->socket();
    const QByteArray data = socket->readAll();
    if (data.isEmpty()) {
        return;
    }
    conn->lastHeard.restart();
    conn->pinged = false;
    QPointer<ClientConnection> guard(conn);
    conn->reassembler().feed(data, [&](QByteArrayView body) {
        if (guard && conn->isOpen()) {
            conn->dispatcher().deliver(body);
        }
    });
    if (!guard || !conn->isOpen()) {
        return;
    }
    // A frame that never ends, or replies that are never read, would grow without bound.
    conn->bytesSinceFrame = conn->reassembler().hasPending() ? conn->bytesSinceFrame + data.size() : 0;
    if (conn->bytesSinceFrame > m_config.maxRequestBytes ||
        socket->bytesToWrite() > qint64(m_config.maxPendingReplyBytes)) {
        qInfo().noquote() << "main protocol: closed a connection from" << conn->peer().toString()
                          << "that sent an oversized request or read no replies";
        socket->abort();
    }
}

void MainService::dropped(ClientConnection* conn)
{
    if (!m_connections.removeOne(conn)) {
        return;
    }
    endSession(*conn, false);
    // The wizard of a client that comes back from the same address may go on with its name.
    for (const qint64 id : std::as_const(conn->reservations)) {
        m_orphans.insert(id, Orphan{conn->peer(), QDeadlineTimer(m_config.reconnectWindow)});
    }
    conn->reservations.clear();
    conn->deleteLater();
}

void MainService::housekeeping()
{
    const qint64 pingAfter = m_config.pingAfter.count();
    const qint64 dropAfter = m_config.dropAfter.count();
    const auto connections = m_connections;
    for (ClientConnection* conn : connections) {
        const qint64 silent = conn->lastHeard.elapsed();
        if (silent > dropAfter) {
            conn->socket()->abort();
        } else if (silent > pingAfter && !conn->pinged) {
            conn->pinged = true;
            conn->send(QStringLiteral("PING:"));
        }
    }

    const QDateTime oldest = QDateTime::currentDateTimeUtc().addMSecs(-m_config.reconnectWindow.count());
    m_departures.removeIf([&](const auto& it) { return it.value().when < oldest; });
    m_verifyGrants.removeIf([](const auto& it) { return it.value().expiry.hasExpired(); });
    m_mailTimes.removeIf([](const auto& it) { return it.value().hasExpired(); });
    QList<qint64> abandoned;
    for (auto it = m_orphans.cbegin(); it != m_orphans.cend(); ++it) {
        if (it.value().expiry.hasExpired()) {
            abandoned << it.key();
        }
    }
    for (const qint64 id : abandoned) {
        m_orphans.remove(id);
        // A name whose profile was never stored is given up; a stored one stays a member.
        const auto member = m_store.memberById(id);
        if (member && !member->stored) {
            m_store.deleteMember(id);
        }
    }
    m_uploads.expire();
}

void MainService::logIn(ClientConnection& conn, const Member& member, bool announce)
{
    if (conn.memberId != 0 && conn.memberId != member.id) {
        endSession(conn, true);
    }
    if (ClientConnection* older = m_online.value(member.id); older && older != &conn) {
        older->send(QStringLiteral("LOGOUT"));
        endSession(*older, true);
        older->close();
    }
    conn.memberId = member.id;
    conn.username = member.profile.username;
    m_online.insert(member.id, &conn);
    m_departures.remove(member.id);
    m_store.markLoggedIn(member.id);
    if (announce) {
        const MemberProfile& p = member.profile;
        conn.send(QStringLiteral("LOGINGOOD"),
                  {p.username, p.firstName, p.lastName, p.cityTown, p.provState, p.country, p.phone, p.email});
    }
}

void MainService::endSession(ClientConnection& conn, bool withLogout)
{
    if (conn.memberId == 0) {
        return;
    }
    if (m_online.value(conn.memberId) == &conn) {
        m_online.remove(conn.memberId);
        if (!withLogout) {
            m_departures.insert(conn.memberId, Departure{conn.peer(), QDateTime::currentDateTimeUtc()});
        }
    }
    conn.memberId = 0;
    conn.username.clear();
}

void MainService::releaseWizard(ClientConnection& conn)
{
    // The wizard that used these names is over: stored ones are members now, the rest are given up.
    for (const qint64 id : std::as_const(conn.reservations)) {
        const auto member = m_store.memberById(id);
        if (member && !member->stored) {
            m_store.deleteMember(id);
        }
    }
    conn.reservations.clear();
    conn.currentReservation = 0;
}

bool MainService::ownsReservation(ClientConnection& conn, qint64 memberId)
{
    if (conn.reservations.contains(memberId)) {
        return true;
    }
    const auto it = m_orphans.constFind(memberId);
    if (it != m_orphans.cend() && !it->expiry.hasExpired() && sameAddress(it->peer, conn.peer())) {
        m_orphans.remove(memberId);
        conn.reservations.insert(memberId);
        return true;
    }
    return false;
}

bool MainService::isSessionMember(const ClientConnection& conn, const QString& username) const
{
    return conn.memberId != 0 && username.compare(conn.username, Qt::CaseInsensitive) == 0;
}

std::optional<Listing> MainService::ownedListing(const ClientConnection& conn, const QString& idText) const
{
    if (conn.memberId == 0) {
        return std::nullopt;
    }
    const auto id = parseId(idText);
    if (!id) {
        return std::nullopt;
    }
    auto listing = m_store.listing(*id);
    if (!listing || listing->memberId != conn.memberId) {
        return std::nullopt;
    }
    return listing;
}

bool MainService::allowMail(qint64 memberId, Mail kind)
{
    // One mail of a kind a minute per member keeps a scripted client from filling the outbox.
    const std::pair<qint64, int> key{memberId, int(kind)};
    const auto it = m_mailTimes.constFind(key);
    if (it != m_mailTimes.cend() && !it->hasExpired()) {
        return false;
    }
    m_mailTimes.insert(key, QDeadlineTimer(std::chrono::minutes(1)));
    return true;
}

bool MainService::issueVerifyCode(const Member& member)
{
    const QString code = SecretBox::randomCode(8);
    if (!m_store.setVerifyCode(member.id, code)) {
        return false;
    }
    if (!m_outbox.verificationCode(member.profile.username, member.profile.email, code)) {
        qWarning().noquote() << "outbox: cannot write to" << m_outbox.path();
        return false;
    }
    qInfo().noquote() << "outbox: a verification code for" << logSafe(member.profile.username)
                      << "is waiting to be mailed";
    return true;
}

QString MainService::passwordOf(const Member& member) const
{
    if (member.sealedPassword.isEmpty()) {
        return QString();
    }
    const auto password = m_box.unseal(member.sealedPassword);
    if (!password) {
        qWarning().noquote() << "a stored password cannot be decrypted: is the key file the one the database was "
                                "made with?";
        return QString();
    }
    return *password;
}

const QList<std::pair<QString, MainService::Handler>>& MainService::handlers()
{
    static const QList<std::pair<QString, Handler>> table = [] {
        QList<std::pair<QString, Handler>> t;
        const auto add = [&t](const QString& code, Handler h) { t.append({code, std::move(h)}); };
        const auto simple = [&add](const char* code, void (MainService::*fn)(ClientConnection&, const WireMessage&)) {
            add(QString::fromLatin1(code),
                [fn](MainService& s, ClientConnection& c, const WireMessage& m) { (s.*fn)(c, m); });
        };

        add(QStringLiteral("PING"), [](MainService&, ClientConnection&, const WireMessage&) {});
        simple("RECONNECT", &MainService::onReconnect);
        simple("LOGIN", &MainService::onLogin);
        simple("LOGOUT", &MainService::onLogout);
        simple("REQUESTPASS", &MainService::onRequestPass);
        simple("EVERIFYCHECK", &MainService::onVerifyCheck);
        simple("REQUESTEVERIFY", &MainService::onRequestVerify);

        simple("NM_CALLTERMSOFUSE", &MainService::onTermsOfUse);
        simple("NM_CHECKUSERNAME", &MainService::onCheckUsername);
        simple("NM_EDITUSER", &MainService::onNewMemberStore);
        simple("NM_DELETEUSER", &MainService::onDeleteUser);
        simple("EP_EDITUSER", &MainService::onEditProfileStore);
        for (const QString& family : {QStringLiteral("NM_"), QStringLiteral("EP_")}) {
            add(family + QStringLiteral("LOADCOUNTRY"),
                [family](MainService& s, ClientConnection& c, const WireMessage&) { s.sendCountries(c, family); });
            add(family + QStringLiteral("LOADPROVSTATE"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) { s.sendProvinces(c, family, m); });
            add(family + QStringLiteral("LOADCITYTOWN"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) { s.sendCities(c, family, m); });
            for (int chunk = 1; chunk <= 4; ++chunk) {
                const bool wizard = family == QLatin1String("NM_");
                add(family + QStringLiteral("LOADUSERDATA-%1").arg(chunk),
                    [wizard, chunk](MainService& s, ClientConnection& c, const WireMessage& m) {
                        wizard ? s.onNewMemberLoad(c, m, chunk) : s.onEditProfileLoad(c, m, chunk);
                    });
            }
        }

        simple("MAIN_REFRESHLIST", &MainService::onRefreshList);
        simple("MAIN_GETLISTITEM", &MainService::onGetListItem);
        simple("MAIN_GETLISTDONE", &MainService::onGetListDone);
        simple("MAIN_DELETELISTING", &MainService::onMainDelete);
        for (const QString& family : {QStringLiteral("NL_"), QStringLiteral("EL_")}) {
            add(family + QStringLiteral("LOADCATEGORY"),
                [family](MainService& s, ClientConnection& c, const WireMessage&) { s.sendCategories(c, family); });
            add(family + QStringLiteral("LOADSUBCATEGORY"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) {
                    s.sendSubCategories(c, family, m);
                });
            add(family + QStringLiteral("LOADSPECIFICS"),
                [family](MainService& s, ClientConnection& c, const WireMessage& m) { s.sendSpecifics(c, family, m); });
        }
        simple("NL_ADDLISTING", &MainService::onAddListing);
        simple("NL_EDITLISTING-1", &MainService::onStoreDetails);
        simple("NL_EDITLISTING-2", &MainService::onStoreSpecifics);
        simple("NL_PUBLISHLISTING", &MainService::onPublish);
        simple("NL_DELETELISTING", &MainService::onWizardDelete);
        for (int chunk = 1; chunk <= 3; ++chunk) {
            add(QStringLiteral("EL_LOADLISTING-%1").arg(chunk),
                [chunk](MainService& s, ClientConnection& c, const WireMessage& m) { s.onLoadListing(c, m, chunk); });
        }
        simple("EL_EDITLISTING", &MainService::onEditListing);
        simple("EL_PUBLISHLISTING", &MainService::onPublish);
        simple("CP_PUBLISHLISTING", &MainService::onPublish);
        for (const QString& family : {QStringLiteral("NL_"), QStringLiteral("CP_")}) {
            for (int slot = 1; slot <= 4; ++slot) {
                add(family + QStringLiteral("UPLOADPHOTO-%1").arg(slot),
                    [family, slot](MainService& s, ClientConnection& c, const WireMessage& m) {
                        s.onUploadPhoto(c, m, family, slot);
                    });
                add(family + QStringLiteral("NOPHOTO-%1").arg(slot),
                    [slot](MainService& s, ClientConnection& c, const WireMessage& m) { s.onNoPhoto(c, m, slot); });
                // The photo is attached when its bytes have all arrived on the photo port, which may be
                // before or after this report; it needs no answer.
                add(family + QStringLiteral("UPLOADPHOTO-%1-DONE").arg(slot),
                    [](MainService&, ClientConnection&, const WireMessage&) {});
            }
        }
        return t;
    }();
    return table;
}

} // namespace hq::server
