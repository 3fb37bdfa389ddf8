#pragma once

#include <QString>

#include <memory>

namespace hq::app {
class ClientProgram;
}
namespace hq::server {
class Server;
}
namespace hq::ui {
class Prompts;
}

namespace hq::testsupport {

// The reference service on ephemeral loopback ports, keeping its data in dataDir; null with the
// reason in error when it does not start.
std::unique_ptr<server::Server> startService(const QString& dataDir, QString* error);

// A whole client against that service, started; its login window comes alive in loginAlive().
std::unique_ptr<app::ClientProgram> startClient(const server::Server& service, ui::Prompts* prompts);
// Waits (bounded) for the login window to be shown with its inputs enabled.
bool loginAlive();

} // namespace hq::testsupport
