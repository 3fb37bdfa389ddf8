// Ten thousand members on one instance: the service runs as its own process (hollowquay-server), and
// this program plays the members from many loopback addresses, with plain non-blocking sockets on
// one epoll loop so that its own cost stays small. Every member logs in and pings every 500 ms, as
// the program does; the active ones also refresh their lists at a steady rate (open loop: each request
// timed from when it was due). Measured on the service's process: resident memory and processor time
// of the idle connections, and the active members' reply times without and with the crowd. The same
// run is made on the service's epoll loop and on Qt's own, for a ratio within one run. Not a test:
// it prints its figures. Loopback only; bounded in members and time.

#include "latencyhistogram.h"
#include "secretbox.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using hq::bench::LatencyHistogram;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a service process and plays many members against it over loopback, measuring what the
// service process uses. main clamps the options and calls runOnce for each event loop and each
// server binary. runOnce starts the service, seeds its store directly, and logs in the active
// members through Crowd::join. It measures them alone, then logs in the idle crowd and measures
// the idle members alone and then both together. Crowd keeps every connection in one vector whose
// index is the epoll data. run sends pings and scheduled requests, and poll dispatches to send,
// read and onReply, where each reply pops its request's due time into the histogram.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Separates the code from the fields in every body this program sends, and onReply cuts the reply
// code at the same byte.
const std::string Bar = "\xA6";

// Replies are split at the final three bytes in read, and onReply strips three bytes at each end:
// the piece "!<!PING:!>!" leaves the body "PING:".
std::string frame(const std::string& body)
{
    return "!<!" + body + "!>!!#!";
}

// Defaults, which main replaces with clamped command-line values.
struct Options
{
    int idle = 10000;
    int active = 200;
    int listings = 10;
    double refreshSeconds = 1; // each active member refreshes its list this often
    double seconds = 10;
    // runOnce runs once per name here, passing it to the service in HOLLOWQUAY_EVENT_LOOP.
    QStringList loops{QStringLiteral("qt"), QStringLiteral("epoll")};
    // This build's service, then any other build's to compare with, in the same run of the machine.
    QStringList servers{QStringLiteral(HQ_SERVER_BINARY)};
};

// What the service's process uses, read from /proc.
struct ProcessUse
{
    // From VmRSS, the current resident size rather than the peak.
    qint64 rssKb = 0;
    double cpuSeconds = 0;
    QHash<QString, double> threadSeconds; // by thread name
};

// Reads the resident size, the whole process's processor time, and each thread's time under task/.
// Threads with the same name are added together.
ProcessUse processUse(qint64 pid)
{
    ProcessUse use;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                use.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
    }
    // utime and stime are counted in clock ticks: 250 ticks at 100 a second make 2.5 s.
    const auto tick = double(sysconf(_SC_CLK_TCK));
    const auto cpuOf = [&](const QString& path, QString* name) {
        QFile stat(path);
        if (!stat.open(QIODevice::ReadOnly)) {
            return 0.0;
        }
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        // The last closing parenthesis ends the name even when the name itself holds spaces or
        // parentheses.
        const qsizetype close = text.lastIndexOf(')');
        if (name) {
            *name = QString::fromLatin1(text.mid(open + 1, close - open - 1));
        }
        // Skipping the parenthesis and the space after it makes fields[0] the state, whatever the
        // name held.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // After the name: state is field 3, utime 14 and stime 15 of the whole line.
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick;
    };
    use.cpuSeconds = cpuOf(QStringLiteral("/proc/%1/stat").arg(pid), nullptr);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString name;
        const double seconds = cpuOf(tasks.filePath(tid + QStringLiteral("/stat")), &name);
        use.threadSeconds[name] += seconds;
    }
    return use;
}

// The whole line from /proc/loadavg, or empty if it can't be read. It is printed before and after
// each run to show how busy the machine was.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

// A seeded member: login name, plain password, and listing ids for the refresh requests.
struct Member
{
    std::string user;
    std::string password;
    std::vector<std::string> ids; // newest first
};

