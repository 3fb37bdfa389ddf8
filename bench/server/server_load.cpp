// Open-loop load on the reference service, as wrk2 measures a web server: requests go out at a fixed
// rate spread over the clients, whether or not the earlier ones were answered, and each reply is
// timed from the moment its request was due, so that a stall is charged to every request it delayed.
// Each client logs in, pings every half second as the program does, and asks for its own list the
// way the main window does (the refresh, each row, the end of the refresh), one request per slot.
// Every reply is checked: in order, with the right content. Loopback only; bounded in clients, rate
// and time.

#include "eventdispatcher.h"
#include "latencyhistogram.h"
#include "listen.h"
#include "loadwire.h"
#include "secretbox.h"
#include "server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

using hq::bench::frame;
using hq::bench::FrameReader;
using hq::bench::LatencyHistogram;
using hq::bench::Reply;

namespace {

struct Plan
{
    int clients = 200;
    int listings = 10;
    double rate = 1000;
    double seconds = 10;
    double warmup = 1;
    int timeoutSeconds = 300;
    QString database; // empty: SQLite in a temporary folder
    QString keyFile;  // empty: a fresh key in the temporary folder
    bool metrics = false;
};

struct Account
{
    QString user;
    QString password;
    QList<QByteArray> ids;    // newest first, as the refresh lists them
    QList<QByteArray> titles; // in the same order
};

// The load's members, each with its listings, written straight into the store. Members left by an
// earlier run on the same database (and key) are taken as they are, topped up to the count.
std::vector<Account> seedAccounts(hq::server::Store& store, const hq::server::SecretBox& box, const Plan& plan)
{
    std::vector<Account> accounts;
    store.transaction();
    for (int c = 0; c < plan.clients; ++c) {
        Account a;
        a.user = QStringLiteral("load%1").arg(c, 4, 10, QLatin1Char('0'));
        a.password = QStringLiteral("pw-%1").arg(c);
        hq::server::MemberProfile p;
        p.username = a.user;
        p.firstName = QStringLiteral("Load");
        p.lastName = QString::number(c);
        p.country = QStringLiteral("Canada");
        p.provState = QStringLiteral("Ontario");
        p.cityTown = QStringLiteral("Ottawa");
        p.email = a.user + QStringLiteral("@example.org");
        p.phone = QStringLiteral("6135550000");
        p.locatedIn = QStringLiteral("Centretown");
        qint64 id = store.members().reserveName(a.user);
        if (id == 0) {
            id = store.members().byName(a.user).value_or(hq::server::Member{}).id;
        }
        store.members().storeProfile(id, p, box.seal(a.password));
        store.members().markVerified(id);
        const QList<hq::server::Listing> existing = store.listings().listRowsOf(id, {});
        for (const hq::server::Listing& l : existing) {
            a.ids << QByteArray::number(l.id);
            a.titles << l.title.toLatin1();
        }
        for (qsizetype i = existing.size(); i < plan.listings; ++i) {
            hq::server::Listing l;
            l.id = store.listings().create(id, QStringLiteral("Electronics"), QStringLiteral("Phones"), p.country,
                                           p.provState, p.cityTown);
            l.title = QStringLiteral("%1 item %2").arg(a.user).arg(i);
            l.description = QStringLiteral("A phone in good order");
            l.priceMethod = QStringLiteral("Price");
            l.price = QString::number(10 + i);
            store.listings().updateDetails(l);
            store.listings().publish(l.id);
            a.ids.prepend(QByteArray::number(l.id));
            a.titles.prepend(l.title.toLatin1());
        }
        accounts.push_back(std::move(a));
    }
    store.commit();
    return accounts;
}

// What one run counts.
struct Tally
{
    LatencyHistogram latency; // microseconds, requests due inside the measured window
    qint64 sent = 0;
    qint64 answered = 0;
    qint64 wrong = 0;
    qint64 unanswered = 0;
    qint64 lateMicros = 0; // how far behind its schedule the tool itself fell, at most
    qint64 windowStart = 0;
    qint64 windowEnd = 0;
    QStringList problems;

