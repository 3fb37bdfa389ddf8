// The client of bench_connect's start-up runs: what hollowquay's main() does, against the web host
// and main port given, reporting on its standard output each stage of its start as it reaches it.
//
//   bench_connect_client WEBHOST MAINPORT

#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "listings/mainwindow.h"
#include "uisupport/enabledwatch.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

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
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3) {
        return 2;
    }
    report("application");
    hq::connection::Endpoints endpoints;
    endpoints.webHost = QString::fromLocal8Bit(argv[1]);
    endpoints.mainPort = quint16(QByteArray(argv[2]).toUInt());
    hq::app::ClientProgram program(endpoints);
    auto* username = program.loginWindow().findChild<QLineEdit*>(QStringLiteral("txtUsername"));
    new hq::testsupport::EnabledWatch(
        username,
        [] {
            report("enabled");
            QCoreApplication::exit(0);
        },
        username);
    program.start();
    report("loaded");
    return QApplication::exec();
}
