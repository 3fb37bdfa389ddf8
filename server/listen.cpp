#include "listen.h"

#include "metrics.h"

#include "logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hq::server {

namespace {

QMutex s_proxiesMutex;
QList<QHostAddress> s_proxies;

// A header takes one line of at most 107 bytes, sent at once by the balancer.
constexpr qint64 MaxProxyHeader = 107;
constexpr int ProxyHeaderWithinMs = 5000;

// A socket whose peer can be set to the client that a balancer names.
class ClientSocket final : public QTcpSocket
{
public:
    using QTcpSocket::QTcpSocket;
    void setClient(const QHostAddress& address, quint16 port)
    {
        setPeerAddress(address);
        setPeerPort(port);
    }
};

// Reads "PROXY TCP4|TCP6 source destination sport dport\r\n"; "PROXY UNKNOWN..." (the balancer's own
// health checks) keeps the balancer as the peer. False when the line is not a valid header.
bool parseProxyHeader(const QByteArray& line, QHostAddress* address, quint16* port)
{
    if (!line.endsWith("\r\n")) {
        return false;
    }
    const QList<QByteArray> parts = line.chopped(2).split(' ');
    if (parts.value(0) != "PROXY") {
        return false;
    }
    if (parts.value(1) == "UNKNOWN") {
        return true;
    }
    if (parts.size() != 6 || (parts.at(1) != "TCP4" && parts.at(1) != "TCP6")) {
        return false;
    }
    QHostAddress source;
    bool portOk = false;
    const uint sourcePort = parts.at(4).toUInt(&portOk);
    if (!source.setAddress(QString::fromLatin1(parts.at(2))) || !portOk || sourcePort > 65535 ||
        (source.protocol() == QAbstractSocket::IPv4Protocol) != (parts.at(1) == "TCP4")) {
        return false;
    }
    *address = source;
    *port = quint16(sourcePort);
    return true;
}

std::atomic<int> s_open{0};
int s_spare = -1;

void holdSpare()
{
    if (s_spare < 0) {
        s_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

// Counted when a connection comes in: the database, its readers and the other ports hold some too.
int descriptorsInUse()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        return errno == EMFILE || errno == ENFILE ? std::numeric_limits<int>::max() : s_open.load();
    }
    int count = -3; // ".", ".." and the directory's own descriptor
    while (::readdir(dir)) {
        ++count;
    }
    ::closedir(dir);
    return count;
}

qint64 descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1 << 20;
    }
    return qint64(limit.rlim_cur);
}

// Reading /proc/self/fd takes a step per open descriptor, too much for every newcomer among
// thousands of connections. So it is read when the connections counted here come within a margin
// of the limit, or when the last count of the others (the database, files, other ports) is a
// second old; a second cannot open more of them than the margin.
constexpr int OthersMargin = 256;
std::atomic<int> s_others{-1};
std::atomic<qint64> s_othersCountedAt{0};

bool descriptorsRunningOut(int reserved)
{
    const qint64 limit = descriptorLimit();
    const qint64 now = QDeadlineTimer::current().deadline();
    const int others = s_others.load();
    if (others >= 0 && now - s_othersCountedAt.load() < 1000 &&
        qint64(s_open.load()) + others + reserved + OthersMargin < limit) {
        return false;
    }
    const int used = descriptorsInUse();
    s_others = std::max(0, used - s_open.load());
    s_othersCountedAt = now;
    return used >= limit - reserved;
}

} // namespace

QString listenFailure(const QString& what, const QHostAddress& address, quint16 port, const QString& reason,
                      bool permissionDenied, bool inUse)
{
    QString message =
        QStringLiteral("The %1 cannot listen on %2 port %3: %4.").arg(what, address.toString()).arg(port).arg(reason);
    if (permissionDenied && port < 1024) {
        message +=
            QStringLiteral("\nPorts below 1024 (the client's fixed ports 420 and 840) are privileged. Run the service "
                           "as root, or allow this program to use them once with:\n  sudo setcap "
                           "cap_net_bind_service=+ep %1")
                .arg(QCoreApplication::applicationFilePath());
    } else if (inUse) {
        message += QStringLiteral("\nAnother program (perhaps another hollowquay-server) is using that port.");
    }
    return message;
}

bool listenOn(QTcpServer& server, const QHostAddress& address, quint16 port, const QString& what, QString* error)
{
    if (server.listen(address, port)) {
        return true;
    }
    const auto code = server.serverError();
    *error = listenFailure(what, address, port, server.errorString(), code == QAbstractSocket::SocketAccessError,
                           code == QAbstractSocket::AddressInUseError);
    return false;
}

qint64 raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return descriptorLimit();
}

QHostAddress clientAddress(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

QHostAddress addressGroup(const QHostAddress& address)
{
    const QHostAddress client = clientAddress(address);
    if (client.protocol() != QAbstractSocket::IPv6Protocol) {
        return client;
    }
    Q_IPV6ADDR bytes = client.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes);
}

class Listener::Server final : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new ClientSocket(this);
        if (socket->setSocketDescriptor(descriptor)) {
            addPendingConnection(socket);
        } else {
            delete socket;
        }
    }
};

