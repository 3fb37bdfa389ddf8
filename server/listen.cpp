#include "listen.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTcpSocket>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hq::server {

namespace {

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

Listener::Listener(const QString& what, int maxTotal, int maxPerAddress, int reservedDescriptors, QObject* parent)
    : QObject(parent)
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
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const QHostAddress address = clientAddress(socket->peerAddress());
        const int mine = m_counts->perAddress.value(address);
        if (m_counts->total >= m_maxTotal || mine >= m_maxPerAddress ||
            descriptorsInUse() >= descriptorLimit() - m_reserved) {
            socket->abort();
            delete socket;
            continue;
        }
        m_counts->perAddress[address] = mine + 1;
        ++m_counts->total;
        ++s_open;
        connect(socket, &QObject::destroyed, [counts = m_counts, address] {
            --s_open;
            --counts->total;
            const auto it = counts->perAddress.find(address);
            if (it != counts->perAddress.end() && --it.value() <= 0) {
                counts->perAddress.erase(it);
            }
        });
        Q_EMIT accepted(socket);
    }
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
        qWarning().noquote() << "the" << m_what << "cannot accept connections for now:" << m_server.errorString();
    }
    m_resume.start();
}

} // namespace hq::server
