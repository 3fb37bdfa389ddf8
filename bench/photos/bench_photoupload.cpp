// From the start of the photo exchange (Next at the photo step) to its end with four 12000x9000
// JPEGs, against the scripted main peer and an in-process photo receiver, divided by the least
// time the protocol's pace allows; and the processor time the client spends meanwhile.
#include "connection/session.h"
#include "photos/core/photoupload.h"
#include "photos/photorig.h"
#include "photos/testimages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <cstdio>

using namespace hq;
using namespace hq::photos;

namespace {

// The slots as the window keeps them: each photo reduced in the background once chosen.
class KeptSlots final : public PhotoSlotAccess
{
public:
    std::array<QString, 4> paths;
    std::array<KeptReduction*, 4> kept{};
    std::array<qint64, 4> sizes{};

    QString photoPath(int slot) const override { return paths[slot - 1]; }
    QFuture<ReducedPhoto> reducedPhoto(int slot) override { return kept[slot - 1]->result(); }
    // When each status text was shown, from the start of the exchange.
    QElapsedTimer clock;
    QList<QPair<QString, double>> shown;
    void setPhotoStatus(int slot, const QString& text) override
    {
        shown.append({QString::number(slot) + QLatin1Char(' ') + text, double(clock.nsecsElapsed()) / 1e6});
    }
    void setUploadProgress(int slot, qint64, qint64 total) override { sizes[slot - 1] = total; }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int photos = argc > 1 ? std::clamp(QByteArray(argv[1]).toInt(), 1, 4) : 4;

    QTemporaryDir dir;
    KeptSlots slots;
    {
        const QImage picture = phototest::makePicture(12000, 9000);
        for (int i = 0; i < photos; ++i) {
            slots.paths[i] = dir.filePath(QStringLiteral("photo%1.jpg").arg(i + 1));
            phototest::writeJpeg(picture, slots.paths[i]);
        }
    }
    QElapsedTimer choosing;
    choosing.start();
    int reduced = 0;
    for (int i = 0; i < 4; ++i) {
        slots.kept[i] = new KeptReduction(&app);
        QObject::connect(slots.kept[i], &KeptReduction::reduced, &app, [&reduced] { ++reduced; });
        slots.kept[i]->choose(slots.paths[i]);
    }
    if (!QTest::qWaitFor([&] { return reduced == photos; }, 60000)) {
        std::fprintf(stderr, "reductions did not finish\n");
        return 1;
    }
    std::printf("background reduction of %d photos, chosen together: %lld ms\n", photos, qint64(choosing.elapsed()));

    phototest::PhotoRig rig;
    if (!rig.connectMain()) {
        return 1;
    }
    rig.answerUploadRequests(QStringLiteral("NL_"), QStringLiteral("B"));

    PhotoUploadSequence sequence(rig.session, UploadFamily::NewListing, QStringLiteral("1"), slots);
    bool done = false;
    bool failed = false;
    QObject::connect(&sequence, &PhotoUploadSequence::finished, &app, [&done] { done = true; });
    QObject::connect(&sequence, &PhotoUploadSequence::failed, &app, [&failed] { failed = true; });

    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    slots.clock.start();
    sequence.start();
    // A plain event loop, as the program runs: QTest's waits sleep between rounds of events.
    QEventLoop loop;
    QObject::connect(&sequence, &PhotoUploadSequence::finished, &loop, &QEventLoop::quit);
    QObject::connect(&sequence, &PhotoUploadSequence::failed, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    if (!done) {
        std::fprintf(stderr, "the exchange failed\n");
        return 1;
    }

    // The pace: 25 ms before preparing, 50 ms after the header, 50 ms after each chunk, then 50 ms
    // before the trailer, after it and after closing the file.
    double minimum = 0;
    qint64 chunks = 0;
    for (int i = 0; i < photos; ++i) {
        const qint64 n = (slots.sizes[i] + 1023) / 1024;
        chunks += n;
        minimum += 0.025 + 0.050 + double(n) * 0.050 + 0.150;
    }
    std::printf("photos %d, chunks %lld, protocol minimum %.3f s, measured %.3f s, ratio %.4f (target <= 1.03)\n",
                photos, chunks, minimum, wall, wall / minimum);
    if (qEnvironmentVariableIsSet("HQ_BENCH_PHASES")) {
        for (qsizetype i = 0; i < slots.shown.size(); ++i) {
            const double next = i + 1 < slots.shown.size() ? slots.shown.at(i + 1).second : wall * 1000;
            std::printf("  %-40s at %10.1f ms, lasts %9.1f ms\n", qPrintable(slots.shown.at(i).first),
                        slots.shown.at(i).second, next - slots.shown.at(i).second);
        }
    }
    std::printf("processor time during the exchange: %.3f s, %.2f%% of one core (target < 2%%)\n", cpu,
                100.0 * cpu / wall);
    return 0;
}
