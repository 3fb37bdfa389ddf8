// Scripted clients against the reference service: each logs in and refreshes its own list of
// listings, the way the client's main window does (the refresh, then every row asked for at once,
// then the end of the refresh). Reports requests per second and reply times, and checks that every
// reply came, in order, with the right content. Loopback only; bounded in clients, rounds and time.

#include "listen.h"
#include "protocol/wire.h"
#include "secretbox.h"
#include "server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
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

using hq::protocol::WireMessage;

namespace {

// The settings of one run; main fills them from the command line after clamping each number to its
// range.
struct Plan
{
    int clients = 200;
    int listings = 100;
    int rounds = 3;
    int timeoutSeconds = 120;
    QString database; // empty: SQLite in a temporary folder
    // Only takes effect when the service runs in this process; with --connect no scraper is
    // started.
    bool metrics = false;
};

// The credentials a client logs in with and the listings it must see back, in the order the
// refresh is checked against.
struct Account
{
    QString user;
    QString password;
    QStringList ids;    // newest first, as the refresh lists them
    QStringList titles; // in the same order
};

// The load's members, each with its listings, written straight into the store.
std::vector<Account> seedAccounts(hq::server::Store& store, const hq::server::SecretBox& box, const Plan& plan);

// Counts shared by every LoadClient; all clients live on the main thread's event loop, so they
// update it one at a time.
struct Tally
{
    qint64 requests = 0;
    qint64 replies = 0;
    // Counts every problem, while the problems list keeps only the first ten texts.
    qint64 wrong = 0;
    // Incremented once per client by finish(); main ends the run when it reaches plan.clients.
    int finished = 0;
    std::vector<double> latencies; // milliseconds
    QStringList problems;

    void problem(const QString& text)
    {
        ++wrong;
        if (problems.size() < 10) {
            problems << text;
        }
    }
};

// One scripted client; replies are matched to requests first in, first out.
class LoadClient final : public QObject
{
public:
    // Connecting starts at once and the login goes out from the connected signal. The account,
    // tally and clock are held by reference, so they must outlive the client; main clears the
    // clients before any of them goes.
    LoadClient(const Account& account, int rounds, quint16 port, Tally& tally, QElapsedTimer& clock)
        : m_account(account)
        , m_rounds(rounds)
        , m_tally(tally)
        , m_clock(clock)
    {
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            send({QStringLiteral("LOGIN¦"), m_account.user, m_account.password});
        });
        // Each complete body the reassembler cuts from the stream is decoded and handled in
        // arrival order.
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_reassembler.feed(m_socket.readAll(),
                               [this](QByteArrayView body) { onReply(WireMessage::fromBody(body)); });
        });
        // Errors after finish() are ignored, since finish() itself disconnects and a closing
        // connection must not count as a second problem.
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (!m_done) {
                m_tally.problem(QStringLiteral("%1: connection error %2").arg(m_account.user, m_socket.errorString()));
                finish();
            }
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool done() const { return m_done; }

