// The soak of the cluster, by hand: a private PostgreSQL, two instances and HAProxy on private ports,
// and scripted members that log in, post and list through the balancer, while an instance is killed
// (SIGKILL) and started again every few seconds. At the end, every change a member saw acknowledged
// must be in the database, and every member must have been back within the bound after each kill.
//   hq_soak --minutes 10 --clients 200 --kill-every 10
// The members speak the wire with the few lines below, not with the product's codec.

#include "secretbox.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// ¦ is one byte, 0xA6, in the wire's code page; the members send plain ASCII besides.
const QByteArray Bar("\xA6");

// Builds one request as "!<!" code, each field preceded by the 0xA6 bar, then "!>!!#!"; for
// example frame("LOGIN", {"soak0", "pw0"}) gives "!<!LOGIN¦soak0¦pw0!>!!#!", and an empty field
// still adds its bar, so {user, {}} ends in "¦user¦".
QByteArray frame(const QByteArray& code, const QList<QByteArray>& fields = {})
{
    QByteArray body = code;
    for (const QByteArray& f : fields) {
        body += Bar + f;
    }
    return "!<!" + body + "!>!!#!";
}

// One decoded answer: the code is the text before the first bar, the fields are what follows each
// later bar.
struct Reply
{
    QByteArray code;
    QList<QByteArray> fields;
};

// Cuts the stream at "!#!" and takes "!<!" body "!>!" apart; anything else is counted as malformed.
struct Reader
{
    QByteArray buffer;
    int malformed = 0;

    // Appends the bytes and returns every complete frame now in the buffer; a frame split over two
    // reads stays buffered until its "!#!" arrives.
    QList<Reply> feed(const QByteArray& bytes)
    {
        buffer += bytes;
        QList<Reply> out;
        // Each pass takes the text up to the first "!#!" and drops it plus the three terminator
        // bytes, so "!<!LOGINGOOD!>!!#!" yields the piece "!<!LOGINGOOD!>!".
        for (qsizetype end = buffer.indexOf("!#!"); end >= 0; end = buffer.indexOf("!#!")) {
            const QByteArray piece = buffer.left(end);
            buffer.remove(0, end + 3);
            if (!piece.startsWith("!<!") || !piece.endsWith("!>!")) {
                ++malformed;
                continue;
            }
            // Strips the three-byte markers at both ends, so "!<!LOGINGOOD!>!" becomes
            // "LOGINGOOD", a reply with no fields.
            const QList<QByteArray> parts = piece.mid(3, piece.size() - 6).split('\xA6');
            out << Reply{parts.value(0), parts.mid(1)};
        }
        return out;
    }
};

// Counters shared by every member through a reference and read once at the end; all members run on
// the one event loop, so they are updated one at a time.
struct Totals
{
    qint64 postsAcknowledged = 0;
    qint64 listsDone = 0;
    qint64 reconnections = 0;
    qint64 takenUp = 0; // RECONNECT accepted
    qint64 loggedInAgain = 0;
    int malformed = 0;
    std::vector<qint64> backTimes; // ms from a kill to the member's first answer after it
};

// A listing whose details the server confirmed; the title is compared with the database at the
// end, and published is set only after the refresh that follows the publish request is answered.
struct Acknowledged
{
    qint64 id = 0;
    QByteArray title;
    bool published = false;
};

// One member: logs in, then posts a listing (add, details, publish) and refreshes its list, over
// and over; on a lost connection it comes back with RECONNECT, or logs in again when that is refused.
class Member final : public QObject
{
public:
    // The member keeps a reference to the totals, which must outlive it; port is the balancer's
    // main port.
    Member(QByteArray user, QByteArray password, QByteArray category, QByteArray subCategory, quint16 port,
           Totals& totals)
        : m_user(std::move(user))
        , m_password(std::move(password))
        , m_category(std::move(category))
        , m_sub(std::move(subCategory))
        , m_port(port)
        , m_totals(totals)
    {
        // One pending reconnection at a time: lost() does nothing while this timer runs, and its
        // timeout opens a fresh socket.
        m_retry.setSingleShot(true);
        connect(&m_retry, &QTimer::timeout, this, [this] { open(); });
    }

