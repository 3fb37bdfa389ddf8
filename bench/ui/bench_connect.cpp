// How soon the client is usable: from the start of the process to the login window enabled, against
// the reference service on this machine; and a reconnection after the server dropped the
// connection, from the tick that notices it to the login window enabled again, next to the time
// the server-address document alone takes to fetch.
//
//   bench_connect [--runs N] [--compare OTHER_BUILD/bench_connect_client]
//
// The client of the start-up runs is bench_connect_client: hollowquay's own main(), with the
// service's ephemeral ports passed in, reporting the stages of its start. Its floor is
// bench_connect_floor, a bare Qt Widgets process showing one line edit, started in turn with it.

#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "connection/connectionkeeper.h"
#include "connection/httpget.h"
#include "listings/mainwindow.h"
#include "server.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "uisupport/enabledwatch.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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

// Runs the event loop until done() or the time is up; false on time-out. done() is asked after every
// event, with no sleep between (QTest::qWaitFor sleeps up to 10 ms each time, which the figures
// would include).
bool runUntil(const std::function<bool()>& done)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(Timeout);
    while (!done()) {
        if (!deadline.isActive()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A program started for its start-up, and the stages it reports on its standard output, in order.
struct Starter
{
    QString path;
    std::vector<QByteArray> stages;
    std::vector<Figures> figures;
};

// The machine is shared: the load says how far to trust a figure.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArrayLiteral("unknown");
}

// One start of the program; false if it did not reach its last stage in time.
bool startOnce(Starter& starter, const QStringList& arguments, const QProcessEnvironment& environment, bool keep)
{
    QProcess process;
    // Its notes (the offscreen platform "does not support raise()") would bury the figures.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessEnvironment(environment);
    std::vector<double> reached(starter.stages.size(), -1);
    QElapsedTimer timer;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        const double now = milliseconds(timer);
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            for (std::size_t stage = 0; stage < starter.stages.size(); ++stage) {
                if (line == starter.stages[stage] && reached[stage] < 0) {
                    reached[stage] = now;
                }
            }
        }
    });
    timer.start();
    process.start(starter.path, arguments);
    const bool ok = runUntil([&] { return reached.back() >= 0; });
    if (!process.waitForFinished(Timeout)) {
        process.kill();
        process.waitForFinished(Timeout);
    }
    if (!ok) {
        std::fprintf(stderr, "%s did not reach \"%s\" in time\n", qPrintable(starter.path),
                     starter.stages.back().constData());
        return false;
    }
    for (std::size_t stage = 0; keep && stage < starter.stages.size(); ++stage) {
        starter.figures[stage].add(reached[stage]);
    }
    return true;
}

// The floor and the clients started in turn, run after run, so that the machine's load falls on all alike.
bool startUp(std::vector<Starter>& starters, int runs)
{
    QTemporaryDir data;
    QTemporaryDir home;
    server::ServerConfig config;
    config.dataDir = data.path();
    config.webPort = 0;
    config.mainPort = 0;
    config.photoPort = 0;
    server::Server service(config);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "the reference service did not start: %s\n", qPrintable(error));
        return false;
    }
    const QStringList clientArguments{QStringLiteral("127.0.0.1:%1").arg(service.webPort()),
                                      QString::number(service.mainPort())};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    // Settings, drafts and outboxes of the runs go to a folder of their own, not the user's.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    // One run first, so that every measured run finds the programs and their libraries in the cache.
    for (int run = -1; run < runs; ++run) {
        for (std::size_t i = 0; i < starters.size(); ++i) {
            // Each run in another order, so that none always follows the same one.
            Starter& starter = starters[(i + std::size_t(run + 1)) % starters.size()];
            const bool floor = &starter == &starters.front();
            if (!startOnce(starter, floor ? QStringList() : clientArguments, environment, run >= 0)) {
                return false;
            }
        }
    }
    return true;
}

