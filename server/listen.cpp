#include "listen.h"

#include <QCoreApplication>
#include <QTcpServer>

namespace hq::server {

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

} // namespace hq::server