    void start() { open(); }
    void stop()
    {
        m_stopped = true;
        m_retry.stop();
        if (m_socket) {
            m_socket->abort();
        }
    }
    // A kill happened now. A member whose connection it took waits from then until its next answer;
    // one on the other instance lost nothing and does not wait.
    void killedAt(qint64 when) { m_lastKill = when; }
    // True from a kill that cost this member its connection until its next LOGINGOOD or taken-up
    // refresh.
    bool waiting() const { return m_waitingSince != 0; }
    const std::vector<Acknowledged>& acknowledged() const { return m_acked; }

    // Started in main before any member starts; kill times and back times are all measured on it.
    static QElapsedTimer clock;

private:
    // Which answer the member expects next; answer() ignores codes that do not fit the current
    // step.
    enum class Step
    {
        Login,
        Reconnect,
        Added,
        Details,
        Listed,
        ListDone,
    };

    // Replaces any earlier socket and parser, so leftover bytes of a dead connection never mix
    // into the new stream.
    void open()
    {
        if (m_stopped) {
            return;
        }
        m_socket = std::make_unique<QTcpSocket>();
        m_reader = Reader{};
        QTcpSocket* socket = m_socket.get();
        connect(socket, &QTcpSocket::connected, this, [this] {
            // A member that was logged in tries to take its session up with RECONNECT, then asks
            // for its list at once; otherwise it logs in from scratch.
            if (m_loggedIn) {
                ++m_totals.reconnections;
                // Taken up, RECONNECT has no answer: the refresh after it is the proof.
                write(frame("RECONNECT", {m_user}));
                m_step = Step::Reconnect;
                write(frame("MAIN_REFRESHLIST", {m_user, {}}));
            } else {
                m_step = Step::Login;
                write(frame("LOGIN", {m_user, m_password}));
            }
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            for (const Reply& r : m_reader.feed(socket->readAll())) {
                answer(r);
                // Stops if the member's socket is no longer this one, so replies still buffered
                // for a released connection are not acted on.
                if (m_socket.get() != socket) {
                    return;
                }
            }
            // Malformed pieces are added to the totals only after the whole batch was answered.
            m_totals.malformed += std::exchange(m_reader.malformed, 0);
        });
        // Queued, so lost() runs after the socket's own signal returns; when both disconnected and
        // errorOccurred fire for one loss, the second finds m_socket already released and returns.
        connect(
            socket, &QTcpSocket::disconnected, this, [this] { lost(); }, Qt::QueuedConnection);
        connect(
            socket, &QTcpSocket::errorOccurred, this, [this] { lost(); }, Qt::QueuedConnection);
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    void lost()
    {
        if (m_stopped || !m_socket || m_retry.isActive()) {
            return;
        }
        // The socket is released and deleted later, as it may still be inside its own signal
        // emission.
        m_socket.release()->deleteLater();
        // The listing in flight is dropped: it was not acknowledged, so it is not checked against
        // the database.
        m_pending = {};
        // Only a loss seen within two seconds of the last kill counts as caused by it; for example
        // a kill at 30000 ms and a loss at 30150 ms start the wait at 30000, and a LOGINGOOD at
        // 31200 ms records 1200 ms.
        if (m_lastKill != 0 && !m_waitingSince && clock.elapsed() - m_lastKill < LossAfterKillMs) {
            m_waitingSince = m_lastKill;
        }
        // As the client does: again after a short pause, spread so that all do not come at once.
        m_retry.start(100 + int(QRandomGenerator::global()->bounded(400)));
    }

    // Writes to the current socket; callers only write after connected or from an answer, when a
    // socket exists.
    void write(const QByteArray& bytes) { m_socket->write(bytes); }

    // Records the time from the kill to this answer and ends the wait; an answer with no wait open
    // records nothing.
    void back()
    {
        if (m_waitingSince) {
            m_totals.backTimes.push_back(clock.elapsed() - m_waitingSince);
            m_waitingSince = 0;
        }
    }

    // Starts the next listing; the title "soak " user " " count, such as "soak soak3 7", is unique
    // per member and is what the final check compares.
    void post()
    {
        // Within the bound of listings per member: past it, only lists.
        if (m_acked.size() >= 900) {
            m_pending = {};
            m_step = Step::Listed;
            write(frame("MAIN_REFRESHLIST", {m_user, {}}));
            return;
        }
        m_pending = Acknowledged{0, "soak " + m_user + " " + QByteArray::number(++m_posts), false};
        m_step = Step::Added;
        // The three empty fields stay in place so the category and subcategory land at the
        // positions the server reads.
        write(frame("NL_ADDLISTING", {m_user, {}, {}, {}, m_category, m_sub}));
    }

    void answer(const Reply& r)
    {
        if (qEnvironmentVariableIsSet("HQ_SOAK_TRACE") && m_user == "soak0") {
            std::fprintf(stderr, "soak0 <- %s %s\n", r.code.constData(), r.fields.join(' ').left(80).constData());
        }
        if (r.code == "PING:" || r.code == "PING") {
            return;
        }
        // LOGOUT is checked before the step, as it can come in any step; clearing m_loggedIn makes
        // the next connection send LOGIN instead of RECONNECT.
        if (r.code == "LOGOUT") {
            // Not taken up: this connection is closed, and the next one logs in.
            m_loggedIn = false;
            ++m_totals.loggedInAgain;
            return;
        }
        switch (m_step) {
        case Step::Login:
            // On a refused login the member stays at this step and sends nothing more on this
            // connection.
            if (r.code != "LOGINGOOD") {
                std::fprintf(stderr, "soak: %s could not log in (%s)\n", m_user.constData(), r.code.constData());
                return;
            }
            m_loggedIn = true;
            back();
            post();
            break;
        case Step::Reconnect:
            // The refresh answer proves the session was taken up; GETLISTDONE then follows while
            // at Listed, whose DONE answer starts the next post.
            if (r.code == "MAIN_LISTREFRESH") {
                ++m_totals.takenUp;
                back();
                m_step = Step::Listed;
                write(frame("MAIN_GETLISTDONE", {m_user, {}}));
            }
            break;
        case Step::Added:
            if (r.code == "NL_LISTINGADDED") {
                // The new listing's id is the first field; it keys both the details request and
                // the final database lookup.
                m_pending.id = r.fields.value(0).toLongLong();
                m_step = Step::Details;
                write(frame("NL_EDITLISTING-1", {QByteArray::number(m_pending.id),
                                                 m_pending.title,
                                                 "described",
                                                 "Price",
                                                 "10.00",
                                                 {},
                                                 {},
                                                 "0",
                                                 "0",
                                                 "0"}));
            }
            break;
        case Step::Details:
            // The details are confirmed here, so the listing counts as acknowledged from now on,
            // whatever happens to the publish.
            if (r.code == "NL_USERDATAUPDATED-1") {
                m_acked.push_back(m_pending);
                ++m_totals.postsAcknowledged;
                // Publishing has no answer; requests are answered in order, so the refresh's answer
                // acknowledges it.
                write(frame("NL_PUBLISHLISTING", {QByteArray::number(m_pending.id)}));
                m_step = Step::Listed;
                write(frame("MAIN_REFRESHLIST", {m_user, {}}));
            }
            break;
        case Step::Listed:
            if (r.code == "MAIN_LISTREFRESH") {
                // Marks published only if the last acknowledged listing is the one in flight;
                // after a reconnection m_pending was cleared, so nothing is marked.
                if (m_pending.id != 0 && !m_acked.empty() && m_acked.back().id == m_pending.id) {
                    m_acked.back().published = true;
                }
                write(frame("MAIN_GETLISTDONE", {m_user, {}}));
                m_step = Step::ListDone;
            } else if (r.code == "MAIN_LISTREFRESHDONE") {
                ++m_totals.listsDone;
                post();
            }
            break;
        case Step::ListDone:
            if (r.code == "MAIN_LISTREFRESHDONE") {
                ++m_totals.listsDone;
                // The publish is settled, so the next answers cannot mark this listing again.
                m_pending = {};
                post();
            }
            break;
        }
    }

    // A connection lost this soon after a kill was lost to it.
    static constexpr qint64 LossAfterKillMs = 2000;

    // The four values are sent as Latin-1 bytes, the same bytes the final check compares titles
    // in.
    QByteArray m_user, m_password, m_category, m_sub;
    quint16 m_port;
    Totals& m_totals;
    std::unique_ptr<QTcpSocket> m_socket;
    Reader m_reader;
    QTimer m_retry;
    Step m_step = Step::Login;
    bool m_loggedIn = false;
    bool m_stopped = false;
    int m_posts = 0;
    // Kill time in clock milliseconds while waiting, 0 otherwise; a kill at exactly 0 ms would not
    // count.
    qint64 m_waitingSince = 0;
    qint64 m_lastKill = 0;
    Acknowledged m_pending;
    std::vector<Acknowledged> m_acked;
};

QElapsedTimer Member::clock;

// Each server keeps its port bound until all are chosen, so no port is handed out twice; all are
// closed on return, leaving them free for the children to bind.
QList<quint16> freePorts(int count)
{
    QList<std::shared_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_shared<QTcpServer>();
        // One failed listen returns no ports at all.
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            return {};
        }
        ports << server->serverPort();
        held << server;
    }
    return ports;
}