// One member's connection, as plain as a socket gets.
struct Conn
{
    // Stays -1 if socket() failed; such a connection is marked failed and never registered with
    // epoll.
    int fd = -1;
    const Member* member = nullptr;
    bool active = false;
    // Set on the first writable event, which for a non-blocking connect means it completed. Until
    // then send only queues.
    bool connected = false;
    // Set only when the first reply that isn't a ping is LOGINGOOD.
    bool loggedIn = false;
    // A failed connection gets no more sends, and poll skips its events.
    bool failed = false;
    // Received bytes not yet ended by a terminator, kept for the next read.
    std::string in;
    // Bytes the socket hasn't taken yet. While this is non-empty, later sends are appended so the
    // order is kept.
    std::string out;
    std::deque<qint64> due; // active: when each unanswered request was due
    size_t step = 0;        // active: the next request of its refresh
};

// All members on one epoll loop.
class Crowd
{
public:
    // One epoll instance for all connections. Each registered descriptor carries its index into
    // m_conns, which stays valid when the vector grows.
    explicit Crowd(quint16 port)
        : m_port(port)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    {}
    // Every socket opened is closed here, including failed ones that were removed from epoll.
    ~Crowd()
    {
        for (Conn& c : m_conns) {
            if (c.fd >= 0) {
                ::close(c.fd);
            }
        }
        ::close(m_epoll);
    }

    // Opens the members' connections from addresses 127.0.<net>.1.., perAddress on each, and logs them in.
    bool join(const std::vector<Member>& members, bool active, int net, int perAddress, double timeoutSeconds)
    {
        // This batch starts here. Earlier batches' connections stay in m_conns and keep being
        // pinged by run. Conn::member points into the caller's vector, which must outlive every
        // later run.
        const size_t first = m_conns.size();
        m_conns.reserve(m_conns.size() + members.size());
        size_t next = 0;
        const qint64 deadline = nowNs() + qint64(timeoutSeconds * 1e9);
        // A bounded number of logins in flight, so that the service meets them as a steady stream.
        while (nowNs() < deadline) {
            // Connections of this batch that have neither logged in nor failed.
            size_t pending = 0;
            for (size_t i = first; i < m_conns.size(); ++i) {
                pending += !m_conns[i].loggedIn && !m_conns[i].failed;
            }
            // Keeps at most 256 logins in flight: with 10000 idle members the first pass opens
            // 256, and later passes refill as logins finish.
            while (next < members.size() && pending < 256) {
                // With perAddress 100, member 250 gets address 2, which open turns into
                // 127.<net>.0.3.
                open(members[next], active, net, int(next) / perAddress);
                ++next;
                ++pending;
            }
            // Done when every member is opened and none is still waiting; otherwise waits up to 1
            // ms for events.
            if (next == members.size() && pending == 0) {
                break;
            }
            poll(1);
        }
        size_t in = 0;
        for (size_t i = first; i < m_conns.size(); ++i) {
            in += m_conns[i].loggedIn;
        }
        // Members that never logged in, for example because the deadline came first, count as
        // failed logins.
        m_failedLogins += members.size() - in;
        return in == members.size();
    }

    // Runs the loop for so long: pings every 500 ms for all, and the active members' refreshes at the
    // rate (requests per second over all of them), timed into the histogram.
    void run(double seconds, double rate, LatencyHistogram* latency)
    {
        // A null histogram means no refresh requests, only pings.
        const qint64 start = nowNs();
        const qint64 end = start + qint64(seconds * 1e9);
        std::vector<size_t> active;
        for (size_t i = 0; i < m_conns.size(); ++i) {
            if (m_conns[i].active && m_conns[i].loggedIn) {
                active.push_back(i);
            }
        }
        // Read by onReply, so replies during this run are timed.
        m_latency = latency;
        qint64 sent = 0;
        // One millisecond before the start, so the first pass pings the start's slot.
        qint64 lastPingSlot = (start / 1'000'000) - 1;
        while (true) {
            const qint64 now = nowNs();
            // Pings: the members in 500 slots of a millisecond.
            const qint64 slot = now / 1'000'000;
            // Each millisecond slot s pings the connections whose index is s mod 500, so each is
            // pinged once every 500 ms. Connection 1234 goes in slots ending at 234 mod 500. Slots
            // missed while the loop was late are caught up here.
            for (qint64 s = lastPingSlot + 1; s <= slot && now < end; ++s) {
                for (auto i = size_t(s % 500); i < m_conns.size(); i += 500) {
                    if (m_conns[i].loggedIn) {
                        send(m_conns[i], m_ping);
                        ++m_pings;
                    }
                }
            }
            lastPingSlot = slot;
            if (latency && !active.empty() && rate > 0) {
                while (now < end) {
                    // Open loop: request n is due at start + n / rate. At 2400 a second, request
                    // 4800 is due 2 s in. Every overdue request is sent at once and timed from its
                    // due time, so this loop's own lag counts in the latency.
                    const qint64 due = start + qint64(double(sent) * 1e9 / rate);
                    if (due > now) {
                        break;
                    }
                    // Active members take turns: request n goes to active member n mod their
                    // count.
                    request(m_conns[active[size_t(sent) % active.size()]], due);
                    ++sent;
                }
            }
            if (now >= end) {
                // The last replies, bounded.
                if (!latency || outstanding() == 0 || now > end + 10'000'000'000) {
                    break;
                }
            }
            poll(1);
        }
        // Replies after the run are not recorded.
        m_latency = nullptr;
    }