private:
    // The first entry is the code, the rest are fields. With answered false (the logout) no send
    // time is queued and no request is counted, so no reply is awaited for it.
    void send(const QStringList& request, bool answered = true)
    {
        write(hq::protocol::frameBody(hq::protocol::makeBody(request.first(), request.mid(1))), answered ? 1 : 0);
    }

    // Queues one send time per expected answer, all taken at the same moment, so a batch of N
    // requests written together shares one start time.
    void write(const QByteArray& frames, int answers)
    {
        const qint64 now = m_clock.nsecsElapsed();
        for (int i = 0; i < answers; ++i) {
            m_sentAt.push_back(now);
        }
        m_tally.requests += answers;
        m_socket.write(frames);
    }

    // The state is set before sending so the reply, whenever it comes, is checked as a list
    // refresh.
    void refresh()
    {
        m_expect = Expect::ListRefresh;
        send({QStringLiteral("MAIN_REFRESHLIST¦"), m_account.user, QString()});
    }

    // Replies are matched to the oldest unanswered request; the latency is taken from that queued
    // send time, converted from nanoseconds to milliseconds.
    void onReply(const WireMessage& m)
    {
        // A reply with nothing outstanding is a problem; it records no latency and is not counted
        // as a reply.
        if (m_sentAt.empty()) {
            m_tally.problem(QStringLiteral("%1: a reply nobody asked for: %2").arg(m_account.user, m.code()));
            return;
        }
        m_tally.latencies.push_back(double(m_clock.nsecsElapsed() - m_sentAt.front()) / 1e6);
        m_sentAt.pop_front();
        ++m_tally.replies;

        const auto wrong = [&](const QString& what) {
            m_tally.problem(
                QStringLiteral("%1: %2 (got %3)").arg(m_account.user, what, m.all().join(QLatin1Char('|')).left(80)));
        };
        switch (m_expect) {
        case Expect::Login:
            if (m.code() != QLatin1String("LOGINGOOD") || m.field(1) != m_account.user) {
                wrong(QStringLiteral("login refused"));
                return finish();
            }
            refresh();
            break;
        // The count must be field 1 and the entries of all() after the first two must equal the
        // ids exactly, newest first; any difference ends this client.
        case Expect::ListRefresh: {
            if (m.code() != QLatin1String("MAIN_LISTREFRESH") || m.all().mid(2) != m_account.ids ||
                m.intField(1) != m_account.ids.size()) {
                wrong(QStringLiteral("wrong list"));
                return finish();
            }
            // Every row is asked for at once, each with its 1-based row number, followed by the
            // end of the refresh, all in one write awaiting ids.size() + 1 answers. With 100
            // listings that is 101 requests pipelined on the socket.
            QByteArray frames;
            for (qsizetype row = 0; row < m_account.ids.size(); ++row) {
                frames += hq::protocol::frameBody(
                    hq::protocol::makeBody(u"MAIN_GETLISTITEM¦", {m_account.ids.at(row), QString::number(row + 1)}));
            }
            frames +=
                hq::protocol::frameBody(hq::protocol::makeBody(u"MAIN_GETLISTDONE¦", {m_account.user, QString()}));
            m_row = 0;
            // With no listings the next reply must already be the end of the refresh.
            m_expect = m_account.ids.isEmpty() ? Expect::ListDone : Expect::ListItem;
            write(frames, int(m_account.ids.size()) + 1);
            break;
        }
        case Expect::ListItem:
            // Rows must come back in the order asked: field 1 is the 1-based row number and field
            // 2 the title at that position.
            if (m.code() != QLatin1String("MAIN_PUTLISTITEM") || m.intField(1) != m_row + 1 ||
                m.field(2) != m_account.titles.at(m_row)) {
                wrong(QStringLiteral("row %1 missing or out of order").arg(m_row + 1));
                return finish();
            }
            // After the last row the end of the refresh is expected; m_row indexes titles, so it
            // must not pass ids.size().
            if (++m_row == m_account.ids.size()) {
                m_expect = Expect::ListDone;
            }
            break;
        case Expect::ListDone:
            if (m.code() != QLatin1String("MAIN_LISTREFRESHDONE") || m.intField(1) != m_account.ids.size()) {
                wrong(QStringLiteral("refresh not ended right"));
                return finish();
            }
            // With rounds 3, rounds 0 and 1 each start another refresh, and the end of the third
            // logs out.
            if (++m_round < m_rounds) {
                refresh();
            } else {
                // The logout expects no answer, so finish() right after it finds nothing
                // outstanding in a clean run.
                send({QStringLiteral("LOGOUT¦"), m_account.user}, false);
                finish();
            }
            break;
        }
    }

    // Runs at most once per client. Requests still awaiting replies are reported here and also
    // show up as lost in main, because they were counted when sent.
    void finish()
    {
        if (m_done) {
            return;
        }
        m_done = true;
        if (!m_sentAt.empty()) {
            m_tally.problem(QStringLiteral("%1: %2 replies never came").arg(m_account.user).arg(m_sentAt.size()));
        }
        ++m_tally.finished;
        m_socket.disconnectFromHost();
    }

    // Which reply the client waits for next; onReply moves it Login, ListRefresh, ListItem for
    // each row, ListDone, then back to ListRefresh for another round.
    enum class Expect
    {
        Login,
        ListRefresh,
        ListItem,
        ListDone,
    };

    const Account& m_account;
    int m_rounds;
    Tally& m_tally;
    QElapsedTimer& m_clock;
    QTcpSocket m_socket;
    hq::protocol::Reassembler m_reassembler;
    // Send times in nanoseconds from the shared clock, one per awaited reply, oldest at the front.
    std::deque<qint64> m_sentAt;
    Expect m_expect = Expect::Login;
    int m_round = 0;
    // 0-based index of the next row expected in the current refresh.
    qsizetype m_row = 0;
    bool m_done = false;
};