// Polls every 100 ms, with half a second per connection attempt, until something accepts on the
// port or the time runs out.
bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(500)) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// Takes the value at index p times the count, clamped to the last; with 200 values, 0.99 picks
// index 198 and 1.0 picks the largest. Empty input gives 0.
double percentile(std::vector<qint64> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak of two instances behind HAProxy, one killed over and over."));
    parser.addHelpOption();
    const QCommandLineOption minutesOption(QStringLiteral("minutes"), QStringLiteral("How long (default 10)."),
                                           QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long, in seconds."),
                                           QStringLiteral("n"));
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Members (default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption killOption(QStringLiteral("kill-every"),
                                        QStringLiteral("Seconds between kills (default 10)."), QStringLiteral("n"),
                                        QStringLiteral("10"));
    const QCommandLineOption boundOption(QStringLiteral("back-within"),
                                         QStringLiteral("Seconds within which every member must be back (default 5)."),
                                         QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({minutesOption, secondsOption, clientsOption, killOption, boundOption});
    parser.process(app);
    // Seconds, when given, win over minutes; either way the run length is in milliseconds.
    const qint64 runMs = parser.isSet(secondsOption) ? parser.value(secondsOption).toLongLong() * 1000
                                                     : parser.value(minutesOption).toLongLong() * 60 * 1000;
    const int clients = std::clamp(parser.value(clientsOption).toInt(), 1, 1000);
    // Kills are at least two seconds apart, the same span within which a loss is put down to a
    // kill.
    const qint64 killEvery = std::max<qint64>(2, parser.value(killOption).toLongLong()) * 1000;
    // The bound is compared with back times in milliseconds: the default 5 becomes 5000.
    const qint64 bound = parser.value(boundOption).toLongLong() * 1000;

    QTemporaryDir dir;
    // PostgreSQL runs as an unprivileged user when the soak runs as root: it must reach its folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    const QString pgDir = dir.filePath(QStringLiteral("postgres"));
    QProcess pgStart;
    pgStart.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script prints the database URL on its standard output; an empty output is taken as
    // failure.
    pgStart.start(QStringLiteral(HQ_SOURCE_DIR "/scripts/postgres"), {QStringLiteral("start"), pgDir});
    pgStart.waitForFinished(120000);
    const QString url = QString::fromLocal8Bit(pgStart.readAllStandardOutput()).trimmed();
    if (url.isEmpty()) {
        std::fprintf(stderr, "soak: no PostgreSQL (scripts/postgres)\n");
        return 1;
    }
    // Scope guards run in reverse order of creation, so HAProxy stops first, then the instances,
    // and PostgreSQL last.
    const auto stopPostgres = qScopeGuard([&] {
        QProcess::execute(QStringLiteral(HQ_SOURCE_DIR "/scripts/postgres"), {QStringLiteral("stop"), pgDir});
    });

    // Nine ports, three per process: balancer main, photo and web, then the same three for each
    // instance.
    const QList<quint16> ports = freePorts(9);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOLLOWQUAY_DATABASE"), url);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    const QStringList names{QStringLiteral("BALANCER_MAIN_PORT"),   QStringLiteral("BALANCER_PHOTO_PORT"),
                            QStringLiteral("BALANCER_WEB_PORT"),    QStringLiteral("INSTANCE1_MAIN_PORT"),
                            QStringLiteral("INSTANCE1_PHOTO_PORT"), QStringLiteral("INSTANCE1_WEB_PORT"),
                            QStringLiteral("INSTANCE2_MAIN_PORT"),  QStringLiteral("INSTANCE2_PHOTO_PORT"),
                            QStringLiteral("INSTANCE2_WEB_PORT")};
    for (int i = 0; i < names.size(); ++i) {
        // Every port is passed under an HQ_ name in the shared environment, seen by both instances
        // and HAProxy.
        env.insert(QStringLiteral("HQ_") + names.at(i), QString::number(ports.at(i)));
    }
    env.insert(QStringLiteral("HQ_BALANCER_ADDR"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("HQ_BALANCER_SOURCE"), QStringLiteral("127.0.0.2"));
    // All members come from one address: spread them over both instances.
    env.insert(QStringLiteral("HQ_MAIN_BALANCE"), QStringLiteral("roundrobin"));

    std::array<QProcess, 2> instances;
    // Instance i takes ports 3+3i to 5+3i: the first instance 3, 4 and 5, the second 6, 7 and 8.
    // Both share the key file.
    const auto startInstance = [&](int i) {
        QProcess& p = instances[size_t(i)];
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(HQ_SERVER_BINARY),
                {QStringLiteral("--instance"), QString::number(i + 1), QStringLiteral("--data"),
                 dir.filePath(QStringLiteral("instance%1").arg(i + 1)), QStringLiteral("--key-file"),
                 dir.filePath(QStringLiteral("secret.key")), QStringLiteral("--main-port"),
                 QString::number(ports.at(3 + 3 * i)), QStringLiteral("--photo-port"),
                 QString::number(ports.at(4 + 3 * i)), QStringLiteral("--web-port"),
                 QString::number(ports.at(5 + 3 * i)), QStringLiteral("--proxy-from"), QStringLiteral("127.0.0.2"),
                 QStringLiteral("--advertise"), QStringLiteral("127.0.0.1")});
    };
    const auto stopAll = qScopeGuard([&] {
        for (QProcess& p : instances) {
            p.kill();
            p.waitForFinished();
        }
    });
    for (int i = 0; i < 2; ++i) {
        startInstance(i);
        // An instance counts as started once its web port accepts a connection.
        if (!waitForPort(ports.at(5 + 3 * i), 120000)) {
            std::fprintf(stderr, "soak: instance %d did not start\n", i + 1);
            return 1;
        }
    }
    QProcess balancer;
    balancer.setProcessEnvironment(env);
    balancer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // HAProxy runs in the foreground with -db, so QProcess can kill and reap it.
    balancer.start(
        QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")}),
        {QStringLiteral("-db"), QStringLiteral("-f"), QStringLiteral(HQ_SOURCE_DIR "/packaging/haproxy.cfg")});
    const auto stopBalancer = qScopeGuard([&] {
        balancer.kill();
        balancer.waitForFinished();
    });
    if (!waitForPort(ports.at(0), 20000)) {
        std::fprintf(stderr, "soak: haproxy did not start\n");
        return 1;
    }

    // The members, written straight into the shared database with the instances' key.
    hq::server::Store store;
    hq::server::SecretBox box;
    QString error;
    // The instances' key file is opened so the members' passwords are sealed the way the instances
    // expect.
    if (!store.open(url, &error) || !box.open(dir.filePath(QStringLiteral("secret.key")), false, &error)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(error));
        return 1;
    }
    QSqlQuery categoryQuery(store.database());
    // Every member posts in the first subcategory by id and its category.
    categoryQuery.exec(QStringLiteral("SELECT c.name, s.name FROM subcategories s JOIN categories c ON c.id = "
                                      "s.category_id ORDER BY s.id LIMIT 1"));
    categoryQuery.next();
    const QByteArray category = categoryQuery.value(0).toString().toLatin1();
    const QByteArray sub = categoryQuery.value(1).toString().toLatin1();
    const auto demo = store.memberByName(QStringLiteral("demo"));
    Totals totals;
    std::vector<std::unique_ptr<Member>> members;
    for (int i = 0; i < clients; ++i) {
        const QString user = QStringLiteral("soak%1").arg(i);
        const QString password = QStringLiteral("pw%1").arg(i);
        // Each member is reserved, given the demo profile under its own name and sealed password,
        // verified and marked logged in; any failure ends the run before the clock starts.
        const qint64 id = store.reserveName(user);
        hq::protocol::MemberProfile profile = demo->profile;
        profile.username = user;
        if (id == 0 || !store.storeProfile(id, profile, box.seal(password)) || !store.markVerified(id) ||
            !store.markLoggedIn(id)) {
            std::fprintf(stderr, "soak: cannot make member %s\n", qPrintable(user));
            return 1;
        }
        members.push_back(
            std::make_unique<Member>(user.toLatin1(), password.toLatin1(), category, sub, ports.at(0), totals));
    }

    Member::clock.start();
    for (auto& m : members) {
        m->start();
    }
    int kills = 0;
    std::vector<int> lateMembers;
    QTimer killer;
    // The interval is in milliseconds, so killEvery fits an int for any sensible number of
    // seconds.
    killer.setInterval(int(killEvery));
    QObject::connect(&killer, &QTimer::timeout, [&] {
        // Members still waiting from the kill before were not back within the interval.
        for (auto& m : members) {
            // A member still waiting from the kill before is recorded at the whole interval, which
            // counts as late whenever the interval exceeds the bound.
            if (m->waiting()) {
                totals.backTimes.push_back(killEvery);
            }
        }
        // Kills alternate: even kills hit the first instance, odd ones the second.
        QProcess& victim = instances[size_t(kills % 2)];
        victim.kill();
        victim.waitForFinished();
        const qint64 now = Member::clock.elapsed();
        for (auto& m : members) {
            // Every member learns the kill time, but only those whose connection drops within two
            // seconds start waiting.
            m->killedAt(now);
        }
        // The killed instance is started again at once, on the same ports and data folder.
        startInstance(kills % 2);
        ++kills;
    });
    killer.start();
    // At the end of the run no more kills happen and every member stops, so no new retries or
    // requests start before the check.
    QTimer::singleShot(int(runMs), &app, [&] {
        killer.stop();
        for (auto& m : members) {
            m->stop();
        }
        app.quit();
    });
    app.exec();

    // Every change a member saw acknowledged is in the database.
    qint64 lost = 0;
    qint64 unpublished = 0;
    qint64 acked = 0;
    for (auto& m : members) {
        for (const Acknowledged& a : m->acknowledged()) {
            ++acked;
            const auto l = store.listing(a.id);
            // A listing missing from the database, or stored under another title, counts as lost.
            if (!l || l->title.toLatin1() != a.title) {
                ++lost;
            } else if (a.published && !l->published) {
                ++unpublished;
            }
        }
    }
    // Back times above the bound, including those recorded at the full kill interval, count as
    // late.
    const qint64 late =
        std::count_if(totals.backTimes.begin(), totals.backTimes.end(), [bound](qint64 t) { return t > bound; });
    std::printf("soak: %d members, %.0f s, %d kills\n", clients, double(runMs) / 1000, kills);
    std::printf("  posts acknowledged %lld, lists done %lld, reconnections %lld (taken up %lld, logged in again "
                "%lld), malformed frames %d\n",
                (long long)totals.postsAcknowledged, (long long)totals.listsDone, (long long)totals.reconnections,
                (long long)totals.takenUp, (long long)totals.loggedInAgain, totals.malformed);
    std::printf("  back after a kill: %zu waits, median %.0f ms, p99 %.0f ms, max %.0f ms, over %lld ms: %lld\n",
                totals.backTimes.size(), percentile(totals.backTimes, 0.5), percentile(totals.backTimes, 0.99),
                percentile(totals.backTimes, 1.0), (long long)bound, (long long)late);
    std::printf("  acknowledged changes checked %lld: missing %lld, publish lost %lld\n", (long long)acked,
                (long long)lost, (long long)unpublished);
    // The run passes only with no lost or unpublished listing, no late return and no malformed
    // frame.
    const bool ok = lost == 0 && unpublished == 0 && late == 0 && totals.malformed == 0;
    std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