    qint64 unanswered() const { return outstanding(); }
    // Pings sent so far: a member this loop could not keep up with pings less often.
    qint64 pings() const { return m_pings; }
    qint64 wrong() const { return m_wrong; }
    qint64 failedLogins() const { return m_failedLogins; }

private:
    // Requests sent but not yet answered, summed over every connection's due queue.
    qint64 outstanding() const
    {
        qint64 n = 0;
        for (const Conn& c : m_conns) {
            n += qint64(c.due.size());
        }
        return n;
    }

    void open(const Member& member, bool active, int net, int address)
    {
        Conn c;
        c.member = &member;
        c.active = active;
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // Host order 127.net.0.(1 + address), made network order by htonl.
        from.sin_addr.s_addr = htonl((127u << 24) | (uint32_t(net) << 16) | uint32_t(1 + address));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A non-blocking connect normally returns EINPROGRESS; completion shows later as a
        // writable event in poll.
        if (c.fd < 0 || ::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            std::fprintf(stderr, "crowd: cannot connect: %s\n", std::strerror(errno));
            c.failed = true;
        }
        // The login waits in out until the connection is writable.
        c.out = frame("LOGIN" + Bar + member.user + Bar + member.password);
        // Failed connections are kept too, so indices stay in step with the members and join
        // counts them as done.
        m_conns.push_back(std::move(c));
        if (!m_conns.back().failed) {
            epoll_event e{};
            // Watching writes reports the connect's completion. watchWrites drops the write watch
            // again once out is empty.
            e.events = EPOLLIN | EPOLLOUT;
            e.data.u64 = uint64_t(m_conns.size() - 1);
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_conns.back().fd, &e);
        }
    }

    // Steps through one refresh: 0 asks for the refresh, 1 to n ask for each listing with its
    // ordinal, and n + 1 ends it. With 10 ids the cycle is 12 requests, the listings + 2 used for
    // the rate.
    void request(Conn& c, qint64 due)
    {
        const Member& m = *c.member;
        if (c.step == 0) {
            send(c, frame("MAIN_REFRESHLIST" + Bar + m.user + Bar));
        } else if (c.step <= m.ids.size()) {
            send(c, frame("MAIN_GETLISTITEM" + Bar + m.ids[c.step - 1] + Bar + std::to_string(c.step)));
        } else {
            send(c, frame("MAIN_GETLISTDONE" + Bar + m.user + Bar));
        }
        c.step = c.step > m.ids.size() ? 0 : c.step + 1;
        // Replies are taken to come in request order; onReply matches each to the oldest due time.
        c.due.push_back(due);
    }

    void send(Conn& c, const std::string& bytes)
    {
        if (c.failed) {
            return;
        }
        // Queued behind earlier bytes, or until the connection completes, so nothing overtakes
        // what is waiting.
        if (!c.connected || !c.out.empty()) {
            c.out += bytes;
            return;
        }
        const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n == ssize_t(bytes.size())) {
            return;
        }
        if (n < 0 && errno != EAGAIN) {
            c.failed = true;
            return;
        }
        // Keeps the unsent tail: of 100 bytes with 60 sent, 40 remain. On EAGAIN, n becomes 0 and
        // all of it is kept.
        c.out.assign(bytes, size_t(std::max<ssize_t>(n, 0)));
        watchWrites(c, true);
    }

    void watchWrites(Conn& c, bool on)
    {
        epoll_event e{};
        e.events = EPOLLIN | (on ? EPOLLOUT : 0u);
        // The index comes from the connection's place in the vector, matching what open
        // registered.
        e.data.u64 = uint64_t(&c - m_conns.data());
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &e);
    }

    void poll(int timeoutMs)
    {
        // At most 256 events per call; the rest are reported by the next call.
        epoll_event events[256];
        const int n = ::epoll_wait(m_epoll, events, 256, timeoutMs);
        for (int i = 0; i < n; ++i) {
            Conn& c = m_conns[size_t(events[i].data.u64)];
            if (c.failed) {
                continue;
            }
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                fail(c);
                continue;
            }
            if (events[i].events & EPOLLOUT) {
                // A writable event first marks the connect as complete, then flushes as much of
                // out as the socket takes.
                c.connected = true;
                if (!c.out.empty()) {
                    const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                    if (sent > 0) {
                        c.out.erase(0, size_t(sent));
                    }
                }
                if (c.out.empty()) {
                    // epoll is level-triggered here, so an idle writable socket would wake every
                    // call while write watching stayed on.
                    watchWrites(c, false);
                }
            }
            if (events[i].events & EPOLLIN) {
                read(c);
            }
        }
    }

    // Removes the descriptor from epoll and counts it as wrong. The socket stays open until the
    // destructor.
    void fail(Conn& c)
    {
        c.failed = true;
        c.loggedIn = false;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ++m_wrong;
    }

    void read(Conn& c)
    {
        char buffer[16384];
        while (true) {
            // Drains the non-blocking socket until EAGAIN. A zero read means the service closed
            // the connection.
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                fail(c);
                return;
            }
            if (n < 0) {
                break;
            }
            c.in.append(buffer, size_t(n));
        }
        size_t from = 0;
        // Handles every complete reply and leaves an incomplete tail in c.in for the next read.
        for (size_t end = c.in.find("!#!", from); end != std::string::npos; end = c.in.find("!#!", from)) {
            const std::string piece = c.in.substr(from, end - from);
            from = end + 3;
            onReply(c, piece);
        }
        c.in.erase(0, from);
    }

    void onReply(Conn& c, const std::string& piece)
    {
        if (piece.size() < 6 || piece.compare(0, 3, "!<!") != 0) {
            ++m_wrong;
            return;
        }
        const std::string body = piece.substr(3, piece.size() - 6);
        // The code runs up to the first separator, or is the whole body if there is none.
        const std::string code = body.substr(0, body.find('\xA6'));
        // A PING: reply is answered with another ping and never matched to a request.
        if (code == "PING:") {
            send(c, m_ping);
            return;
        }
        if (!c.loggedIn) {
            // Before login, the first reply decides it; anything but LOGINGOOD fails the
            // connection.
            c.loggedIn = code == "LOGINGOOD";
            if (!c.loggedIn) {
                ++m_wrong;
                c.failed = true;
            }
            return;
        }
        // A reply with nothing outstanding counts as wrong.
        if (c.due.empty()) {
            ++m_wrong;
            return;
        }
        if (m_latency) {
            // Microseconds from when the request was due, not when it was sent.
            m_latency->record((nowNs() - c.due.front()) / 1000);
        }
        c.due.pop_front();
        // The due time is popped even for an unexpected code, so later replies still match their
        // requests.
        if (code != "MAIN_LISTREFRESH" && code != "MAIN_PUTLISTITEM" && code != "MAIN_LISTREFRESHDONE") {
            ++m_wrong;
        }
    }

    quint16 m_port;
    int m_epoll;
    std::vector<Conn> m_conns;
    const std::string m_ping = frame("PING" + Bar);
    LatencyHistogram* m_latency = nullptr;
    qint64 m_wrong = 0;
    qint64 m_failedLogins = 0;
    qint64 m_pings = 0;
};

