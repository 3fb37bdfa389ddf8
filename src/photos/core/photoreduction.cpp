/*
 * Shrinks a chosen photo on a worker thread to fit MaxPhotoWidth by MaxPhotoHeight and writes it
 * out as a BMP, alongside the status texts the photo screens show. reducePhoto reads the photo
 * with its EXIF orientation applied and decodes it at a reduced size where the format allows.
 * Otherwise it waits for the single process-wide full-decode turn. It then scales the photo,
 * applies the member's quarter turns and flattens it to RGB32. KeptReduction keeps one reduction
 * running per chosen file on a dedicated pool. A shared generation counter makes older runs give
 * up, and their results are never reported.
 */
#include "photoreduction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <optional>

namespace hq::photos {

namespace {

// A name the server cannot turn into anything but one file in the temp folder.
constexpr qsizetype MaxPreparedNameLength = 120;

// JPEG decoders reduce by 1/2, 1/4 or 1/8 almost for free while decoding. The decoded picture is
// kept at least twice the target, so that the final smooth scale still averages away fine detail.
constexpr int MaxDecodeReduction = 8;
// Example for a photo stored 6400 wide with a target 800 wide: 6400/2 = 3200 ≥ 1600 gives 2,
// 6400/4 = 1600 ≥ 1600 gives 4, and 6400/8 = 800 < 1600 stops there. The photo is decoded 1600
// wide.
constexpr int DecodeMargin = 2;

// Formats that cannot decode at a reduced size are read whole; allow photos up to 12000 x 9000.
constexpr int FullDecodeLimitMb = 512;

// Qt's 270-degree value is Rotate90 combined with a mirror and flip, so this one flag tells when
// the EXIF turn swaps width and height.
bool swapsSides(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

// How often a reduction waiting for its turn asks whether it is still wanted.
constexpr int TurnPollMs = 20;

// One permit, so only one full decode runs at a time across the whole process. reducePhoto takes
// the permit, and FullDecodeTurn's destructor gives it back.
QSemaphore& fullDecodeGate()
{
    static QSemaphore gate(1);
    return gate;
}

// Feed fullDecodeCounts: the number started, the number running now and the highest number seen
// running at once.
std::atomic<int> fullDecodesRunning{0};
std::atomic<int> fullDecodesStarted{0};
std::atomic<int> fullDecodesPeak{0};

// One full decode's turn: held from before the read until the whole picture is gone.
class FullDecodeTurn
{
public:
    // Does not take the gate itself. The loop raises the peak to the running count, and retries
    // when another thread changes the peak between the load and the swap.
    FullDecodeTurn()
    {
        ++fullDecodesStarted;
        const int running = ++fullDecodesRunning;
        int peak = fullDecodesPeak.load();
        while (running > peak && !fullDecodesPeak.compare_exchange_weak(peak, running)) {
        }
    }
    ~FullDecodeTurn()
    {
        --fullDecodesRunning;
        fullDecodeGate().release();
    }
    FullDecodeTurn(const FullDecodeTurn&) = delete;
    FullDecodeTurn& operator=(const FullDecodeTurn&) = delete;
};

// The error a reduction returns when a newer choice has replaced it.
ReducedPhoto discarded()
{
    ReducedPhoto result;
    result.error = QStringLiteral("No longer wanted");
    return result;
}

// Reductions wait for their turn on threads of their own, never on the shared pool.
QThreadPool* reductionPool()
{
    // Created on first use and parented to the application, so it is deleted with it; the QPointer
    // then reads null and a new pool is made. With no application object, the global pool is used
    // instead. At most four reductions run at once.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return QThreadPool::globalInstance();
        }
        pool = new QThreadPool(app);
        pool->setMaxThreadCount(4);
    }
    return pool;
}

} // namespace

// Returns false if reductions are still running when timeoutMs runs out.
bool waitForReductions(int timeoutMs)
{
    return reductionPool()->waitForDone(timeoutMs);
}

FullDecodeCounts fullDecodeCounts()
{
    return FullDecodeCounts{fullDecodesStarted.load(), fullDecodesPeak.load()};
}

// The peak starts from the decodes still running, so a later peak counts them too.
void resetFullDecodeCounts()
{
    fullDecodesStarted = 0;
    fullDecodesPeak = fullDecodesRunning.load();
}