struct ReconnectFigures
{
    Figures cycle;
    Figures accepted;
    Figures fetch;
    Figures managerFetch;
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
        // The document on its own, the way the cycle fetches it, and the way Qt's network access
        // manager would.
        const QUrl url(QStringLiteral("http://%1/IntPro.txt").arg(web.hostAndPort()));
        QElapsedTimer fetchTimer;
        fetchTimer.start();
        connection::HttpGet get(url, {});
        if (!runUntil([&] { return get.isFinished(); }) || !get.result().ok()) {
            std::fprintf(stderr, "the document could not be fetched: %s\n", qPrintable(get.result().error));
            return figures;
        }
        const double fetched = milliseconds(fetchTimer);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        fetchTimer.start();
        QNetworkReply* reply = http.get(request);
        if (!runUntil([&] { return reply->isFinished(); })) {
            return figures;
        }
        const double fetchedByManager = milliseconds(fetchTimer);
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
            figures.managerFetch.add(fetchedByManager);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("N"),
                                        QStringLiteral("10"));
    parser.addOption(runsOption);
    const QCommandLineOption compareOption(QStringLiteral("compare"),
                                           QStringLiteral("Another build's bench_connect_client, started in turn "
                                                          "with this one's."),
                                           QStringLiteral("PATH"));
    parser.addOption(compareOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    std::printf("Client start-up and reconnection (targets: start-up within 1.2 x a bare Qt Widgets window's,\n"
                "measured in the same run; a reconnection under 10 ms). Load average before: %s\n",
                loadAverage().constData());
    const QString folder = QCoreApplication::applicationDirPath();
    std::vector<Starter> starters;
    starters.push_back({folder + QStringLiteral("/bench_connect_floor"), {"main", "application", "running"}, {}});
    starters.push_back(
        {folder + QStringLiteral("/bench_connect_client"), {"main", "application", "loaded", "enabled"}, {}});
    if (parser.isSet(compareOption)) {
        starters.push_back({parser.value(compareOption), {"main", "application", "loaded", "enabled"}, {}});
    }
    for (Starter& starter : starters) {
        starter.figures.resize(starter.stages.size());
    }
    if (startUp(starters, runs)) {
        const Starter& floor = starters[0];
        floor.figures[0].print("floor: process start to main()");
        floor.figures[1].print("  to the application object made");
        floor.figures[2].print("floor: process start to its event loop running");
        for (std::size_t i = 1; i < starters.size(); ++i) {
            const Starter& client = starters[i];
            if (i > 1) {
                std::printf("compared with %s:\n", qPrintable(client.path));
            }
            client.figures[0].print("client: process start to main()");
            client.figures[1].print("  to the application object made");
            client.figures[2].print("  to the login window loaded (the first cycle under way)");
            client.figures[3].print("client: process start to login window enabled");
            Figures ratios;
            for (std::size_t run = 0; run < client.figures[3].values.size(); ++run) {
                ratios.values.push_back(client.figures[3].values[run] / floor.figures[2].values[run]);
            }
            std::printf("%-58s %.2f x   (per run: median %.2f, min %.2f, max %.2f)\n",
                        "start-up, client / floor (medians)", client.figures[3].median() / floor.figures[2].median(),
                        ratios.median(), *std::min_element(ratios.values.begin(), ratios.values.end()),
                        *std::max_element(ratios.values.begin(), ratios.values.end()));
        }
    }
    const ReconnectFigures reconnect = reconnection(runs);
    reconnect.cycle.print("reconnection: tick to login window enabled");
    reconnect.accepted.print("  tick to the connection accepted by the server");
    reconnect.fetch.print("  the document fetch alone (measured apart)");
    reconnect.managerFetch.print("  the same by QNetworkAccessManager (for comparison)");
    Figures rest;
    for (std::size_t i = 0; i < std::min(reconnect.cycle.values.size(), reconnect.fetch.values.size()); ++i) {
        rest.add(reconnect.cycle.values[i] - reconnect.fetch.values[i]);
    }
    rest.print("  the rest of the cycle (cycle minus fetch)");
    reconnect.serverBack.print("server back after an outage to window enabled (<= 1 attempt)");
    std::printf("Load average after: %s\n", loadAverage().constData());
    return 0;
}