// The port the system picked. The probe closes on return, so the service can bind it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Seeds members straight into the store inside one transaction. Names are the prefix plus five
// digits, such as act00042, with password pw-42 sealed by the box. Each listing is published and
// its id put first, so ids stay newest first.
std::vector<Member> seed(hq::server::Store& store, const hq::server::SecretBox& box, const QString& prefix, int count,
                         int listings)
{
    std::vector<Member> members;
    store.transaction();
    for (int i = 0; i < count; ++i) {
        Member m;
        const QString user = QStringLiteral("%1%2").arg(prefix).arg(i, 5, 10, QLatin1Char('0'));
        m.user = user.toStdString();
        m.password = "pw-" + std::to_string(i);
        hq::server::MemberProfile p;
        p.username = user;
        p.firstName = QStringLiteral("Crowd");
        p.lastName = QString::number(i);
        p.country = QStringLiteral("Canada");
        p.provState = QStringLiteral("Ontario");
        p.cityTown = QStringLiteral("Ottawa");
        p.email = user + QStringLiteral("@example.org");
        p.phone = QStringLiteral("6135550000");
        p.locatedIn = QStringLiteral("Centretown");
        const qint64 id = store.members().reserveName(user);
        store.members().storeProfile(id, p, box.seal(QString::fromStdString(m.password)));
        store.members().markVerified(id);
        for (int l = 0; l < listings; ++l) {
            hq::server::Listing listing;
            listing.id = store.listings().create(id, QStringLiteral("Electronics"), QStringLiteral("Phones"), p.country,
                                                 p.provState, p.cityTown);
            listing.title = QStringLiteral("%1 item %2").arg(user).arg(l);
            listing.priceMethod = QStringLiteral("Price");
            listing.price = QString::number(10 + l);
            store.listings().updateDetails(listing);
            store.listings().publish(listing.id);
            m.ids.insert(m.ids.begin(), std::to_string(listing.id));
        }
        members.push_back(std::move(m));
    }
    store.commit();
    return members;
}