void Listener::setTrustedProxies(const QList<QHostAddress>& proxies)
{
    QMutexLocker lock(&s_proxiesMutex);
    s_proxies.clear();
    for (const QHostAddress& a : proxies) {
        s_proxies << clientAddress(a);
    }
}

QList<QHostAddress> Listener::trustedProxies()
{
    QMutexLocker lock(&s_proxiesMutex);
    return s_proxies;
}

Listener::Listener(const QString& what, int maxTotal, int maxPerAddress, int reservedDescriptors, QObject* parent)
    : QObject(parent)
    , m_serverOwner(std::make_unique<Server>())
    , m_server(*m_serverOwner)
    , m_what(what)
    , m_maxTotal(maxTotal)
    , m_maxPerAddress(maxPerAddress)
    , m_reserved(reservedDescriptors)
{
    holdSpare();
    connect(&m_server, &QTcpServer::newConnection, this, &Listener::acceptPending);
    connect(&m_server, &QTcpServer::acceptError, this, &Listener::acceptFailed);
    m_resume.setSingleShot(true);
    m_resume.setInterval(100);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_server.isListening()) {
            m_server.resumeAccepting();
        }
    });
}

Listener::~Listener()
{
    close();
}

int Listener::openInProcess()
{
    return s_open.load();
}

bool Listener::listen(const QHostAddress& address, quint16 port, QString* error)
{
    // Many clients may connect at once (after a restart of the service, all of them reconnect).
    m_server.setListenBacklogSize(256);
    return listenOn(m_server, address, port, m_what, error);
}

void Listener::close()
{
    m_resume.stop();
    m_server.close();
}

void Listener::acceptPending()
{
    m_warned = false;
    const QList<QHostAddress> proxies = trustedProxies();
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (!proxies.isEmpty() && proxies.contains(clientAddress(socket->peerAddress()))) {
            readProxyHeader(socket);
        } else {
            admit(socket);
        }
    }
}

void Listener::readProxyHeader(QTcpSocket* socket)
{
    // Lives while the header is awaited; the waiting ends with it.
    auto* wait = new QObject(socket);
    auto* timer = new QTimer(wait);
    timer->setSingleShot(true);
    const auto stopWaiting = [socket, wait] {
        QObject::disconnect(socket, nullptr, wait, nullptr);
        wait->deleteLater();
    };
    const auto drop = [socket, stopWaiting] {
        stopWaiting();
        socket->abort();
        socket->deleteLater();
    };
    connect(timer, &QTimer::timeout, wait, drop);
    connect(socket, &QTcpSocket::disconnected, wait, drop);
    connect(socket, &QTcpSocket::readyRead, wait, [this, socket, stopWaiting, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MaxProxyHeader) {
                drop();
            }
            return;
        }
        QHostAddress address = socket->peerAddress();
        quint16 port = socket->peerPort();
        if (!parseProxyHeader(socket->readLine(MaxProxyHeader + 1), &address, &port)) {
            drop();
            return;
        }
        stopWaiting();
        static_cast<ClientSocket*>(socket)->setClient(address, port);
        QPointer<QTcpSocket> taken(socket);
        admit(socket);
        // What came with the header is read by the new owner, which has not seen it arrive.
        if (taken && taken->bytesAvailable() > 0) {
            QMetaObject::invokeMethod(taken, &QTcpSocket::readyRead, Qt::QueuedConnection);
        }
    });
    timer->start(ProxyHeaderWithinMs);
}

void Listener::admit(QTcpSocket* socket)
{
    const QHostAddress address = addressGroup(socket->peerAddress());
    const int mine = m_counts->perAddress.value(address);
    // A connection closed to make room keeps its count until it is gone, a moment later; its
    // descriptor is free at once.
    const bool full = m_counts->total >= m_maxTotal || descriptorsRunningOut(m_reserved);
    if (mine >= m_maxPerAddress || (full && !(m_makeRoom && m_makeRoom(address, mine)))) {
        countRefusal(Limit::ConnectionSlots);
        socket->abort();
        delete socket;
        return;
    }
    m_counts->perAddress[address] = mine + 1;
    ++m_counts->total;
    ++s_open;
    connect(socket, &QObject::destroyed, [counts = m_counts, address] {
        --s_open;
        --counts->total;
        const int left = counts->perAddress.value(address) - 1;
        if (left <= 0) {
            counts->perAddress.remove(address);
        } else {
            counts->perAddress.insert(address, left);
        }
    });
    Q_EMIT accepted(socket);
}

void Listener::acceptFailed(QAbstractSocket::SocketError error)
{
    // The listener has paused itself. Out of descriptors, the waiting connections are taken with the
    // spare one and closed, so that their clients hear at once instead of waiting in the backlog.
    if (error == QAbstractSocket::SocketResourceError && s_spare >= 0) {
        ::close(s_spare);
        s_spare = -1;
        for (int i = 0; i < 64; ++i) {
            const int fd = ::accept4(int(m_server.socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                break;
            }
            ::close(fd);
        }
        holdSpare();
    }
    if (!m_warned) {
        m_warned = true;
        qCWarning(lcListener).noquote() << "the" << m_what
                                        << "cannot accept connections for now:" << m_server.errorString();
    }
    m_resume.start();
}

} // namespace hq::server
