/*
 * Starts the service, or runs an operator command instead. When the first argument names admin,
 * backup or restore, that command receives the remaining arguments with stdout and stderr, and its
 * return becomes the exit code. Otherwise options are parsed into a ServerConfig and checked, with
 * any bad value exiting with 2; the server is started (exiting with 1 on failure), SIGINT and
 * SIGTERM are turned into a quit of the event loop through a socket pair, and the server is
 * stopped once the loop ends.
 */
#include "admin.h"
#include "backup.h"
#include "journal.h"
#include "listen.h"
#include "metrics.h"
#include "seed.h"
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 1 is written by the signal handler and index 0 is watched by the event loop; both stay -1
// when socketpair fails.
int s_signalPipe[2] = {-1, -1};

// Does nothing but write one byte: write is allowed inside a signal handler, while quitting the
// application from here is not.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(s_signalPipe[1], &byte, 1);
}

// Ctrl+C and a plain kill stop the service cleanly, so that the database and the lock are released.
void stopOnSignals(QCoreApplication& app)
{
    // On failure no handler is installed, so the two signals keep their default action of ending
    // the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // Disabled first, so that a second signal arriving while the loop winds down does not run
        // this again.
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(s_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Goes through the service's log handler, at info level unless a type is given.
void say(const QString& text, QtMsgType type = QtInfoMsg)
{
    hq::server::writeLog(type, text);
}

void fail(const QString& text)
{
    say(text, QtCriticalMsg);
}

// The commands an operator runs beside the service; nullptr when the first argument names none.
using Command = int (*)(const QStringList&, QTextStream&, QTextStream&);
// Exact matches only; with no arguments after the program name, value(1) yields a default that
// matches none, and the service starts.
Command commandNamed(const QString& name)
{
    if (name == QLatin1String("admin")) {
        return hq::server::runAdmin;
    }
    if (name == QLatin1String("backup")) {
        return hq::server::runBackup;
    }
    if (name == QLatin1String("restore")) {
        return hq::server::runRestore;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A console line is the message alone; QT_MESSAGE_PATTERN still shows the categories.
    qSetMessagePattern(QStringLiteral("%{message}"));
    QCoreApplication::setApplicationName(QStringLiteral("hollowquay-server"));
    // So that --version prints the protocol version.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(hq::protocol::ProtocolVersion));
    hq::server::installLogHandler();

    const QStringList arguments = QCoreApplication::arguments();
    if (const Command command = commandNamed(arguments.value(1))) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        // mid(2) drops the program and command names: "backup FILE" hands runBackup just FILE.
        return command(arguments.mid(2), out, err);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The local Hollowquay reference service: the web host, the main protocol on port 420 and the "
                       "photo receiver on port 840.\n\nOperators' commands (see hollowquay-server(8)):\n"
                       "  hollowquay-server admin COMMAND      moderation: members, suspend, remove-listing...\n"
                       "  hollowquay-server backup FILE        a copy of a running SQLite service\n"
                       "  hollowquay-server restore FILE       puts a backup in place for a stopped service"));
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
        QStringLiteral("Port of the web host (default %1).").arg(hq::protocol::DefaultWebPort), QStringLiteral("N"),
        QString::number(hq::protocol::DefaultWebPort));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data folder (default %1).").arg(hq::server::Server::defaultDataDir()),
                                  QStringLiteral("DIR"));
    const QCommandLineOption mainPort(QStringLiteral("main-port"),
                                      QStringLiteral("Port of the listings protocol (default 420)."),
                                      QStringLiteral("N"), QStringLiteral("420"));
    const QCommandLineOption photoPort(QStringLiteral("photo-port"),
                                       QStringLiteral("Port of the photo receiver (default 840)."), QStringLiteral("N"),
                                       QStringLiteral("840"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("The database: a SQLite file (default hollowquay.sqlite in the data folder) or "
                       "postgresql://user@host/database, shared by several instances (socket folder: "
                       "postgresql://user@/database?host=/run/postgresql). Also read from HOLLOWQUAY_DATABASE, "
                       "which keeps a password out of the process list."),
        QStringLiteral("FILE|URL"));
    const QCommandLineOption instance(QStringLiteral("instance"),
                                      QStringLiteral("Name of this instance among those sharing one database."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"),
                                     QStringLiteral("Key that seals stored passwords (default secret.key in the data "
                                                    "folder); instances sharing a database share it."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption proxyFrom(
        QStringLiteral("proxy-from"),
        QStringLiteral("Address of a balancer in front of the service (repeatable). Its connections start with a "
                       "PROXY protocol header naming the client (HAProxy: send-proxy)."),
        QStringLiteral("ADDR"));
    const QCommandLineOption metricsAt(
        QStringLiteral("metrics"),
        QStringLiteral("Serve GET /metrics for Prometheus on this address and port (off by default; keep it on "
                       "loopback or a private network)."),
        QStringLiteral("ADDR:PORT"));
    parser.addOptions(
        {listen, advertise, webPort, mainPort, photoPort, data, database, instance, keyFile, proxyFrom, metricsAt});
    // Handles --help and --version itself, and ends the program on an unknown option.
    parser.process(app);

    hq::server::ServerConfig config;
    // Only a literal address is accepted here; a host name fails with exit code 2.
    if (!config.listenAddress.setAddress(parser.value(listen))) {
        fail(QStringLiteral("hollowquay-server: --listen needs an IP address, not \"%1\"").arg(parser.value(listen)));
        return 2;
    }
    // Rejects text that is not a number, 0, and anything above 65535: "70000" parses but fails the
    // range check.
    const auto portOf = [&](const QCommandLineOption& option, quint16* out) {
        bool ok = false;
        const uint port = parser.value(option).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            fail(QStringLiteral("hollowquay-server: --%1 needs a port number from 1 to 65535")
                     .arg(option.names().constFirst()));
            return false;
        }
        *out = quint16(port);
        return true;
    };
    // Stops at the first bad port, which alone is reported.
    if (!portOf(webPort, &config.webPort) || !portOf(mainPort, &config.mainPort) ||
        !portOf(photoPort, &config.photoPort)) {
        return 2;
    }
    // --database takes precedence over HOLLOWQUAY_DATABASE, which is read only when the option is
    // absent.
    config.database = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("HOLLOWQUAY_DATABASE");
    config.instanceName = parser.value(instance);
    config.keyFile = parser.value(keyFile);
    QList<QHostAddress> proxies;
    // Every --proxy-from is checked before the server starts; one bad address exits with 2.
    for (const QString& value : parser.values(proxyFrom)) {
        QHostAddress address;
        if (!address.setAddress(value)) {
            fail(QStringLiteral("hollowquay-server: --proxy-from needs an IP address, not \"%1\"").arg(value));
            return 2;
        }
        proxies << address;
    }
    // Set on the Listener class itself, before any listener is created by start.
    hq::server::Listener::setTrustedProxies(proxies);
    if (parser.isSet(metricsAt)) {
        config.metrics = true;
        // A port of 0 is refused here even where parseMetricsAddress accepts it.
        if (!hq::server::parseMetricsAddress(parser.value(metricsAt), &config.metricsAddress, &config.metricsPort) ||
            config.metricsPort == 0) {
            fail(QStringLiteral("hollowquay-server: --metrics needs an IP address and a port, as 127.0.0.1:9420 or "
                                "[::1]:9420, not \"%1\"")
                     .arg(parser.value(metricsAt)));
            return 2;
        }
    }
    config.advertisedHost = parser.value(advertise);
    config.dataDir = parser.value(data);

    // Every connection takes a descriptor; the default soft limit would cap the service early.
    hq::server::raiseDescriptorLimit();
    // The descriptor limit is raised before this, so the sockets opened by start count against the
    // higher limit.
    hq::server::Server server(config);
    QString error;
    if (!server.start(&error)) {
        fail(QStringLiteral("hollowquay-server: %1").arg(error));
        return 1;
    }
    // Installed only after a successful start: a signal before this point still takes its default
    // action.
    stopOnSignals(app);
    const auto& c = server.config();
    say(QStringLiteral("hollowquay-server: web host http://%1:%2/ (clients are sent to %3), main protocol port %4, "
                       "photos port %5")
            .arg(c.listenAddress.toString())
            .arg(server.webPort())
            .arg(c.advertised())
            .arg(server.mainPort())
            .arg(server.photoPort()));
    say(QStringLiteral("hollowquay-server: data folder %1, database %2; verification codes and password resets go "
                       "to %3")
            .arg(c.dataDir, hq::server::Store::displayLocation(c.database), server.outboxPath()));
    if (server.metricsPort() != 0) {
        // An IPv6 address is bracketed so the URL stays valid, as ::1 becomes [::1]:PORT.
        say(QStringLiteral("hollowquay-server: metrics at http://%1:%2/metrics")
                .arg(c.metricsAddress.protocol() == QAbstractSocket::IPv6Protocol
                         ? QLatin1Char('[') + c.metricsAddress.toString() + QLatin1Char(']')
                         : c.metricsAddress.toString())
                .arg(server.metricsPort()));
    }
    // exec returns once the signal notifier calls quit, or the loop otherwise ends.
    const int code = app.exec();
    // Stopped before main returns, and its code becomes the exit status.
    server.stop();
    return code;
}
