#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace hq::server {

// Binds a listener and, when that fails, says why in words a person can act on.
bool listenOn(QTcpServer& server, const QHostAddress& address, quint16 port, const QString& what, QString* error);

QString listenFailure(const QString& what, const QHostAddress& address, quint16 port, const QString& reason,
                      bool permissionDenied, bool inUse);

// Raises the process's descriptor limit to its hard maximum; returns the limit in force.
qint64 raiseDescriptorLimit();

// A client address in one form, so that IPv4 and IPv4-mapped IPv6 count as the same client.
QHostAddress clientAddress(const QHostAddress& address);

// What a client's connection slots are counted by: its IPv4 address, or the /64 network of an IPv6
// one, since a single subscriber is commonly given a whole /64 to pick addresses from.
QHostAddress addressGroup(const QHostAddress& address);

// One port's listener with its connection slots: at most so many connections in all and per client
// address, and never so many in the process that the descriptors kept in reserve are touched. A
// connection beyond the slots is closed at once, unless the port is only full in all and its owner
// makes room by closing one of its own. When the process runs out of descriptors, a spare
// one is given up to take the waiting connection and close it, and accepting goes on a moment later,
// so that the listener neither stops for good nor spins.
class Listener final : public QObject
{
    Q_OBJECT

public:
    Listener(const QString& what, int maxTotal, int maxPerAddress, int reservedDescriptors, QObject* parent = nullptr);
    ~Listener() override;

    // Asked, when the port is full in all, to make room for a newcomer whose address group holds
    // so many slots: closes one connection at once and answers true, or answers false to turn it away.
    using MakeRoom = std::function<bool(const QHostAddress& group, int held)>;
    void setMakeRoom(MakeRoom makeRoom) { m_makeRoom = std::move(makeRoom); }

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    void close();
    quint16 port() const { return m_server.serverPort(); }
    int count() const { return m_counts->total; }
    QTcpServer& server() { return m_server; }

    // Connections open in this process through any listener.
    static int openInProcess();

    // The balancers in front of this process (process-wide, as they are a matter of the machine's
    // setup). A connection from one of them starts with a PROXY protocol header (version 1) naming
    // the client, and counts as the client's from then on; one without a valid header is closed.
    static void setTrustedProxies(const QList<QHostAddress>& proxies);
    static QList<QHostAddress> trustedProxies();

Q_SIGNALS:
    // A connection within the slots; the receiver takes it. Its slot is freed when it is destroyed.
    void accepted(QTcpSocket* socket);

private:
    void acceptPending();
    // Takes the connection into its slot, or closes it when there is none.
    void admit(QTcpSocket* socket);
    void readProxyHeader(QTcpSocket* socket);
    void acceptFailed(QAbstractSocket::SocketError error);

    // Shared with the accepted sockets, which may outlive the listener.
    struct Counts
    {
        QHash<QHostAddress, int> perAddress;
        int total = 0;
    };

    class Server;
    std::unique_ptr<QTcpServer> m_serverOwner;
    QTcpServer& m_server;
    QString m_what;
    int m_maxTotal;
    int m_maxPerAddress;
    int m_reserved;
    QTimer m_resume;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    MakeRoom m_makeRoom;
    bool m_warned = false;
};

} // namespace hq::server
