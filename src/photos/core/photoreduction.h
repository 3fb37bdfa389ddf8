#pragma once

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace hq::photos {

// The box every prepared photo is reduced to fit.
inline constexpr int MaxPhotoWidth = 600;
inline constexpr int MaxPhotoHeight = 450;
inline constexpr int MaxDivisor = 20;

// Both sides of a photo divided by the same whole number: the first of 1..20 that makes it fit,
// or 20. Fractions are kept; a photo that fits already is never enlarged.
struct Reduction
{
    int divisor = 1;
    double width = 0;
    double height = 0;

    // The fractional sizes rounded to whole pixels, never below one.
    QSize pixelSize() const;
};
Reduction reductionFor(QSize source);

// The slot's status texts, exactly as the member sees them.
namespace status {
// What every status begins with.
QString prefix();
QString selectPhoto();
QString photoSelected();
QString compressing();
QString startingTransfer();
QString uploading();
QString uploadDone();
// Failures (the photo stays chosen; the member may try again or choose another).
QString unreadable();
QString cannotWrite();
QString cannotConnect();
QString connectionLost();
QString notConnected();
// Another window's photos hold the photo connection: this one's go once they are sent.
QString waitingForConnection();
} // namespace status

// "temp" in the per-user cache folder; created when missing. Empty when it cannot be made.
QString photoTempFolder();

// The prepared file's name: upload id, "(n)-", upload name, with every space and then every comma
// removed. The server chooses both texts, so the result is kept one plain file name: folder
// separators, control characters and leading dots go, and an empty result gets a safe name.
QString preparedFileName(const QString& uploadId, int slot, const QString& uploadName);

// One photo reduced to its prepared size (upright by its EXIF orientation), or why it could not be.
struct ReducedPhoto
{
    QImage image;
    QSize sourceSize; // after orientation
    QString error;    // empty on success

    bool isValid() const { return error.isEmpty() && !image.isNull(); }
};

// Reads and reduces a BMP, GIF or JPEG file, upright by its EXIF orientation and then turned by the
// member a quarter clockwise quarterTurns times (negative: anticlockwise); the reduction rule then
// applies to the turned photo. Decodes JPEGs at a reduced size where the format allows it, then
// scales smoothly to the exact target. Safe to run on a worker thread.
// A format that must be decoded whole (BMP, GIF) takes up to 512 MB while it is read, so such full
// decodes run one at a time in the whole program; one that waits for its turn, or has just decoded,
// gives up as soon as stillWanted says no (the result then has an error).
ReducedPhoto reducePhoto(const QString& path, int quarterTurns = 0, const std::function<bool()>& stillWanted = {});

// Quarter turns clockwise folded into 0..3.
int normalTurns(int quarterTurns);

// Full decodes since the last reset: how many began, and the most that ran at once.
struct FullDecodeCounts
{
    int started = 0;
    int peak = 0;
};
FullDecodeCounts fullDecodeCounts();
void resetFullDecodeCounts();
// Blocks until no reduction of a kept photo runs or waits; false when the time ran out.
bool waitForReductions(int timeoutMs);

// Writes the image as a BMP file (whatever the name's extension), replacing a file of that name.
// Returns the full path, or an empty text with *error set.
QString writePreparedPhoto(const QImage& image, const QString& folder, const QString& fileName, QString* error);

// One slot's photo, reduced in the background as soon as it is chosen and kept, so that the
// transfer only has to write it. A photo changed on disk since is reduced again. A new choice, or
// the end of the slot, discards the reduction under way: it is dropped before its decode, or just
// after it.
class KeptReduction final : public QObject
{
    Q_OBJECT

public:
    explicit KeptReduction(QObject* parent = nullptr);
    ~KeptReduction() override;

    // Starts reducing path, turned by quarterTurns (an empty path forgets the kept photo).
    void choose(const QString& path, int quarterTurns = 0);
    QString path() const { return m_path; }
    int quarterTurns() const { return m_turns; }

    // The kept result for the chosen path; a fresh reduction when the file changed since.
    QFuture<ReducedPhoto> result();

Q_SIGNALS:
    // The reduction of the current path is done (also when it failed).
    void reduced(const hq::photos::ReducedPhoto& photo);

private:
    void start();

    QString m_path;
    int m_turns = 0;
    QDateTime m_modified;
    qint64 m_size = -1;
    QFuture<ReducedPhoto> m_future;
    // The generation of the latest reduction; the workers read it to see that theirs is wanted.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace hq::photos
