// The client of bench_connect's start-up runs: hollowquay's own main(), with the service's main port
// passed in, reporting on its standard output each stage of its start as it reaches it.
//
//   bench_connect_client WEBHOST MAINPORT

#include "account/loginwindow.h"
#include "app/clientmain.h"
#include "app/clientprogram.h"
#include "uisupport/enabledwatch.h"

#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void report(const char* stage)
{
    std::printf("%s\n", stage);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    report("main");
    if (argc < 3) {
        return 2;
    }
    hq::app::ClientLaunch launch;
    launch.mainPort = quint16(QByteArray(argv[2]).toUInt());
    launch.applicationMade = [] { report("application"); };
    launch.started = [](hq::app::ClientProgram& program) {
        auto* username = program.loginWindow().findChild<QLineEdit*>(QStringLiteral("txtUsername"));
        new hq::testsupport::EnabledWatch(
            username,
            [] {
                report("enabled");
                // Ends here, so that the process's processor time is its start-up's: no teardown, and
                // no dictionary loading that the first connection starts.
                std::_Exit(0);
            },
            username);
        report("loaded");
    };
    // The port is this program's; the web host goes in by the program's own option.
    char webHostOption[] = "--web-host";
    std::vector<char*> arguments{argv[0], webHostOption, argv[1]};
    arguments.insert(arguments.end(), argv + 3, argv + argc);
    return hq::app::runClient(int(arguments.size()), arguments.data(), launch);
}