// The service runs on a thread of its own, as it would in its own process.
class ServiceThread
{
public:
    // The thread is started and the context moved to it, then the setup runs there while this
    // constructor blocks. That is why the lambda may capture dataDir and plan by reference, and
    // why the members are set before the constructor returns.
    ServiceThread(const QString& dataDir, const Plan& plan)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                hq::server::ServerConfig config;
                config.dataDir = dataDir;
                // Port 0 lets the system pick free ports; the real ones are read back after start.
                config.mainPort = 0;
                config.photoPort = 0;
                config.webPort = 0;
                config.seedDemo = false;
                config.database = plan.database;
                config.maxMainConnections = std::max(1024, plan.clients + 16);
                config.maxMainConnectionsPerAddress = config.maxMainConnections;
                config.maxListingsPerMember = std::max(plan.listings, 1000);
                config.metrics = plan.metrics;
                m_server = std::make_unique<hq::server::Server>(config);
                // On failure m_error is filled and port and accounts stay at their defaults; main
                // checks the error before using either.
                if (!m_server->start(&m_error)) {
                    return;
                }
                // Seeding runs on the service thread before any client exists, so the clients find
                // every member and listing already stored.
                m_accounts = seedAccounts(m_server->store(), m_server->secretBox(), plan);
                m_port = m_server->mainPort();
                m_metricsPort = m_server->metricsPort();
            },
            Qt::BlockingQueuedConnection);
    }

    // The server is destroyed on the thread it was made on, and only then is the thread stopped
    // and joined.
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
    // An object living on the service thread; blocking invokeMethod calls on it run code there.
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
    // The first scrape happens at once, then one every 1000 ms while the run lasts.
    explicit Scraper(quint16 port)
        : m_port(port)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { scrape(); });
        m_timer.start(1000);
        scrape();
    }
    int scrapes() const { return m_scrapes; }
    const QByteArray& last() const { return m_last; }

private:
    // Each scrape uses a new socket parented to the scraper. The body lives on the heap because
    // several lambdas share it; it is freed when the connection closes. A scrape is counted only
    // on disconnect, and only if the response starts with status 200.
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
                m_last = *body;
            }
            delete body;
            socket->deleteLater();
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QTimer m_timer;
    int m_scrapes = 0;
    QByteArray m_last;
};