QSize Reduction::pixelSize() const
{
    // Rounds the fractional size and keeps each side at least 1 pixel.
    return QSize(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
}

// Tries divisors from 1 up to MaxDivisor and stops at the first one whose result fits both limits.
// If none fits, the last divisor tried is returned anyway.
Reduction reductionFor(QSize source)
{
    Reduction result;
    for (int d = 1; d <= MaxDivisor; ++d) {
        result = Reduction{d, double(source.width()) / d, double(source.height()) / d};
        if (result.width <= MaxPhotoWidth && result.height <= MaxPhotoHeight) {
            break;
        }
    }
    return result;
}

namespace status {
QString prefix()
{
    return QCoreApplication::translate("hq::photos::status", "Status: ");
}
QString selectPhoto()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Select Photo...");
}
QString photoSelected()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Photo Selected");
}
QString compressing()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Compressing Photo...");
}
QString startingTransfer()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Starting Transfer...");
}
QString uploading()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Uploading Photo...");
}
QString uploadDone()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Photo Upload Done.");
}
QString unreadable()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Cannot read this photo.");
}
QString cannotWrite()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Cannot prepare this photo.");
}
QString cannotConnect()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Upload failed (no photo server).");
}
QString connectionLost()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Upload failed (connection lost).");
}
QString notConnected()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Upload failed (not connected).");
}
QString waitingForConnection()
{
    return prefix() + QCoreApplication::translate("hq::photos::status", "Waiting for the other photos to be sent...");
}
} // namespace status

// Returns an empty string when there is no cache location or the folder cannot be made; otherwise
// the path ends in a slash.
QString photoTempFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) {
        return {};
    }
    const QString folder = QDir(cache).filePath(QStringLiteral("temp"));
    if (!QDir().mkpath(folder)) {
        return {};
    }
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

// Removes spaces, commas, slashes, backslashes and control characters, then any leading dots, and
// cuts the name to MaxPreparedNameLength characters. For example, id u7, slot 2 and name "my
// photo.jpg" give u7(2)-myphoto.jpg.
QString preparedFileName(const QString& uploadId, int slot, const QString& uploadName)
{
    QString name = uploadId + QStringLiteral("(%1)-").arg(slot) + uploadName;
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char(','));
    name.removeIf([](QChar c) { return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control; });
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == u'.') {
        ++dots;
    }
    name.remove(0, dots);
    if (name.size() > MaxPreparedNameLength) {
        name.truncate(MaxPreparedNameLength);
    }
    if (name.isEmpty()) {
        name = QStringLiteral("photo-%1.bmp").arg(slot);
    }
    return name;
}

// Brings any number of quarter turns into 0..3, negatives included: -1 gives ((-1 % 4) + 4) % 4 =
// 3.
int normalTurns(int quarterTurns)
{
    return ((quarterTurns % 4) + 4) % 4;
}