struct Phase
{
    LatencyHistogram latency;
    double cpuSeconds = 0;
    double seconds = 0;
    qint64 pings = 0;
    QHash<QString, double> threads;
};

// Percent of a core is processor seconds over phase seconds. Threads under 0.5 % are left out: in
// a 10 s phase, a thread needs at least 0.05 s to be printed.
void printPhase(const char* what, const Phase& p)
{
    const auto ms = [](int64_t micros) { return double(micros) / 1000.0; };
    std::printf("  %-34s service CPU %5.1f %% of a core, %.0f pings/s", what, 100.0 * p.cpuSeconds / p.seconds,
                double(p.pings) / p.seconds);
    if (p.latency.count() > 0) {
        std::printf("; active replies p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms (%lld)",
                    ms(p.latency.valueAt(50)), ms(p.latency.valueAt(99)), ms(p.latency.valueAt(99.9)),
                    ms(p.latency.max()), static_cast<long long>(p.latency.count()));
    }
    std::printf("\n    by thread:");
    for (auto it = p.threads.cbegin(); it != p.threads.cend(); ++it) {
        if (it.value() >= 0.005 * p.seconds) {
            std::printf(" %s %.1f %%", qPrintable(it.key()), 100.0 * it.value() / p.seconds);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Runs the crowd loop for the phase's time and takes what the service used meanwhile.
Phase measure(Crowd& crowd, qint64 pid, double seconds, double rate, bool timed)
{
    // The service's use before and after one run of the crowd loop. A thread present only
    // afterwards counts its whole time.
    Phase p;
    const ProcessUse before = processUse(pid);
    const qint64 start = nowNs();
    const qint64 pings = crowd.pings();
    crowd.run(seconds, rate, timed ? &p.latency : nullptr);
    p.seconds = double(nowNs() - start) / 1e9;
    p.pings = crowd.pings() - pings;
    const ProcessUse after = processUse(pid);
    p.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    for (auto it = after.threadSeconds.cbegin(); it != after.threadSeconds.cend(); ++it) {
        p.threads[it.key()] = it.value() - before.threadSeconds.value(it.key());
    }
    return p;
}

bool runOnce(const Options& o, const QString& loop, const QString& program)
{
    QTemporaryDir dir;
    const quint16 mainPort = freePort();
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The service reads this to choose its event loop.
    env.insert(QStringLiteral("HOLLOWQUAY_EVENT_LOOP"), loop);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Allows 100 connections beyond the members, leaving room for the readiness probes.
    server.start(program, {QStringLiteral("--data"), dir.path(), QStringLiteral("--main-port"),
                           QString::number(mainPort), QStringLiteral("--photo-port"), QString::number(freePort()),
                           QStringLiteral("--web-port"), QString::number(freePort()),
                           QStringLiteral("--max-connections"), QString::number(o.idle + o.active + 100)});
    // On any return, asks the service to stop and allows 20 s before killing it.
    const auto stop = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(20000)) {
            server.kill();
            server.waitForFinished(5000);
        }
    });
    const auto listening = [&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, mainPort);
        return probe.waitForConnected(1000);
    };
    bool up = server.waitForStarted(10000);
    // Waits up to 300 rounds of a probe and 100 ms, stopping early if the process exits.
    for (int i = 0; up && i < 300 && !listening(); ++i) {
        up = server.state() == QProcess::Running;
        QThread::msleep(100);
    }
    if (!up || !listening()) {
        std::fprintf(stderr, "crowd: the service did not start\n");
        return false;
    }
    const qint64 pid = server.processId();

    hq::server::Store store;
    hq::server::SecretBox box;
    QString error;
    // Seeding goes straight into the running service's data folder, using the same store file and
    // key.
    if (!store.open(dir.filePath(QStringLiteral("hollowquay.sqlite")), &error) ||
        !box.open(dir.filePath(QStringLiteral("secret.key")), false, &error)) {
        std::fprintf(stderr, "crowd: %s\n", qPrintable(error));
        return false;
    }
    const std::vector<Member> active = seed(store, box, QStringLiteral("act"), o.active, o.listings);
    const std::vector<Member> idle = seed(store, box, QStringLiteral("idle"), o.idle, 0);
    store.close();

    // 200 active members × (10 listings + 2) / 1 s = 2400 requests a second.
    const double rate = double(o.active) * double(o.listings + 2) / o.refreshSeconds;
    std::printf("%s, %s loop: %d active members refreshing %d listings every %.1f s (%.0f requests/s), %d idle; "
                "load average %s\n",
                qPrintable(program), qPrintable(loop), o.active, o.listings, o.refreshSeconds, rate, o.idle,
                qPrintable(loadAverage()));
    Crowd crowd(mainPort);
    // Gives the service time to settle before the baseline is read.
    QThread::msleep(500);
    const ProcessUse started = processUse(pid);
    // Active members use 127.3.x.x and idle members 127.2.x.x, 100 per address, so the two sets
    // never share an address.
    if (!crowd.join(active, true, 3, 100, 60)) {
        std::fprintf(stderr, "crowd: %lld active logins failed\n", static_cast<long long>(crowd.failedLogins()));
        return false;
    }
    const Phase alone = measure(crowd, pid, o.seconds, rate, true);
    const ProcessUse base = processUse(pid);
    printPhase("active alone:", alone);

    const qint64 joining = nowNs();
    const bool allIn = crowd.join(idle, false, 2, 100, 300);
    std::printf("  %d idle members logged in in %.1f s%s\n", o.idle, double(nowNs() - joining) / 1e9,
                allIn ? "" : " (SOME FAILED)");
    // Three untimed seconds so that the idle crowd's logins have settled before measuring.
    crowd.run(3, 0, nullptr); // settles
    const ProcessUse crowded = processUse(pid);
    const Phase quiet = measure(crowd, pid, o.seconds, 0, false);
    printPhase("idle crowd alone (pings only):", quiet);
    const Phase busy = measure(crowd, pid, o.seconds, rate, true);
    printPhase("active with the idle crowd:", busy);
    const ProcessUse end = processUse(pid);

    // The figure per idle connection is (crowded − base) / idle: 50,000 KB more for 10,000 idle
    // members gives 5.0 KB.
    std::printf("  resident memory: at start %lld KB, with the active %lld KB, with the crowd %lld KB, at the end "
                "%lld KB: %.1f KB per idle connection beyond the base\n",
                static_cast<long long>(started.rssKb), static_cast<long long>(base.rssKb),
                static_cast<long long>(crowded.rssKb), static_cast<long long>(end.rssKb),
                double(crowded.rssKb - base.rssKb) / double(std::max(1, o.idle)));
    // The pings the members really sent: on a busy machine this loop may fall behind the program's rate.
    const double perPing = quiet.cpuSeconds / double(std::max<qint64>(1, quiet.pings));
    std::printf("  idle connections' processor time: %.1f %% of a core at %.0f pings/s, %.1f us a ping: %.1f %% of "
                "a core at the program's rate (two a second each); active p99 with the crowd / without: %.2f\n",
                100.0 * quiet.cpuSeconds / quiet.seconds, double(quiet.pings) / quiet.seconds, perPing * 1e6,
                100.0 * perPing * 2.0 * (o.idle + o.active),
                double(busy.latency.valueAt(99)) / double(std::max<int64_t>(1, alone.latency.valueAt(99))));
    std::printf("  unanswered %lld, wrong %lld, failed logins %lld; load average %s\n\n",
                static_cast<long long>(crowd.unanswered()), static_cast<long long>(crowd.wrong()),
                static_cast<long long>(crowd.failedLogins()), qPrintable(loadAverage()));
    // A run passes only with no wrong replies, no unanswered requests, and every idle member
    // logged in.
    return crowd.wrong() == 0 && crowd.unanswered() == 0 && allIn;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ten thousand members on one instance (loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption idle(QStringLiteral("idle"), QStringLiteral("Idle members (0-30000)."),
                                  QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption active(QStringLiteral("active"), QStringLiteral("Active members (1-1000)."),
                                    QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption listings(QStringLiteral("listings"),
                                      QStringLiteral("Listings of each active member (0-100)."), QStringLiteral("N"),
                                      QStringLiteral("10"));
    const QCommandLineOption refresh(QStringLiteral("refresh"),
                                     QStringLiteral("Seconds between an active member's refreshes (0.1-60)."),
                                     QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of each phase (1-120)."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption loop(QStringLiteral("loop"),
                                  QStringLiteral("The service's event loop: epoll, qt, or both (default), in turn."),
                                  QStringLiteral("LOOP"), QStringLiteral("both"));
    const QCommandLineOption compare(QStringLiteral("compare"),
                                     QStringLiteral("Another build's hollowquay-server, run in turn after this one's."),
                                     QStringLiteral("PATH"));
    parser.addOptions({idle, active, listings, refresh, seconds, loop, compare});
    parser.process(app);

    Options o;
    o.idle = std::clamp(parser.value(idle).toInt(), 0, 30000);
    o.active = std::clamp(parser.value(active).toInt(), 1, 1000);
    o.listings = std::clamp(parser.value(listings).toInt(), 0, 100);
    o.refreshSeconds = std::clamp(parser.value(refresh).toDouble(), 0.1, 60.0);
    o.seconds = std::clamp(parser.value(seconds).toDouble(), 1.0, 120.0);
    // "both" keeps the default order, qt then epoll.
    if (parser.value(loop) != QLatin1String("both")) {
        o.loops = {parser.value(loop)};
    }
    if (parser.isSet(compare)) {
        // Runs after this build's service for each loop, so the two are compared under the same
        // machine conditions.
        o.servers.append(parser.value(compare));
    }

    // Every member's socket is a descriptor of this process.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft descriptor limit to the hard limit, then checks that it still covers the
    // members plus 256.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < rlim_t(o.idle) + rlim_t(o.active) + 256) {
        std::fprintf(stderr, "crowd: the descriptor limit (%llu) is below the members' count\n",
                     static_cast<unsigned long long>(limit.rlim_cur));
        return 1;
    }
    bool ok = true;
    for (const QString& l : std::as_const(o.loops)) {
        for (const QString& program : std::as_const(o.servers)) {
            // runOnce is evaluated before ok, so later runs still happen after a failure.
            ok = runOnce(o, l, program) && ok;
        }
    }
    std::printf("%s\n", ok ? "result: OK" : "result: FAILED");
    return ok ? 0 : 1;
}
