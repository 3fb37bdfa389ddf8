#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace hq::app {

class ClientProgram;

// What a benchmark or a test changes in a run of the program; the program itself changes nothing.
struct ClientLaunch
{
    // The service's main port, for a service on an ephemeral one.
    std::optional<quint16> mainPort;
    // Called once the application object is made, and once the program has started.
    std::function<void()> applicationMade;
    std::function<void(ClientProgram&)> started;
};

// The whole of hollowquay's main(): the command line, the settings, the program, the event loop.
int runClient(int argc, char* argv[], const ClientLaunch& launch = {});

} // namespace hq::app
