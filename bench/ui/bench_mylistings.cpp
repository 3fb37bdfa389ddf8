// The My Listings refresh of 10,000 rows fed to the main window in-process: the server's
// MAIN_LISTREFRESH, 10,000 MAIN_PUTLISTITEM and MAIN_LISTREFRESHDONE go through the receive loop,
// and the window's requests go out on a real loopback connection to a sink.
//
//   bench_mylistings [--rows N] [--runs N] [--screenshot FILE.png]
//
// With --screenshot it renders the window with a few rows to FILE and exits.

#include "connection/session.h"
#include "listings/mainwindow.h"
#include "protocol/wire.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace hq;

namespace {

// Answers every question with No and shows nothing: the benchmark never logs out.
class SilentPrompts final : public ui::Prompts
{
public:
    // Completes at once without showing anything: a YesNo question gets No, so any question asking
    // whether to go on is declined; every other set of buttons gets Ok.
    QCoro::Task<ui::Answer> showMessage(QWidget*, const QString&, const QString&, ui::Icon,
                                        ui::Buttons buttons) override
    {
        co_return buttons == ui::Buttons::YesNo ? ui::Answer::No : ui::Answer::Ok;
    }
    // An empty path for any file question; openUrl and beep do nothing, so no prompt reaches the
    // user or the desktop.
    QString chooseFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&) override {}
    void beep() override {}
};