// Every member and listing is written in one transaction, committed after the last client.
// Passwords are sealed with the box, so a running service given the same key can check them at
// login.
std::vector<Account> seedAccounts(hq::server::Store& store, const hq::server::SecretBox& box, const Plan& plan)
{
    std::vector<Account> accounts;
    store.transaction();
    for (int c = 0; c < plan.clients; ++c) {
        Account a;
        // Zero-padded to four digits, so client 7 becomes load0007.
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
        const qint64 id = store.reserveName(a.user);
        store.storeProfile(id, p, box.seal(a.password));
        store.markVerified(id);
        for (int i = 0; i < plan.listings; ++i) {
            hq::server::Listing l;
            l.id = store.createListing(id, QStringLiteral("Electronics"), QStringLiteral("Phones"), p.country,
                                       p.provState, p.cityTown);
            l.title = QStringLiteral("%1 item %2").arg(a.user).arg(i);
            l.description = QStringLiteral("A phone in good order");
            l.priceMethod = QStringLiteral("Price");
            l.price = QString::number(10 + i);
            store.updateDetails(l);
            store.publish(l.id);
            // Prepending makes the last created listing first, matching the newest-first order the
            // refresh replies in.
            a.ids.prepend(QString::number(l.id));
            a.titles.prepend(l.title);
        }
        accounts.push_back(std::move(a));
    }
    store.commit();
    return accounts;
}