ReducedPhoto reducePhoto(const QString& path, int quarterTurns, const std::function<bool()>& stillWanted)
{
    const int turns = normalTurns(quarterTurns);
    // A stillWanted that is empty means the reduction is always wanted.
    const auto wanted = [&stillWanted] { return !stillWanted || stillWanted(); };
    ReducedPhoto result;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!reader.canRead() || !stored.isValid() || stored.isEmpty()) {
        result.error = reader.errorString();
        return result;
    }
    const bool swap = swapsSides(reader.transformation());
    // sourceSize is the upright size: a photo stored 4000 x 3000 with a 90-degree EXIF turn
    // reports 3000 x 4000.
    result.sourceSize = swap ? stored.transposed() : stored;
    // The member's turn comes after the EXIF one; the rule reduces the photo as it will be shown.
    const bool turnSwaps = turns % 2 == 1;
    // target is in the orientation the member sees. uprightTarget undoes the member's turn, and
    // storedTarget also undoes the EXIF turn, which gives the size to compare with the stored
    // pixels.
    const QSize target = reductionFor(turnSwaps ? result.sourceSize.transposed() : result.sourceSize).pixelSize();
    const QSize uprightTarget = turnSwaps ? target.transposed() : target;
    const QSize storedTarget = swap ? uprightTarget.transposed() : uprightTarget;

    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        int reduction = 1;
        while (reduction < MaxDecodeReduction &&
               stored.width() / (reduction * 2) >= storedTarget.width() * DecodeMargin &&
               stored.height() / (reduction * 2) >= storedTarget.height() * DecodeMargin) {
            reduction *= 2;
        }
        if (reduction > 1) {
            // Rounded up, so the decoded picture is never smaller than the stored size divided by
            // the reduction.
            reader.setScaledSize(
                QSize((stored.width() + reduction - 1) / reduction, (stored.height() + reduction - 1) / reduction));
        }
    }
    std::optional<FullDecodeTurn> turn;
    // Every TurnPollMs the loop checks whether a newer choice has replaced this one, so a
    // reduction nobody wants gives up before taking the turn.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setAllocationLimit(FullDecodeLimitMb);
        while (!fullDecodeGate().tryAcquire(1, TurnPollMs)) {
            if (!wanted()) {
                return discarded();
            }
        }
        // The gate is taken but no FullDecodeTurn owns it yet, so this path must release the
        // permit itself.
        if (!wanted()) {
            fullDecodeGate().release();
            return discarded();
        }
        turn.emplace();
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = reader.errorString();
        return result;
    }
    if (!wanted()) {
        return discarded();
    }
    // With auto-transform on, read() returns the picture upright, so it is scaled exactly to
    // uprightTarget, whose proportions already come from the photo.
    if (image.size() != uprightTarget) {
        image = image.scaled(uprightTarget, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The turn is released before the rotation and flattening, which work only on the reduced
    // picture.
    turn.reset();
    if (turns != 0) {
        // In Qt's y-down coordinates a positive angle turns clockwise, so one turn gives 90
        // degrees clockwise.
        image = image.transformed(QTransform().rotate(90.0 * turns));
    }
    if (image.hasAlphaChannel()) {
        // A bitmap has no transparency: see-through parts show white, as on a page.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(flat);
    } else if (image.format() != QImage::Format_RGB32) {
        // Opaque photos are converted too, so every result has the same 32-bit format.
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    result.image = std::move(image);
    return result;
}

// QSaveFile makes the file appear at path only once commit succeeds. Any failure returns an empty
// path and puts the reason in error.
QString writePreparedPhoto(const QImage& image, const QString& folder, const QString& fileName, QString* error)
{
    QString path = QDir(folder).filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return {};
    }
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image)) {
        *error = writer.errorString();
        file.cancelWriting();
        return {};
    }
    if (!file.commit()) {
        *error = file.errorString();
        return {};
    }
    return path;
}

KeptReduction::KeptReduction(QObject* parent)
    : QObject(parent)
{}

// Bumping the shared counter makes a running reduction give up at its next check, and stops its
// watcher from reporting.
KeptReduction::~KeptReduction()
{
    ++*m_generation;
}

// Every call, even one with the same path, makes earlier work stale. An empty path leaves no
// reduction at all.
void KeptReduction::choose(const QString& path, int quarterTurns)
{
    m_path = path;
    m_turns = normalTurns(quarterTurns);
    ++*m_generation;
    if (m_path.isEmpty()) {
        m_future = {};
        return;
    }
    start();
}

void KeptReduction::start()
{
    // The file's time and size are recorded so result() can tell whether the file changed; -1
    // marks a missing file.
    const QFileInfo info(m_path);
    m_modified = info.lastModified();
    m_size = info.exists() ? info.size() : -1;
    const quint64 generation = ++*m_generation;
    // The worker gets copies of the path, the turns and the shared counter, and it stays wanted
    // only while the counter still equals its generation.
    m_future = QtConcurrent::run(reductionPool(), [path = m_path, turns = m_turns, latest = m_generation, generation] {
        return reducePhoto(path, turns, [&latest, generation] { return latest->load() == generation; });
    });
    auto* watcher = new QFutureWatcher<ReducedPhoto>(this);
    // Only the newest run emits reduced; older watchers just delete themselves.
    connect(watcher, &QFutureWatcher<ReducedPhoto>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == m_generation->load()) {
            Q_EMIT reduced(watcher->result());
        }
    });
    watcher->setFuture(m_future);
}

QFuture<ReducedPhoto> KeptReduction::result()
{
    if (m_path.isEmpty()) {
        ReducedPhoto none;
        none.error = QStringLiteral("No photo chosen");
        return QtFuture::makeReadyFuture(none);
    }
    const QFileInfo info(m_path);
    // The kept reduction is reused unless none exists or the file's time or size has changed since
    // it started; in those cases it starts again.
    if (!m_future.isValid() || info.lastModified() != m_modified || (info.exists() ? info.size() : -1) != m_size) {
        start();
    }
    return m_future;
}

} // namespace hq::photos