// The server end: takes the client's requests and drops them.
class Sink
{
public:
    // Listening on port 0 lets the system pick a free loopback port, which port() reports; if
    // listen fails, port() is 0, the client's connection fails and main stops at the wait below.
    Sink()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, not just one, since several can be queued by the
            // time the signal arrives.
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                // Reading and discarding each arrival keeps the client's send buffer emptying,
                // which the wait at the end of each timed run relies on.
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->readAll(); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

QByteArray frame(const QString& body)
{
    return protocol::frameBody(body);
}

// The three parts of one refresh, each already framed, built once so that the timed runs measure
// only their handling, never their building.
struct Conversation
{
    QByteArray refresh;
    QByteArray items;
    QByteArray done;
};

// Row k gets id 100000 + k and fields derived from k; for k = 913 the price is $63.00 (50 + 913 %
// 900) and the date 2024-02-18 (month 1 + 913 % 12, day 1 + 913 % 28, both padded to two digits).
Conversation makeConversation(int rows)
{
    QStringList ids;
    ids.reserve(rows);
    for (int k = 1; k <= rows; ++k) {
        ids << QString::number(100000 + k);
    }
    Conversation c;
    // The refresh body carries the row count followed by every id, in the same order as the items
    // that follow.
    c.refresh =
        frame(protocol::makeBody(QStringLiteral("MAIN_LISTREFRESH¦"), QStringList{QString::number(rows)} + ids));
    for (int k = 1; k <= rows; ++k) {
        c.items += frame(protocol::makeBody(
            QStringLiteral("MAIN_PUTLISTITEM¦"),
            {QString::number(k), QStringLiteral("Mountain bike, 21 speeds, nearly new #%1").arg(k),
             QStringLiteral("Sports > Cycling"), QStringLiteral("$%1.00").arg(50 + k % 900),
             QStringLiteral("2024-%1-%2").arg(1 + k % 12, 2, 10, QChar(u'0')).arg(1 + k % 28, 2, 10, QChar(u'0'))}));
    }
    // The closing message repeats the row count.
    c.done = frame(protocol::makeBody(QStringLiteral("MAIN_LISTREFRESHDONE¦"), {QString::number(rows)}));
    return c;
}

// Feeds bytes the way TCP hands them over: in pieces of one segment.
void feed(connection::ClientSession& session, const QByteArray& bytes)
{
    // A typical Ethernet segment's payload; 4000 bytes go in as 1460, 1460 and 1080, so frames are
    // cut at arbitrary points and the session must join pieces across receive calls.
    constexpr qsizetype Segment = 1460;
    for (qsizetype at = 0; at < bytes.size(); at += Segment) {
        session.receive(QByteArrayView(bytes.constData() + at, std::min(Segment, bytes.size() - at)));
    }
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Builds a window of its own with four fixed rows, lets one pass of events lay it out and paint,
// then grabs it; the return value becomes the process's exit status.
int screenshot(connection::ClientSession& session, ui::Prompts& prompts, const QString& path)
{
    auto* window = new listings::MainWindow(session, prompts, connection::ProgramServices{});
    // The member is set before load(), the same order the timed runs use.
    session.setCurrentMember({.username = QStringLiteral("alice")});
    window->load();
    window->setGreeting(QStringLiteral("Welcome Alice Smith to Hollowquay!"),
                        QStringLiteral("in Halifax, Nova Scotia, Canada"));
    const QStringList ids{QStringLiteral("1042"), QStringLiteral("1043"), QStringLiteral("1057"),
                          QStringLiteral("1101")};
    const QStringList rows[] = {
        {QStringLiteral("Mountain bike, 21 speeds"), QStringLiteral("Sports"), QStringLiteral("$250.00"),
         QStringLiteral("2024-03-02")},
        {QStringLiteral("Oak dining table and four chairs"), QStringLiteral("Furniture"), QStringLiteral("$400.00"),
         QStringLiteral("2024-03-05")},
        {QStringLiteral("Guitar lessons for beginners"), QStringLiteral("Services"), QStringLiteral("Please Contact"),
         QStringLiteral("2024-03-11")},
        {QStringLiteral("Winter tyres 205/55R16"), QStringLiteral("Automotive"), QStringLiteral("Swap"),
         QStringLiteral("2024-03-17")},
    };
    // Same sequence as the timed conversation: the refresh with count and ids, the items numbered
    // from 1, then the closing count.
    feed(session, frame(protocol::makeBody(QStringLiteral("MAIN_LISTREFRESH¦"),
                                           QStringList{QString::number(ids.size())} + ids)));
    for (int k = 0; k < ids.size(); ++k) {
        feed(session, frame(protocol::makeBody(QStringLiteral("MAIN_PUTLISTITEM¦"),
                                               QStringList{QString::number(k + 1)} + rows[k])));
    }
    feed(session, frame(protocol::makeBody(QStringLiteral("MAIN_LISTREFRESHDONE¦"), {QString::number(ids.size())})));
    QApplication::processEvents();
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    delete window;
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen by default so the benchmark runs without a display; a platform already chosen in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows per refresh."),
                                        QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Refreshes to time."),
                                        QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"), QStringLiteral("Render the window to a PNG."),
                                        QStringLiteral("file"));
    parser.addOptions({rowsOption, runsOption, shotOption});
    parser.addHelpOption();
    parser.process(app);

    // The sink must exist and be listening before the session connects to its port.
    Sink sink;
    connection::Endpoints endpoints;
    connection::ClientSession session(endpoints);
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), sink.port());
    // Blocks up to five seconds; with no connection the window's requests would have nowhere to
    // go.
    if (!session.mainSocket()->waitForConnected(5000)) {
        std::fprintf(stderr, "no loopback connection\n");
        return 1;
    }
    SilentPrompts prompts;
    if (parser.isSet(shotOption)) {
        return screenshot(session, prompts, parser.value(shotOption));
    }

    // A value that is missing, non-numeric or below 1 becomes 1, since toInt gives 0 for text it
    // cannot read.
    const int rows = std::max(1, parser.value(rowsOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const Conversation conversation = makeConversation(rows);

    // One window serves every run, so each later run replaces the previous run's rows rather than
    // filling an empty list.
    auto* window = new listings::MainWindow(session, prompts, connection::ProgramServices{});
    session.setCurrentMember({.username = QStringLiteral("alice")});
    window->load();
    QApplication::processEvents();
    auto* list = window->findChild<QTreeView*>(QStringLiteral("lvMyListings"));

    std::vector<double> handling;
    std::vector<double> painting;
    std::printf("My Listings refresh, %d rows (LISTREFRESH, %d PUTLISTITEM, LISTREFRESHDONE), offscreen\n", rows, rows);
    for (int run = 0; run < runs; ++run) {
        // Asked before the timer starts, so sending the request is not counted; the request goes
        // to the sink, which discards it.
        window->refreshMyListings();
        QElapsedTimer timer;
        timer.start();
        feed(session, conversation.refresh);
        const qint64 afterRefresh = timer.nsecsElapsed();
        feed(session, conversation.items);
        const qint64 afterItems = timer.nsecsElapsed();
        feed(session, conversation.done);
        // The three figures split the handling by message kind; handled is their sum, from the
        // first byte fed to the last.
        const qint64 handled = timer.nsecsElapsed();
        // What the user waits for includes the repaint that the changes scheduled.
        QApplication::processEvents();
        const qint64 painted = timer.nsecsElapsed();
        // The row count alone could match after an earlier run; a non-empty second column of the
        // last row shows the final item of this run reached the model.
        if (list->model()->rowCount() != rows || list->model()->index(rows - 1, 1).data().toString().isEmpty()) {
            std::fprintf(stderr, "the list was not filled\n");
            return 1;
        }
        std::printf("run %d: LISTREFRESH %.1f ms, PUTLISTITEM %.1f ms, DONE %.1f ms, handled %.1f ms, "
                    "with repaint %.1f ms\n",
                    run + 1, ms(afterRefresh), ms(afterItems - afterRefresh), ms(handled - afterItems), ms(handled),
                    ms(painted));
        handling.push_back(ms(handled));
        painting.push_back(ms(painted));
        // Let the sink take the window's requests before the next run.
        while (session.mainSocket()->bytesToWrite() > 0) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    // For an even number of runs the index size / 2 picks the upper of the two middle values; with
    // 7 runs it is the 4th.
    std::sort(handling.begin(), handling.end());
    std::sort(painting.begin(), painting.end());
    std::printf("median: handled %.1f ms, with repaint %.1f ms (target under 250 ms)\n", handling[handling.size() / 2],
                painting[painting.size() / 2]);
    delete window;
    return 0;
}