    void problem(const QString& text)
    {
        ++wrong;
        if (problems.size() < 10) {
            problems << text;
        }
    }
};

// One member's program: logs in, then sends what the schedule gives it; replies are matched to
// requests first in, first out.
class LoadClient final : public QObject
{
public:
    LoadClient(const Account& account, const QHostAddress& from, quint16 port, QElapsedTimer& clock)
        : m_account(account)
        , m_clock(clock)
    {
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_socket.write(frame("LOGIN", {m_account.user.toLatin1(), m_account.password.toLatin1()}));
        });
        connect(&m_socket, &QTcpSocket::readyRead, this,
                [this] { m_reader.feed(m_socket.readAll(), [this](const Reply& r) { onReply(r); }); });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
            m_failed = true;
            m_error = m_socket.errorString();
        });
        m_socket.bind(from);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool loggedIn() const { return m_loggedIn; }
    bool failed() const { return m_failed || m_reader.malformed() > 0; }
    QString error() const { return m_error.isEmpty() ? QStringLiteral("malformed frames") : m_error; }
    qsizetype outstanding() const { return qsizetype(m_waiting.size()); }
    void setTally(Tally* tally) { m_tally = tally; }

    void ping()
    {
        if (m_loggedIn) {
            m_socket.write(frame("PING"));
        }
    }

    // The next request of its refresh, due at that time.
    void sendDue(qint64 due)
    {
        const qsizetype rows = m_account.ids.size();
        Waiting w{due, m_step};
        if (m_step == 0) {
            m_socket.write(frame("MAIN_REFRESHLIST", {m_account.user.toLatin1(), {}}));
        } else if (m_step <= rows) {
            m_socket.write(frame("MAIN_GETLISTITEM", {m_account.ids.at(m_step - 1), QByteArray::number(m_step)}));
        } else {
            m_socket.write(frame("MAIN_GETLISTDONE", {m_account.user.toLatin1(), {}}));
        }
        m_step = m_step > rows ? 0 : m_step + 1;
        m_waiting.push_back(w);
        ++m_tally->sent;
    }

    // What is still unanswered counts as answered now: the run is over.
    void giveUp(qint64 now)
    {
        for (const Waiting& w : m_waiting) {
            record(w.due, now);
            ++m_tally->unanswered;
        }
        m_waiting.clear();
    }

private:
    struct Waiting
    {
        qint64 due;
        qsizetype step; // 0 the refresh, 1..rows a row, rows + 1 the end
    };

    void record(qint64 due, qint64 now)
    {
        if (due >= m_tally->windowStart && due < m_tally->windowEnd) {
            m_tally->latency.record((now - due) / 1000);
        }
    }

    void onReply(const Reply& r)
    {
        if (r.code == "PING:") {
            m_socket.write(frame("PING"));
            return;
        }
        if (!m_loggedIn) {
            m_loggedIn = r.code == "LOGINGOOD";
            if (!m_loggedIn) {
                m_failed = true;
                m_error = QStringLiteral("%1: login refused (%2)").arg(m_account.user, QString::fromLatin1(r.code));
            }
            return;
        }
        if (m_waiting.empty() || !m_tally) {
            m_failed = true;
            m_error =
                QStringLiteral("%1: a reply nobody asked for: %2").arg(m_account.user, QString::fromLatin1(r.code));
            return;
        }
        const Waiting w = m_waiting.front();
        m_waiting.pop_front();
        record(w.due, m_clock.nsecsElapsed());
        ++m_tally->answered;
        const qsizetype rows = m_account.ids.size();
        bool right = false;
        if (w.step == 0) {
            right = r.code == "MAIN_LISTREFRESH" && r.field(1).toInt() == rows && r.fields.mid(1) == m_account.ids;
        } else if (w.step <= rows) {
            right = r.code == "MAIN_PUTLISTITEM" && r.field(1).toLongLong() == w.step &&
                    r.field(2) == m_account.titles.at(w.step - 1);
        } else {
            right = r.code == "MAIN_LISTREFRESHDONE" && r.field(1).toInt() == rows;
        }
        if (!right) {
            m_tally->problem(QStringLiteral("%1: request %2 of the refresh answered wrongly: %3")
                                 .arg(m_account.user)
                                 .arg(w.step)
                                 .arg(QString::fromLatin1(r.code + ' ' + r.fields.join('|').left(60))));
        }
    }

    const Account& m_account;
    QElapsedTimer& m_clock;
    QTcpSocket m_socket;
    FrameReader m_reader;
    std::deque<Waiting> m_waiting;
    Tally* m_tally = nullptr;
    qsizetype m_step = 0;
    bool m_loggedIn = false;
    bool m_failed = false;
    QString m_error;
};

