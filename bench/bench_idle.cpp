// Processor use of the connection keeper while nothing happens: connected and idle (a PING every
// tick), in a reconnect loop against a closed port, and waiting for an unreachable web host.
// The scripted server runs in the same process, so its share is included: the figures are upper
// bounds. Usage: bench_idle [SECONDS per case, default 3]

#include <support/documentserver.h>
#include <support/fakewindow.h>
#include <support/scriptedpeer.h>

#include <connection/connectionkeeper.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace hq::connection;
using namespace hq::protocol;
using namespace hq::testsupport;

namespace {

class NoProgress final : public ReconnectProgress
{
public:
    void setProgress(int value) override { last = value; }
    void finish() override {}
    QObject* lifetime() override { return &m_lifetime; }
    int last = 0;

private:
    QObject m_lifetime;
};

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the given time and returns the share of one core it used, in percent.
double measure(int seconds)
{
    const double before = processorSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (processorSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

struct Client
{
    Client()
        : session(Endpoints{doc.hostAndPort(), peer.port()})
        , main(QStringLiteral("Main"))
        , login(QStringLiteral("Client"))
    {
        session.registry().attach(*hq::connection::windowIdFromName(main.name()), &main, &main);
        session.registry().attach(*hq::connection::windowIdFromName(login.name()), &login, &login);
        KeeperUi ui;
        ui.showProgress = [this](WindowHandle*) { return &progress; };
        keeper = std::make_unique<ConnectionKeeper>(session, std::move(ui));
    }

    DocumentServer doc;
    ScriptedPeer peer;
    ClientSession session;
    FakeWindow main;
    FakeWindow login;
    NoProgress progress;
    std::unique_ptr<ConnectionKeeper> keeper;
};

void report(const char* what, double percent)
{
    std::printf("  %-58s %6.2f %% of one core (target < 2 %%)\n", what, percent);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::printf("bench_idle: %d s per case\n", seconds);

    {
        Client client;
        client.session.registry().setActiveWindowName(QStringLiteral("Main"));
        client.keeper->start();
        if (!QTest::qWaitFor([&] { return client.keeper->status() == ConnectionKeeper::Status::Connected; }, 10000)) {
            std::printf("  could not connect to the scripted peer\n");
            return 1;
        }
        const qsizetype pingsBefore = client.peer.count(u"PING");
        report("connected and idle, a PING every tick", measure(seconds));
        std::printf("  %-58s %6lld\n", "PINGs received meanwhile", qlonglong(client.peer.count(u"PING") - pingsBefore));

        client.peer.stopListening();
        if (!QTest::qWaitFor([&] { return client.progress.last == 75; }, 10000)) {
            std::printf("  the reconnect loop did not start\n");
            return 1;
        }
        report("reconnect loop against a closed port", measure(seconds));
    }
    {
        Client client;
        client.session.registry().setActiveWindowName(QStringLiteral("Client"));
        client.doc.stopListening();
        client.keeper->start();
        report("login window, web host unreachable, a cycle every tick", measure(seconds));
    }
    return 0;
}
