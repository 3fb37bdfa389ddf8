// How soon the client is usable: from the start of the process to the login window enabled, against
// the reference service on this machine; and a reconnection after the server dropped the
// connection, from the tick that notices it to the login window enabled again, next to the time
// the server-address document alone takes to fetch.
//
//   bench_connect [--runs N]
//
// The client of the start-up runs is bench_connect_client: the program hollowquay is, with the
// service's ephemeral ports passed in, reporting the stages of its start.

#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "connection/connectionkeeper.h"
#include "listings/mainwindow.h"
#include "server.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "uisupport/enabledwatch.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

using namespace hq;

namespace {

constexpr int Timeout = 10000;

QLineEdit* usernameBox(app::ClientProgram& program)
{
    return program.loginWindow().findChild<QLineEdit*>(QStringLiteral("txtUsername"));
}

struct Figures
{
    std::vector<double> values;

    void add(double ms) { values.push_back(ms); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
    void print(const char* what) const
    {
        if (values.empty()) {
            std::printf("%-58s no figures\n", what);
            return;
        }
        std::printf("%-58s median %7.1f ms   min %7.1f   max %7.1f   (%zu runs)\n", what, median(),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                    values.size());
    }
};

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until done() or the time is up; false on time-out.
bool runUntil(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, Timeout);
}

// The stages the client reports, in order (bench_connect_client.cpp).
constexpr const char* Stages[] = {"main", "application", "loaded", "enabled"};
constexpr int StageCount = int(std::size(Stages));

std::vector<Figures> startUp(int runs)
{
    std::vector<Figures> figures(StageCount);
    QTemporaryDir data;
    server::ServerConfig config;
    config.dataDir = data.path();
    config.webPort = 0;
    config.mainPort = 0;
    config.photoPort = 0;
    server::Server service(config);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "the reference service did not start: %s\n", qPrintable(error));
        return figures;
    }
    const QStringList arguments{QStringLiteral("127.0.0.1:%1").arg(service.webPort()),
                                QString::number(service.mainPort())};
    // One run first, so that every measured run finds the program and its libraries in the cache.
    for (int run = -1; run < runs; ++run) {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(environment);
        std::vector<double> reached(StageCount, -1);
        QElapsedTimer timer;
        QObject::connect(&client, &QProcess::readyReadStandardOutput, &client, [&] {
            const double now = milliseconds(timer);
            while (client.canReadLine()) {
                const QByteArray line = client.readLine().trimmed();
                for (int stage = 0; stage < StageCount; ++stage) {
                    if (line == Stages[stage] && reached[stage] < 0) {
                        reached[stage] = now;
                    }
                }
            }
        });
        timer.start();
        client.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_connect_client"), arguments);
        const bool ok = runUntil([&] { return reached.back() >= 0; });
        client.waitForFinished(Timeout);
        if (!ok) {
            std::fprintf(stderr, "the client did not come alive in time\n");
            return figures;
        }
        for (int stage = 0; run >= 0 && stage < StageCount; ++stage) {
            figures[stage].add(reached[stage]);
        }
    }
    return figures;
}

struct ReconnectFigures
{
    Figures cycle;
    Figures accepted;
    Figures fetch;
    Figures serverBack;
};

ReconnectFigures reconnection(int runs)
{
    ReconnectFigures figures;
    testsupport::ScriptedPeer peer;
    testsupport::DocumentServer web;
    app::ClientProgram program(testsupport::scriptedEndpoints(web.hostAndPort(), peer.port()));
    double enabledAt = -1;
    QElapsedTimer clock;
    clock.start();
    QLineEdit* username = usernameBox(program);
    new testsupport::EnabledWatch(
        username, [&] { enabledAt = milliseconds(clock); }, username);
    program.start();
    if (!runUntil([&] { return enabledAt >= 0; })) {
        std::fprintf(stderr, "the client did not connect\n");
        return figures;
    }
    // The ticks are this program's from here on: each run starts one, at a known time.
    program.keeper().stop();
    QTcpSocket* socket = program.session().mainSocket();
    QNetworkAccessManager http;

    for (int run = -1; run < runs; ++run) {
        // The document on its own, the way the cycle fetches it.
        QNetworkRequest request(QUrl(QStringLiteral("http://%1/IntPro.txt").arg(web.hostAndPort())));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        QElapsedTimer fetchTimer;
        fetchTimer.start();
        QNetworkReply* reply = http.get(request);
        if (!runUntil([&] { return reply->isFinished(); })) {
            return figures;
        }
        const double fetched = milliseconds(fetchTimer);
        reply->deleteLater();

        // The server drops the connection and is there again at once: the next tick reconnects.
        peer.dropClient();
        if (!runUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; })) {
            return figures;
        }
        enabledAt = -1;
        double acceptedAt = -1;
        const QMetaObject::Connection accepted = QObject::connect(&peer, &testsupport::ScriptedPeer::clientConnected,
                                                                  &peer, [&] { acceptedAt = milliseconds(clock); });
        const double tickAt = milliseconds(clock);
        program.keeper().tick();
        if (!runUntil([&] { return enabledAt >= 0 && !program.keeper().isCycling(); })) {
            std::fprintf(stderr, "no reconnection\n");
            return figures;
        }
        QObject::disconnect(accepted);
        if (run >= 0) {
            figures.fetch.add(fetched);
            figures.cycle.add(enabledAt - tickAt);
            figures.accepted.add(acceptedAt - tickAt);
        }
    }

    // The server away for a while: the cycle keeps trying, once per attempt, until it is back.
    for (int run = 0; run < std::max(1, runs / 4); ++run) {
        peer.stopListening();
        if (!runUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; })) {
            return figures;
        }
        enabledAt = -1;
        program.keeper().tick();
        // Back at a moment unrelated to the attempts' rhythm.
        QTest::qWait(700 + 97 * run);
        const double backAt = milliseconds(clock);
        peer.restartListening();
        if (!runUntil([&] { return enabledAt >= 0 && !program.keeper().isCycling(); })) {
            std::fprintf(stderr, "no reconnection after the outage\n");
            return figures;
        }
        figures.serverBack.add(enabledAt - backAt);
    }
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    // The figures only; the offscreen platform's notes ("does not support raise()") would bury them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("N"),
                                        QStringLiteral("10"));
    parser.addOption(runsOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    std::printf("Client start-up and reconnection (targets: start-up under 300 ms; a reconnection the document\n"
                "fetch plus under 50 ms)\n");
    const std::vector<Figures> stages = startUp(runs);
    stages[0].print("process start to main()");
    stages[1].print("  to the application object made");
    stages[2].print("  to the login window loaded (the first cycle under way)");
    stages[3].print("process start to login window enabled");
    const ReconnectFigures reconnect = reconnection(runs);
    reconnect.cycle.print("reconnection: tick to login window enabled");
    reconnect.accepted.print("  tick to the connection accepted by the server");
    reconnect.fetch.print("  the document fetch alone (measured apart)");
    Figures rest;
    for (std::size_t i = 0; i < std::min(reconnect.cycle.values.size(), reconnect.fetch.values.size()); ++i) {
        rest.add(reconnect.cycle.values[i] - reconnect.fetch.values[i]);
    }
    rest.print("  the rest of the cycle (cycle minus fetch)");
    reconnect.serverBack.print("server back after an outage to window enabled (<= 1 attempt)");
    return 0;
}
