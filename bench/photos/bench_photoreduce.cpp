// Time to reduce a photo to its prepared size, beside a full decode plus smooth scale of the same
// file, and the peak memory of a process that reduces the largest photo. Figures are printed.
#include "photos/core/photoreduction.h"
#include "photos/testimages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace hq::photos;

namespace {

// Times reducePhoto against a full QImageReader decode plus a smooth scale to the same reduced
// size, for four generated photos, and prints a median for each way. Each case writes its picture
// into a temporary folder, then medianMs times the reduction, the plain full decode and the full
// decode with the limit lifted. A failed run shows as "cannot load". Finally this executable is
// run again with --reduce-once on the largest file, and the child's peak resident size, from
// peakRssKb, is read back from its output.
double medianMs(int runs, const std::function<bool()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // One failed run makes the whole figure -1.
        if (!work()) {
            return -1;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // Takes the upper middle after sorting: index 2 for 5 runs, and for an even count the later of
    // the two middle values.
    return times[times.size() / 2];
}

QImage fullDecodeAndScale(const QString& path, bool raiseLimit)
{
    QImageReader reader(path);
    // Applies the file's orientation before the size is taken, so the scale target matches the
    // turned picture.
    reader.setAutoTransform(true);
    if (raiseLimit) {
        // Zero lifts QImageReader's allocation limit, so the third column shows how a large photo
        // fares without that limit.
        reader.setAllocationLimit(0);
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Scales to the pixel size that reductionFor gives for the decoded size. Aspect ratio is
    // ignored because that size is taken as final.
    return image.scaled(reductionFor(image.size()).pixelSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Same reading of VmHWM in kB as in the choosing bench; -1 if unreadable.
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

} // namespace

int main(int argc, char** argv)
{
    // Child mode: reduce one file and print the peak resident memory of this process.
    if (argc == 3 && QByteArray(argv[1]) == "--reduce-once") {
        QCoreApplication app(argc, argv);
        const long before = peakRssKb();
        const ReducedPhoto photo = reducePhoto(QString::fromLocal8Bit(argv[2]));
        // Prints the peak before, the peak after, and 1 or 0 for a valid result. The parent uses
        // only the first two.
        std::printf("%ld %ld %d\n", before, peakRssKb(), photo.isValid() ? 1 : 0);
        return photo.isValid() ? 0 : 1;
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QSize size;
        bool gif;
        int runs;
    };
    const Case cases[] = {
        {"12000x9000 JPEG", {12000, 9000}, false, 5},
        {"4000x3000 JPEG", {4000, 3000}, false, 9},
        {"1600x1200 JPEG", {1600, 1200}, false, 15},
        {"2000x1500 GIF", {2000, 1500}, true, 9},
    };
    std::printf("%-18s %12s %14s %14s\n", "photo", "reduce ms", "full ms", "full+limit ms");
    QString largest;
    for (const Case& c : cases) {
        const QString path =
            dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'_') + QLatin1StringView(c.gif ? ".gif" : ".jpg"));
        {
            // The block frees the generated picture before timing starts.
            const QImage picture = hq::phototest::makePicture(c.size.width(), c.size.height());
            const bool written =
                c.gif ? hq::phototest::writeGif(picture, path) : hq::phototest::writeJpeg(picture, path);
            if (!written) {
                std::fprintf(stderr, "cannot write %s\n", c.name);
                return 1;
            }
        }
        // Only the 12000-wide file is kept, for the memory run.
        if (c.size.width() == 12000) {
            largest = path;
        }
        const double fast = medianMs(c.runs, [&path] { return reducePhoto(path).isValid(); });
        const double full = medianMs(c.runs, [&path] { return !fullDecodeAndScale(path, false).isNull(); });
        const double fullRaised = medianMs(c.runs, [&path] { return !fullDecodeAndScale(path, true).isNull(); });
        const auto show = [](double ms) { return ms < 0 ? QByteArray("cannot load") : QByteArray::number(ms, 'f', 1); };
        std::printf("%-18s %12s %14s %14s\n", c.name, show(fast).constData(), show(full).constData(),
                    show(fullRaised).constData());
    }

    QProcess child;
    // A fresh process, so its peak reflects a single reduction and none of the timed runs above.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reduce-once"), largest});
    child.waitForFinished(60000);
    // value() yields an empty field for anything missing, so a failed child prints 0 MB instead of
    // stopping.
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    std::printf("peak resident memory reducing 12000x9000 JPEG: %.1f MB (%.1f MB before reducing; target < 200 MB)\n",
                figures.value(1).toDouble() / 1024.0, figures.value(0).toDouble() / 1024.0);
    return 0;
}
