#pragma once

#include <QHostAddress>
#include <QString>

class QTcpServer;

namespace hq::server {

// Binds a listener and, when that fails, says why in words a person can act on.
bool listenOn(QTcpServer& server, const QHostAddress& address, quint16 port, const QString& what, QString* error);

QString listenFailure(const QString& what, const QHostAddress& address, quint16 port, const QString& reason,
                      bool permissionDenied, bool inUse);

} // namespace hq::server
