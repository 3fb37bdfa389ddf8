// A location list message of 9,999 names, in no order and mixed case, handled as the edit profile
// window handles it: the receive loop cuts the frame, the dispatcher runs the country list's
// handler, which parses the counted list, sorts it once, fills the drop-down in one go and selects
// "<Select>" (raising the list's Click handling, whose requests are dropped: nothing is connected).
//
//   bench_locationlist [--names N] [--runs N]

#include "account/locationcascade.h"
#include "account/profileform.h"
#include "connection/session.h"
#include "protocol/wire.h"
#include "ui/controls.h"
#include "ui/countedlist.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace hq;

namespace {

QStringList makeNames(int count)
{
    QRandomGenerator random(20261213);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ -'.");
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name;
        const int length = 4 + int(random.bounded(18));
        for (int k = 0; k < length; ++k) {
            name += letters.at(int(random.bounded(letters.size())));
        }
        names << name + QString::number(i);
    }
    return names;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The machine is shared: the processor time of this thread is the figure, the wall time is shown too.
struct Figures
{
    double cpuMedian = 0;
    double cpuWorst = 0;
    double wallMedian = 0;
};

template <typename Work> Figures measure(int runs, Work work)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double start = threadCpuMs();
        work();
        cpu.push_back(threadCpuMs() - start);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2]};
}

void print(const char* what, const Figures& f)
{
    std::printf("  %-30s %8.2f / %8.2f   (wall median %8.2f)\n", what, f.cpuMedian, f.cpuWorst, f.wallMedian);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("names"), QStringLiteral("Names in the list."), QStringLiteral("N"), QStringLiteral("9999")});
    parser.addOption(
        {QStringLiteral("runs"), QStringLiteral("Timed runs."), QStringLiteral("N"), QStringLiteral("15")});
    parser.process(app);
    const int count = std::max(1, parser.value(QStringLiteral("names")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const QStringList names = makeNames(count);
    const QByteArray framed =
        protocol::frameBody(protocol::makeBody(u"EP_COUNTRYDATA¦", QStringList{QString::number(count)} + names));

    connection::ClientSession session(connection::Endpoints{});
    QWidget host;
    QLineEdit username(&host), password(&host), firstName(&host), lastName(&host), locatedIn(&host), email(&host),
        phone(&host);
    QComboBox country(&host), provState(&host), cityTown(&host);
    const account::ProfileForm form{&username,  &password, nullptr,    &firstName, &lastName, &country,
                                    &provState, &cityTown, &locatedIn, &email,     &phone};
    account::LocationCascade cascade(session, account::ProfileFamily::EditProfile, form, &host);
    host.show();

    // The whole handling of one arrival, as the window meets it.
    const Figures arrival = measure(runs, [&] { session.receive(framed); });
    if (country.count() != count + 1 || country.currentText() != ui::SelectEntry) {
        std::fprintf(stderr, "the list was not filled as expected\n");
        return 1;
    }

    // Its parts: the counted list taken from a parsed message, and the sort and fill.
    const protocol::WireMessage message = protocol::WireMessage::fromText(
        protocol::makeBody(u"EP_COUNTRYDATA¦", QStringList{QString::number(count)} + names));
    const Figures parse = measure(runs, [&] { (void)protocol::countedListEntries(message); });
    QComboBox alone;
    const Figures fill = measure(runs, [&] { ui::fillSortedList(&alone, names); });
    const Figures sortOnly = measure(runs, [&] {
        QStringList copy = names;
        protocol::sortListEntries(copy);
    });
    QStringList sorted = names;
    protocol::sortListEntries(sorted);
    const Figures fillOnly = measure(runs, [&] { ui::fillSilently(&alone, sorted); });

    std::printf("location list of %d names, %d runs: processor time of the handling, median / worst, ms\n", count,
                runs);
    print("arrival to filled drop-down", arrival);
    std::printf("  (target: under 50 ms)\n");
    print("counted list from the message", parse);
    print("sort and fill", fill);
    print("  of which the sort", sortOnly);
    print("  of which the fill", fillOnly);
    return 0;
}