// Rank on a 0..1 scale, rounded to the nearest index. With 1000 values and p 0.99: 0.99 × 999 +
// 0.5 = 989.51, so index 989. p 1.0 gives the largest value. nth_element reorders the vector but
// each call does its own selection, so repeated calls stay correct.
double percentile(std::vector<double>& values, double p)
{
    if (values.empty()) {
        return 0;
    }
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + qsizetype(index), values.end());
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both ends of every connection are in this process.
    hq::server::raiseDescriptorLimit();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Load tool for the Hollowquay reference service (loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("Concurrent clients (1-1000)."),
                                     QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption listings(QStringLiteral("listings"), QStringLiteral("Listings per client (0-1000)."),
                                      QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Refreshes per client (1-100)."),
                                    QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Give up after this many seconds."),
                                     QStringLiteral("S"), QStringLiteral("120"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Database of the service: postgresql://... (default: SQLite in a temporary folder). Must hold "
                       "no load members yet."),
        QStringLiteral("URL"));
    const QCommandLineOption connectTo(
        QStringLiteral("connect"),
        QStringLiteral("Load a running service (e.g. instances behind HAProxy) on this main port of 127.0.0.1, "
                       "instead of one in this process. Needs --database and --key-file of that service."),
        QStringLiteral("PORT"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"),
                                     QStringLiteral("The running service's key, to seal the members' passwords."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption metrics(QStringLiteral("metrics"),
                                     QStringLiteral("Serve /metrics from the service in this process and read it "
                                                    "every second, to compare a run with metrics and one without."));
    parser.addOptions({clients, listings, rounds, timeout, database, connectTo, keyFile, metrics});
    parser.process(app);

    Plan plan;
    // toInt gives 0 for text that is not a number, so --clients abc becomes 1 after clamping.
    plan.clients = std::clamp(parser.value(clients).toInt(), 1, 1000);
    plan.listings = std::clamp(parser.value(listings).toInt(), 0, 1000);
    plan.rounds = std::clamp(parser.value(rounds).toInt(), 1, 100);
    plan.timeoutSeconds = std::clamp(parser.value(timeout).toInt(), 1, 3600);
    plan.database = parser.value(database);
    plan.metrics = parser.isSet(metrics);

    // Made in both modes; only the in-process service uses it, and it is removed when main
    // returns.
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
    // Against a running service the members are seeded straight into its database and sealed with
    // its key, since there is no service object here to do it.
    if (parser.isSet(connectTo)) {
        port = quint16(parser.value(connectTo).toUInt());
        hq::server::Store store;
        hq::server::SecretBox box;
        QString error;
        // Exit code 2 marks a usage error, 1 a failure to open or start.
        if (port == 0 || plan.database.isEmpty() || !parser.isSet(keyFile)) {
            std::fprintf(stderr, "hq_server_load: --connect needs a port, --database and --key-file\n");
            return 2;
        }
        if (!store.open(plan.database, &error) || !box.open(parser.value(keyFile), false, &error)) {
            std::fprintf(stderr, "hq_server_load: %s\n", qPrintable(error));
            return 1;
        }
        accounts = seedAccounts(store, box, plan);
    } else {
        service = std::make_unique<ServiceThread>(dir.path(), plan);
        if (!service->error().isEmpty()) {
            // A reply's time runs from when its request was written, so every row request in the
            // batch shares one start time and later rows include the wait behind earlier ones.
            std::fprintf(stderr, "hq_server_load: the service did not start: %s\n", qPrintable(service->error()));
            return 1;
        }
        port = service->port();
        accounts = service->accounts();
    }
    // The set-up time includes starting the service as well as seeding.
    std::printf("service ready on 127.0.0.1:%u (%s) with %d members x %d listings (%.1f s to set up)\n", port,
                plan.database.isEmpty() ? "SQLite" : qPrintable(hq::server::Store::displayLocation(plan.database)),
                plan.clients, plan.listings, double(seeding.elapsed()) / 1000.0);

    Tally tally;
    // In a clean run each client gets one login reply plus, per round, the refresh, one reply per
    // row and the end. With 200 clients, 3 rounds and 100 listings that is 200 × (3 × 102 + 1) =
    // 61,400 latencies.
    tally.latencies.reserve(size_t(plan.clients) * size_t(plan.rounds * (plan.listings + 2) + 1));
    QElapsedTimer clock;
    clock.start();
    // Every client is created before the loop runs, so all of them connect and log in
    // concurrently.
    std::vector<std::unique_ptr<LoadClient>> running;
    for (const Account& account : accounts) {
        running.push_back(std::make_unique<LoadClient>(account, plan.rounds, port, tally, clock));
    }
    std::unique_ptr<Scraper> scraper;
    // A metrics port is nonzero only for the in-process service started with metrics; --connect
    // never scrapes.
    if (service && service->metricsPort() != 0) {
        scraper = std::make_unique<Scraper>(service->metricsPort());
    }
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The deadline stops the loop whatever is still outstanding, and marks the run as failed.
    QObject::connect(&deadline, &QTimer::timeout, &app, [&] {
        timedOut = true;
        app.quit();
    });
    deadline.start(plan.timeoutSeconds * 1000);
    QTimer poll;
    // Checked every 5 ms, so the elapsed time can include up to that much lag after the last
    // client finishes.
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (tally.finished == plan.clients) {
            app.quit();
        }
    });
    poll.start(5);
    app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Clients are destroyed here, before the tally they write to, and before the service at the
    // end of main.
    running.clear();

    // Requests sent but never answered, including those outstanding at a timeout.
    const qint64 lost = tally.requests - tally.replies;
    std::printf("clients %d, each: login + %d refresh(es) of %d listings\n", plan.clients, plan.rounds, plan.listings);
    std::printf("requests %lld, answered %lld, lost %lld, wrong or out of order %lld%s\n", qint64(tally.requests),
                qint64(tally.replies), qint64(lost), qint64(tally.wrong), timedOut ? ", TIMED OUT" : "");
    // Throughput counts answered requests only, over the whole run from the first connect.
    std::printf("elapsed %.2f s, throughput %.0f requests/s\n", seconds, double(tally.replies) / seconds);
    std::printf("reply time: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n", percentile(tally.latencies, 0.5),
                percentile(tally.latencies, 0.99), percentile(tally.latencies, 1.0));
    if (scraper) {
        std::printf("metrics: read %d time(s) while loaded\n", scraper->scrapes());
    }
    for (const QString& p : std::as_const(tally.problems)) {
        std::printf("  problem: %s\n", qPrintable(p));
    }
    // Success needs no timeout, no lost or wrong replies, and every client to have finished.
    const bool ok = !timedOut && lost == 0 && tally.wrong == 0 && tally.finished == plan.clients;
    std::printf("%s\n", ok ? "result: OK" : "result: FAILED");
    return ok ? 0 : 1;
}
