// Peak memory while a member chooses eight 12000 x 9000 bitmaps within a second in the four
// photo slots: each choice starts a reduction at once, and a bitmap is decoded whole (432 MB).
// The bitmaps are written row by row into a temporary folder; the choosing runs in a child
// process so that its peak resident memory is its own. Figures are printed; the goal is < 700 MB.
#include "photos/core/photoreduction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

using namespace hq::photos;

namespace {

// Writes eight large bitmaps, then runs this same executable again as a child that chooses them
// into four reduction slots and reports its memory and timings. The parent writes the files with
// writeBitmap, starts the child with --choose and the paths, and reads the child's standard output
// as seven numbers by position. In the child, choose resets the decode counts and chooses each
// file into a KeptReduction, with runEvents gaps between choices. It then waits for every slot's
// reduced signal and prints the figures, with peakRssKb giving the peak before and after.
constexpr int Width = 12000;
constexpr int Height = 9000;
constexpr int Choices = 8;
constexpr int Slots = 4;
// Eight choices leave seven gaps: 7 × 125 = 875 ms, so every choice falls within a second.
constexpr int ChoiceGapMs = 125;

// Low byte first, as the bitmap header stores its numbers: 0x1234 is written as 0x34 then 0x12.
void put16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xFF)).append(char(value >> 8));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, quint16(value & 0xFFFF));
    put16(out, quint16(value >> 16));
}

// A 24-bit bitmap written a row at a time, so that making it takes almost no memory.
bool writeBitmap(const QString& path, int shade)
{
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 + 3 = 18, masked to 16.
    // Here 12000 × 3 = 36000 is already a multiple of four.
    const quint32 rowBytes = (Width * 3 + 3) & ~3u;
    QByteArray header;
    header.append("BM");
    // Whole file size: 54 header bytes plus 36000 × 9000 = 324,000,000 pixel bytes.
    put32(header, 54 + rowBytes * Height);
    put32(header, 0);
    // Pixels start after the 14-byte file header and the 40-byte info header, which is why the
    // offset is 54.
    put32(header, 54);
    put32(header, 40);
    put32(header, Width);
    put32(header, Height);
    put16(header, 1);
    put16(header, 24);
    put32(header, 0);
    put32(header, rowBytes * Height);
    put32(header, 2835);
    put32(header, 2835);
    put32(header, 0);
    put32(header, 0);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size()) {
        return false;
    }
    // The only buffer is this single 36000-byte row, refilled for each of the 9000 rows.
    QByteArray row(qsizetype(rowBytes), '\0');
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // The masks wrap values at 256. The shade shifts the pattern, so no two files hold the
            // same pixels.
            row[3 * x] = char((x / 40 + shade) & 0xFF);
            row[3 * x + 1] = char((y / 40) & 0xFF);
            row[3 * x + 2] = char(((x + y) / 80 + 3 * shade) & 0xFF);
        }
        if (file.write(row) != row.size()) {
            return false;
        }
    }
    return true;
}

// Reads the VmHWM line, the peak resident size in kB: "VmHWM:   512000 kB" gives 512000. Returns
// -1 when /proc cannot be read or the line is absent.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// A nested loop quit by a single-shot timer, so queued signals such as reduced are delivered while
// waiting.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Child mode: choose the files in turn, one slot after another, and wait for every slot's photo.
int choose(const QStringList& files)
{
    // Taken before any slot exists, so the printed pair separates the baseline from what choosing
    // adds.
    const long before = peakRssKb();
    resetFullDecodeCounts();
    // Each slot's reduced signal sets that slot's own ready and valid flags through the captured
    // references. The objects are destroyed when choose returns, so the lambdas never outlive the
    // arrays.
    std::array<std::unique_ptr<KeptReduction>, Slots> kept;
    std::array<bool, Slots> ready{};
    std::array<bool, Slots> valid{};
    for (int slot = 0; slot < Slots; ++slot) {
        kept[slot] = std::make_unique<KeptReduction>();
        QObject::connect(kept[slot].get(), &KeptReduction::reduced, kept[slot].get(),
                         [&ready, &valid, slot](const ReducedPhoto& photo) {
                             ready[slot] = true;
                             valid[slot] = photo.isValid();
                         });
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < files.size(); ++i) {
        // With eight files and four slots, files 4 to 7 are chosen again into slots 0 to 3.
        // Clearing ready first means the slot counts as done only after a reduced signal that
        // comes after this point.
        ready[i % Slots] = false;
        kept[i % Slots]->choose(files[i]);
        // There is no gap after the last choice, so chosenMs covers the choosing alone.
        if (i + 1 < files.size()) {
            runEvents(ChoiceGapMs);
        }
    }
    const qint64 chosenMs = timer.elapsed();
    // Gives up after five minutes in all, polling in 20 ms rounds of events.
    while (!std::all_of(ready.begin(), ready.end(), [](bool done) { return done; }) && timer.elapsed() < 300000) {
        runEvents(20);
    }
    const qint64 doneMs = timer.elapsed();
    const FullDecodeCounts counts = fullDecodeCounts();
    const bool allValid = std::all_of(valid.begin(), valid.end(), [](bool ok) { return ok; });
    // The fields, in the order the parent reads them: peak before, peak after, choosing ms, done
    // ms, decodes begun, most at once, all valid.
    std::printf("%ld %ld %lld %lld %d %d %d\n", before, peakRssKb(), static_cast<long long>(chosenMs),
                static_cast<long long>(doneMs), counts.started, counts.peak, allValid ? 1 : 0);
    return allValid ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--choose") {
        QStringList files;
        for (int i = 2; i < argc; ++i) {
            files << QString::fromLocal8Bit(argv[i]);
        }
        return choose(files);
    }

    QTemporaryDir dir;
    QStringList files;
    QElapsedTimer writing;
    writing.start();
    for (int i = 0; i < Choices; ++i) {
        files << dir.filePath(QStringLiteral("photo-%1.bmp").arg(i));
        // The shade is 29 × i, from 0 for the first file to 203 for the eighth.
        if (!writeBitmap(files.last(), 29 * i)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(files.last()));
            return 1;
        }
    }
    std::printf("wrote %d bitmaps of %dx%d in %.1f s\n", Choices, Width, Height, double(writing.elapsed()) / 1000.0);

    QProcess child;
    // The child's errors pass through to this process, while its standard output is kept for
    // parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--choose")} + files);
    child.waitForFinished(600000);
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    // Fewer than seven fields means the child printed nothing usable, for example after timing out
    // or crashing.
    if (f.size() < 7) {
        std::fprintf(stderr, "the choosing process gave no figures\n");
        return 1;
    }
    std::printf("eight choices in four slots over %s ms; every slot's photo ready after %s ms (%s)\n",
                f.value(2).constData(), f.value(3).constData(), f.value(6) == "1" ? "all reduced" : "SOME FAILED");
    std::printf("full decodes: %s begun, at most %s at once\n", f.value(4).constData(), f.value(5).constData());
    std::printf("peak resident memory: %.1f MB (%.1f MB before choosing; goal < 700 MB)\n",
                f.value(1).toDouble() / 1024.0, f.value(0).toDouble() / 1024.0);
    return 0;
}
