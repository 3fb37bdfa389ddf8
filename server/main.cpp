#include "listen.h"
#include "seed.h"
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(s_signalPipe[1], &byte, 1);
}

// Ctrl+C and a plain kill stop the service cleanly, so that the database and the lock are released.
void stopOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(s_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hollowquay-server"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(hq::connection::ProtocolVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The local Hollowquay reference service: the web host, the main protocol on port 420 and the "
                       "photo receiver on port 840."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("ADDR"),
                                    QStringLiteral("127.0.0.1"));
    const QCommandLineOption advertise(QStringLiteral("advertise"),
                                       QStringLiteral("Host that /IntPro.txt names to clients (default: the listen "
                                                      "address)."),
                                       QStringLiteral("HOST"));
    const QCommandLineOption webPort(
        QStringLiteral("web-port"),
        QStringLiteral("Port of the web host (default %1).").arg(hq::connection::DefaultWebPort), QStringLiteral("N"),
        QString::number(hq::connection::DefaultWebPort));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data folder (default %1).").arg(hq::server::Server::defaultDataDir()),
                                  QStringLiteral("DIR"));
    parser.addOptions({listen, advertise, webPort, data});
    parser.process(app);

    hq::server::ServerConfig config;
    if (!config.listenAddress.setAddress(parser.value(listen))) {
        say(QStringLiteral("hollowquay-server: --listen needs an IP address, not \"%1\"").arg(parser.value(listen)));
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(webPort).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        say(QStringLiteral("hollowquay-server: --web-port needs a port number from 1 to 65535"));
        return 2;
    }
    config.webPort = quint16(port);
    config.advertisedHost = parser.value(advertise);
    config.dataDir = parser.value(data);

    // Every connection takes a descriptor; the default soft limit would cap the service early.
    hq::server::raiseDescriptorLimit();
    hq::server::Server server(config);
    QString error;
    if (!server.start(&error)) {
        say(QStringLiteral("hollowquay-server: %1").arg(error));
        return 1;
    }
    stopOnSignals(app);
    const auto& c = server.config();
    say(QStringLiteral("hollowquay-server: web host http://%1:%2/ (clients are sent to %3), main protocol port %4, "
                       "photos port %5")
            .arg(c.listenAddress.toString())
            .arg(server.webPort())
            .arg(c.advertised())
            .arg(server.mainPort())
            .arg(server.photoPort()));
    say(QStringLiteral("hollowquay-server: data folder %1; verification codes and password resets go to %2")
            .arg(c.dataDir, server.outboxPath()));
    const int code = app.exec();
    server.stop();
    return code;
}
