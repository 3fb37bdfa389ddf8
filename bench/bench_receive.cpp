// The receive path, from bytes off the socket to the handler called with decoded fields.

#include "protocol/textcodec.h"
#include <connection/session.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

using namespace hq::connection;
using namespace hq::protocol;

namespace {

// Slices are 1,460 bytes, the usual TCP payload of one Ethernet segment, so a large frame arrives
// over many receive calls as it would from a socket.
constexpr qsizetype TcpPiece = 1460;

// Totals added by the handlers: run compares messages with the frames it expects, and chars goes
// to DoNotOptimize so that reading the decoded text is kept.
struct Counting
{
    qsizetype messages = 0;
    qsizetype fields = 0;
    qsizetype chars = 0;
};

// A session whose handlers count what they are given, as a window's would read it.
class Receiver
{
public:
    Receiver()
    {
        // One handler for each code that the three frame builders below produce; each handler
        // reads the field count and the length of the last field, so the decoded fields are
        // actually touched.
        for (const char* code : {"MAIN_PUTLISTITEM", "NM_TERMSOFUSE", "NM_COUNTRYDATA"}) {
            m_session.dispatcher().on(QString::fromLatin1(code), nullptr, [this](const WireMessage& m) {
                ++counts.messages;
                counts.fields += m.fieldCount();
                counts.chars += m.all().constLast().size();
            });
        }
    }

    // A piece of zero or less hands the whole input to one receive call; otherwise the input goes
    // in slices of at most piece bytes, for example 3,000 bytes with piece 1,460 become 1,460,
    // 1,460 and 80.
    void feed(QByteArrayView data, qsizetype piece)
    {
        if (piece <= 0) {
            m_session.receive(data);
            return;
        }
        for (qsizetype at = 0; at < data.size(); at += piece) {
            m_session.receive(data.sliced(at, std::min(piece, data.size() - at)));
        }
    }

    Counting counts;

private:
    // Default endpoints are enough, because bytes are handed to receive directly and no socket is
    // opened.
    ClientSession m_session{Endpoints{}};
};

// Ids start at 100000, so for up to 900,000 frames every id has six digits, and each frame is the
// same size.
QByteArray smallFrames(qsizetype count)
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i) {
        out += frameBody(
            makeBody(u"MAIN_PUTLISTITEM\u00A6", {QString::number(100000 + i), QStringLiteral("Blue bicycle, 21 gears"),
                                                 QStringLiteral("Price"), QStringLiteral("120.00")}));
    }
    return out;
}

// The sentence is repeated and then truncated, so the single field holds exactly the requested
// number of characters.
QByteArray largeFrame(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    const QString sentence = QStringLiteral("Listings must be lawful and honest! Prices in dollars; no spam. ");
    while (text.size() < bytes) {
        text += sentence;
    }
    text.truncate(bytes);
    return frameBody(makeBody(u"NM_TERMSOFUSE\u00A6", {text}));
}

// The first field is the count, followed by "Place 0" up to "Place N-1", the same layout as a
// counted list.
QByteArray nameList(qsizetype names)
{
    QStringList fields{QString::number(names)};
    for (qsizetype i = 0; i < names; ++i) {
        fields << QStringLiteral("Place %1").arg(i);
    }
    return frameBody(makeBody(u"NM_COUNTRYDATA\u00A6", fields));
}

// One Receiver serves every iteration, so counts build up. Each input holds whole frames, so the
// total must equal framesPerInput times iterations, and any shortfall marks the run as failed.
void run(benchmark::State& state, const QByteArray& input, qsizetype piece, qsizetype framesPerInput)
{
    Receiver receiver;
    for (auto _ : state) {
        receiver.feed(input, piece);
    }
    if (receiver.counts.messages != framesPerInput * qsizetype(state.iterations())) {
        state.SkipWithError("a frame was not handled");
    }
    benchmark::DoNotOptimize(receiver.counts.chars);
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
    state.counters["frames/s"] =
        benchmark::Counter(double(framesPerInput) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void smallFramesInOneArrival(benchmark::State& state)
{
    // Piece 0 means all the small frames arrive in a single receive call.
    run(state, smallFrames(state.range(0)), 0, state.range(0));
}

void largeFrameInTcpPieces(benchmark::State& state)
{
    run(state, largeFrame(state.range(0)), TcpPiece, 1);
}

void nameListMessage(benchmark::State& state)
{
    run(state, nameList(state.range(0)), TcpPiece, 1);
}

// Medians of a few repetitions, as the machine may be busy with other work.
BENCHMARK(smallFramesInOneArrival)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Each benchmark takes two arguments, one twice the other, and main's linearity pairs name exactly
// these arguments.
BENCHMARK(largeFrameInTcpPieces)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(nameListMessage)
    ->Arg(9'999)
    ->Arg(19'998)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps each run's time per iteration, for the linearity check printed after the table.
class Recorder : public benchmark::ConsoleReporter
{
public:
    // No colours into a file or a pipe.
    Recorder()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {}

    // Only the median aggregates are printed. Their adjusted CPU time is stored under
    // "function/args", for example "nameListMessage/9999". If there are no medians, as when
    // repetitions are turned off, the runs are printed unchanged.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> medians;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians.push_back(run);
                if (!run.error_occurred) {
                    times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
                }
            }
        }
        ConsoleReporter::ReportRuns(medians.empty() ? runs : medians);
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    // The flush makes the benchmark table appear before the linearity lines.
    std::fflush(stdout);
    std::printf("\nLinearity (processor time for twice the input / for the input; 2.00 or less is linear):\n");
    const std::pair<const char*, const char*> pairs[] = {
        {"smallFramesInOneArrival/10000", "smallFramesInOneArrival/20000"},
        {"largeFrameInTcpPieces/1048576", "largeFrameInTcpPieces/2097152"},
        {"nameListMessage/9999", "nameListMessage/19998"},
    };
    // A ratio is printed only when both runs were recorded and the first is above zero; for
    // example 4.0 ms and 8.4 ms give 2.10.
    for (const auto& [once, twice] : pairs) {
        const auto a = recorder.times.find(once);
        const auto b = recorder.times.find(twice);
        if (a != recorder.times.end() && b != recorder.times.end() && a->second > 0) {
            std::printf("  %-32s %.2f\n", twice, b->second / a->second);
        }
    }
    return 0;
}
