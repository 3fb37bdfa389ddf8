/*
 * Starts the reference service with all three ports left to the system, points a client at the
 * ports it actually bound, and waits for the client's login window to accept input.
 */
#include "livesession.h"

#include "app/clientprogram.h"
#include "server.h"
#include "windowlookup.h"

#include <QLineEdit>
#include <QTest>

namespace hq::testsupport {

std::unique_ptr<server::Server> startService(const QString& dataDir, QString* error)
{
    server::ServerConfig config;
    config.dataDir = dataDir;
    // Port 0 for each service lets the system pick a free one; startClient reads the real ports
    // back from the running service.
    config.webPort = 0;
    config.mainPort = 0;
    config.photoPort = 0;
    auto service = std::make_unique<server::Server>(config);
    if (!service->start(error)) {
        return nullptr;
    }
    return service;
}

std::unique_ptr<app::ClientProgram> startClient(const server::Server& service, ui::Prompts* prompts)
{
    connection::Endpoints endpoints;
    endpoints.webHost = QStringLiteral("127.0.0.1:%1").arg(service.webPort());
    endpoints.mainPort = service.mainPort();
    endpoints.photoPort = service.photoPort();
    auto client = std::make_unique<app::ClientProgram>(endpoints, prompts);
    client->start();
    return client;
}

bool loginAlive()
{
    return QTest::qWaitFor(
        [] {
            QWidget* login = topLevel(QStringLiteral("frmClient"));
            auto* username = control<QLineEdit>(login, "txtUsername");
            // A non-null username already means login is non-null, because control() returns null
            // for a null window, so login->isEnabled() is only reached with a window.
            return username && username->isEnabled() && login->isEnabled();
        },
        10000);
}

} // namespace hq::testsupport