// The service runs on a thread of its own, as it would in its own process.
class ServiceThread
{
public:
    ServiceThread(const QString& dataDir, const Plan& plan)
    {
        // The loop the service's program runs on.
        m_thread.setEventDispatcher(new hq::server::EpollEventDispatcher);
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                hq::server::ServerConfig config;
                config.dataDir = dataDir;
                config.mainPort = 0;
                config.photoPort = 0;
                config.webPort = 0;
                config.seedDemo = false;
                config.database = plan.database;
                config.keyFile = plan.keyFile;
                config.maxListingsPerMember = std::max(plan.listings, 1000);
                config.metrics = plan.metrics;
                m_server = std::make_unique<hq::server::Server>(config);
                if (!m_server->start(&m_error)) {
                    return;
                }
                m_accounts = seedAccounts(m_server->store(), m_server->secretBox(), plan);
                m_port = m_server->mainPort();
                m_metricsPort = m_server->metricsPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ServiceThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    quint16 metricsPort() const { return m_metricsPort; }
    const QString& error() const { return m_error; }
    const std::vector<Account>& accounts() const { return m_accounts; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<hq::server::Server> m_server;
    std::vector<Account> m_accounts;
    QString m_error;
    quint16 m_port = 0;
    quint16 m_metricsPort = 0;
};

// Reads /metrics once a second, as Prometheus would, so that a run with metrics pays for the scrapes
// as well as for the counting.
class Scraper final : public QObject
{
public:
    explicit Scraper(quint16 port)
        : m_port(port)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { scrape(); });
        m_timer.start(1000);
        scrape();
    }
    int scrapes() const { return m_scrapes; }

private:
    void scrape()
    {
        auto* socket = new QTcpSocket(this);
        auto* body = new QByteArray;
        connect(socket, &QTcpSocket::connected, socket,
                [socket] { socket->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
        connect(socket, &QTcpSocket::readyRead, socket, [socket, body] { *body += socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, body] {
            if (body->startsWith("HTTP/1.1 200")) {
                ++m_scrapes;
            }
            delete body;
            socket->deleteLater();
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QTimer m_timer;
    int m_scrapes = 0;
};

// Runs the event loop until the condition holds or the time is up; false when the time ran out.
template <typename Done> bool runUntil(Done done, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() >= milliseconds) {
            loop.quit();
        }
    });
    poll.start(2);
    if (!done()) {
        loop.exec();
    }
    return done();
}

class Load
{
public:
    Load(const std::vector<Account>& accounts, quint16 port)
    {
        m_clock.start();
        // Spread over source addresses, as members are, so that a balancer hashing them spreads them too.
        for (size_t i = 0; i < accounts.size(); ++i) {
            const QHostAddress from(QStringLiteral("127.0.1.%1").arg(1 + i % 50));
            m_clients.push_back(std::make_unique<LoadClient>(accounts[i], from, port, m_clock));
        }
        connect(m_ping, [this] {
            // Each client every 500 ms, a tenth of them every 50 ms.
            for (size_t i = m_pingTurn % 10; i < m_clients.size(); i += 10) {
                m_clients[i]->ping();
            }
            ++m_pingTurn;
        });
        m_ping.start(50);
    }

    bool logIn(int seconds, QString* error)
    {
        const bool all = runUntil(
            [this] {
                return std::all_of(m_clients.begin(), m_clients.end(),
                                   [](const auto& c) { return c->loggedIn() || c->failed(); });
            },
            seconds * 1000);
        for (const auto& c : m_clients) {
            if (c->failed() || !c->loggedIn()) {
                *error = c->failed() ? c->error() : QStringLiteral("logins not answered in time");
                return false;
            }
        }
        return all;
    }

    // Sends at the rate for the warm-up and the measured time, then waits for the last replies.
    Tally run(double rate, double seconds, double warmup, int drainSeconds)
    {
        Tally tally;
        for (const auto& c : m_clients) {
            c->setTally(&tally);
        }
        const double interval = 1e9 / rate;
        const qint64 start = m_clock.nsecsElapsed() + 5'000'000;
        tally.windowStart = start + qint64(warmup * 1e9);
        tally.windowEnd = tally.windowStart + qint64(seconds * 1e9);
        const auto total = qint64((warmup + seconds) * rate);
        qint64 next = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        connect(tick, [&] {
            const qint64 now = m_clock.nsecsElapsed();
            while (next < total) {
                const qint64 due = start + qint64(double(next) * interval);
                if (due > now) {
                    break;
                }
                tally.lateMicros = std::max(tally.lateMicros, (now - due) / 1000);
                m_clients[size_t(next % qint64(m_clients.size()))]->sendDue(due);
                ++next;
            }
        });
        tick.start(1);
        runUntil([&] { return next >= total; }, int((warmup + seconds) * 1000) + 60'000);
        tick.stop();
        runUntil([this] { return outstanding() == 0; }, drainSeconds * 1000);
        const qint64 now = m_clock.nsecsElapsed();
        for (const auto& c : m_clients) {
            c->giveUp(now);
            c->setTally(nullptr);
            if (c->failed()) {
                tally.problem(c->error());
            }
        }
        return tally;
    }

private:
    template <typename F> static void connect(QTimer& timer, F&& f)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, std::forward<F>(f));
    }

    qsizetype outstanding() const
    {
        qsizetype n = 0;
        for (const auto& c : m_clients) {
            n += c->outstanding();
        }
        return n;
    }

    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<LoadClient>> m_clients;
    QTimer m_ping;
    int m_pingTurn = 0;
};

double ms(int64_t micros)
{
    return double(micros) / 1000.0;
}

void print(const char* what, double rate, const Tally& t, double seconds)
{
    std::printf("%s %.0f requests/s: answered %lld of %lld, unanswered %lld, wrong %lld; p50 %.2f ms, p99 %.2f ms, "
                "p99.9 %.2f ms, max %.2f ms (%lld timed in %.0f s); the tool fell behind by %.2f ms at most\n",
                what, rate, qint64(t.answered), qint64(t.sent), qint64(t.unanswered), qint64(t.wrong),
                ms(t.latency.valueAt(50)), ms(t.latency.valueAt(99)), ms(t.latency.valueAt(99.9)), ms(t.latency.max()),
                qint64(t.latency.count()), seconds, ms(t.lateMicros));
    std::fflush(stdout);
}

bool holds(const Tally& t, double p99Bound)
{
    return t.wrong == 0 && t.unanswered == 0 && ms(t.latency.valueAt(99)) < p99Bound;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both ends of every connection are in this process.
    hq::server::raiseDescriptorLimit();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Open-loop load tool for the Hollowquay reference service (loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("Connected members (1-1000)."),
                                     QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption listings(QStringLiteral("listings"), QStringLiteral("Listings per member (0-1000)."),
                                      QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Requests per second, spread over the members (1-1000000)."),
                                  QStringLiteral("R"), QStringLiteral("1000"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Measured time (1-600)."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption warmup(QStringLiteral("warmup"), QStringLiteral("Untimed start of each run (0-60)."),
                                    QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption findMax(
        QStringLiteral("find-max"),
        QStringLiteral("Find the highest rate whose 99th percentile stays under 50 ms (runs of --search-seconds), "
                       "then run for --seconds at half of it."));
    const QCommandLineOption searchSeconds(QStringLiteral("search-seconds"),
                                           QStringLiteral("Measured time of each run of the search (1-60)."),
                                           QStringLiteral("S"), QStringLiteral("4"));
    const QCommandLineOption histogram(QStringLiteral("histogram"),
                                       QStringLiteral("Write the last run's percentile distribution (.hgrm) here."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Seconds to wait for logins and for the last replies of a run."),
                                     QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Database of the service: postgresql://... (default: SQLite in a temporary folder). A database "
                       "used before needs the --key-file of that run."),
        QStringLiteral("URL"));
    const QCommandLineOption connectTo(
        QStringLiteral("connect"),
        QStringLiteral("Load a running service (e.g. instances behind HAProxy) on this main port of 127.0.0.1, "
                       "instead of one in this process. Needs --database and --key-file of that service."),
        QStringLiteral("PORT"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"),
                                     QStringLiteral("The key that seals the members' passwords: the running "
                                                    "service's, or one kept between runs on one database."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption metrics(QStringLiteral("metrics"),
                                     QStringLiteral("Serve /metrics from the service in this process and read it "
                                                    "every second, to compare a run with metrics and one without."));
    parser.addOptions({clients, listings, rate, seconds, warmup, findMax, searchSeconds, histogram, timeout, database,
                       connectTo, keyFile, metrics});
    parser.process(app);

    Plan plan;
    plan.clients = std::clamp(parser.value(clients).toInt(), 1, 1000);
    plan.listings = std::clamp(parser.value(listings).toInt(), 0, 1000);
    plan.rate = std::clamp(parser.value(rate).toDouble(), 1.0, 1e6);
    plan.seconds = std::clamp(parser.value(seconds).toDouble(), 1.0, 600.0);
    plan.warmup = std::clamp(parser.value(warmup).toDouble(), 0.0, 60.0);
    plan.timeoutSeconds = std::clamp(parser.value(timeout).toInt(), 1, 3600);
    plan.database = parser.value(database);
    plan.keyFile = parser.value(keyFile);
    plan.metrics = parser.isSet(metrics);
    const double searchFor = std::clamp(parser.value(searchSeconds).toDouble(), 1.0, 60.0);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "hq_server_load: cannot make a temporary data folder\n");
        return 1;
    }
    QElapsedTimer seeding;
    seeding.start();
    std::unique_ptr<ServiceThread> service;
    std::vector<Account> accounts;
    quint16 port = 0;
    if (parser.isSet(connectTo)) {
        port = quint16(parser.value(connectTo).toUInt());
        hq::server::Store store;
        hq::server::SecretBox box;
        QString error;
        if (port == 0 || plan.database.isEmpty() || plan.keyFile.isEmpty()) {
            std::fprintf(stderr, "hq_server_load: --connect needs a port, --database and --key-file\n");
            return 2;
        }
        if (!store.open(plan.database, &error) || !box.open(plan.keyFile, false, &error)) {
            std::fprintf(stderr, "hq_server_load: %s\n", qPrintable(error));
            return 1;
        }
        accounts = seedAccounts(store, box, plan);
    } else {
        service = std::make_unique<ServiceThread>(dir.path(), plan);
        if (!service->error().isEmpty()) {
            std::fprintf(stderr, "hq_server_load: the service did not start: %s\n", qPrintable(service->error()));
            return 1;
        }
        port = service->port();
        accounts = service->accounts();
    }
    std::printf("service ready on 127.0.0.1:%u (%s) with %d members x %d listings (%.1f s to set up)\n", port,
                plan.database.isEmpty() ? "SQLite" : qPrintable(hq::server::Store::displayLocation(plan.database)),
                plan.clients, plan.listings, double(seeding.elapsed()) / 1000.0);

    Load load(accounts, port);
    QString error;
    if (!load.logIn(plan.timeoutSeconds, &error)) {
        std::printf("  problem: %s\nresult: FAILED\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<Scraper> scraper;
    if (service && service->metricsPort() != 0) {
        scraper = std::make_unique<Scraper>(service->metricsPort());
    }

    constexpr double Bound = 50; // ms, the 99th percentile that a rate must keep to hold
    double measured = plan.rate;
    if (parser.isSet(findMax)) {
        // Doubling until a rate fails, then halving the gap five times.
        double good = 0;
        double bad = 0;
        for (double r = plan.rate; r <= 1e6; r *= 2) {
            const Tally t = load.run(r, searchFor, plan.warmup, plan.timeoutSeconds);
            print("search", r, t, searchFor);
            if (!holds(t, Bound)) {
                bad = r;
                break;
            }
            good = r;
        }
        for (int i = 0; i < 5 && good > 0 && bad > 0; ++i) {
            const double r = std::round((good + bad) / 2);
            const Tally t = load.run(r, searchFor, plan.warmup, plan.timeoutSeconds);
            print("search", r, t, searchFor);
            (holds(t, Bound) ? good : bad) = r;
        }
        if (good == 0) {
            std::printf("no rate from %.0f requests/s up holds p99 under %.0f ms\nresult: FAILED\n", plan.rate, Bound);
            return 1;
        }
        std::printf("highest rate with p99 under %.0f ms: %.0f requests/s\n", Bound, good);
        measured = std::round(good / 2);
    }
    const Tally t = load.run(measured, plan.seconds, plan.warmup, plan.timeoutSeconds);
    print(parser.isSet(findMax) ? "at half of it," : "at", measured, t, plan.seconds);
    if (parser.isSet(histogram)) {
        if (std::FILE* out = std::fopen(qPrintable(parser.value(histogram)), "w")) {
            t.latency.writeDistribution(out);
            std::fclose(out);
        } else {
            std::fprintf(stderr, "hq_server_load: cannot write %s\n", qPrintable(parser.value(histogram)));
        }
    }
    if (scraper) {
        std::printf("metrics: read %d time(s) while loaded\n", scraper->scrapes());
    }
    for (const QString& p : std::as_const(t.problems)) {
        std::printf("  problem: %s\n", qPrintable(p));
    }
    const bool ok = t.wrong == 0 && t.unanswered == 0;
    std::printf("%s\n", ok ? "result: OK" : "result: FAILED");
    return ok ? 0 : 1;
}
