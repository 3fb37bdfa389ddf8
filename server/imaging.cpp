/*
 * Turns a photo file received from the client into the JPEG that the pages serve. `readBmp` checks
 * the fixed little-endian fields of a BMP header at their known offsets against the single layout
 * the client writes, and checks that the file length matches the width, height and row padding
 * exactly. Only then are the pixel rows copied out, and `encodeJpeg` compresses them with
 * libjpeg-turbo, reading them in BMP order. `webPhoto` chains these two steps. `maxBmpSize` gives
 * the largest length `readBmp` can accept, so a caller can cap how many bytes it collects before
 * parsing.
 */
#include "imaging.h"

#include <QtEndian>

#include <turbojpeg.h>

#include <memory>

namespace hq::server {

namespace {

// These readers do no bounds checking; each caller has already made sure the bytes reach past `at`
// plus the width read.
quint32 u32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

quint16 u16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

qint32 i32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.data() + at);
}

// A row of 3 bytes per pixel, rounded up to a multiple of four: width 3 gives 9, rounded to 12;
// width 4 gives exactly 12.
qint64 strideOf(qint64 width)
{
    return (width * 3 + 3) / 4 * 4;
}

// Deleter that lets a `unique_ptr` release the compressor handle on every return path.
struct TurboJpegHandle
{
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

qint64 bmpDeclaredSize(QByteArrayView header)
{
    // Offset 2 of the 14-byte file header holds the total file size.
    if (header.size() < BmpFileHeaderSize || header[0] != 'B' || header[1] != 'M') {
        return -1;
    }
    return u32(header, 2);
}

qint64 maxBmpSize(int maxWidth, int maxHeight)
{
    // Negative bounds are clamped to zero. For 640 x 480: a stride of 1920, times 480 is 921600,
    // plus the 54 header bytes gives 921654.
    return BmpHeaderSize + strideOf(std::max(0, maxWidth)) * std::max(0, maxHeight);
}

std::optional<Bitmap> readBmp(QByteArrayView file, int maxWidth, int maxHeight)
{
    // This length check comes first, because every fixed-offset read below reaches at most byte
    // 53.
    if (file.size() < BmpHeaderSize || bmpDeclaredSize(file) != file.size()) {
        return std::nullopt;
    }
    // Standard BMP fields: both reserved words are zero, pixels start at byte 54, the info header
    // is 40 bytes, there is 1 plane, 24 bits per pixel, no compression, and the palette counts are
    // zero.
    const bool header = u16(file, 6) == 0 && u16(file, 8) == 0 && u32(file, 10) == BmpHeaderSize &&
                        u32(file, 14) == 40 && u16(file, 26) == 1 && u16(file, 28) == 24 &&
                        u32(file, 30) == 0 /* uncompressed */ && u32(file, 46) == 0 && u32(file, 50) == 0;
    // Rows from the bottom up (a positive height), as the client writes them.
    const qint64 width = i32(file, 18);
    const qint64 height = i32(file, 22);
    // A negative height, which marks top-down rows, is refused along with empty or oversized
    // images.
    if (!header || width <= 0 || height <= 0 || width > maxWidth || height > maxHeight) {
        return std::nullopt;
    }
    const qint64 stride = strideOf(width);
    const qint64 pixelBytes = stride * height;
    const quint32 imageSize = u32(file, 34);
    // An uncompressed BMP may leave the image size as 0. For width 3 and height 2 the stride is
    // 12, so the pixel bytes are 24 and only a 78-byte file passes.
    if ((imageSize != 0 && imageSize != pixelBytes) || file.size() != BmpHeaderSize + pixelBytes) {
        return std::nullopt;
    }
    return Bitmap{int(width), int(height), int(stride), file.sliced(BmpHeaderSize).toByteArray()};
}

std::optional<QByteArray> encodeJpeg(const Bitmap& bitmap, int quality)
{
    // Rejects a bitmap whose rows are shorter than stride times height, so the encoder never reads
    // past the buffer.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.rows.size() < qint64(bitmap.stride) * bitmap.height) {
        return std::nullopt;
    }
    const std::unique_ptr<void, TurboJpegHandle> encoder(tjInitCompress());
    if (!encoder) {
        return std::nullopt;
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed =
        tjCompress2(encoder.get(), reinterpret_cast<const unsigned char*>(bitmap.rows.constData()), bitmap.width,
                    bitmap.stride, bitmap.height, TJPF_BGR, &jpeg, &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP);
    // Takes ownership before the failure check, so a buffer the library allocated is freed on both
    // paths.
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
    if (failed != 0 || !jpeg) {
        return std::nullopt;
    }
    // Copies the bytes out; `owned` then frees the library's buffer.
    return QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(size));
}

std::optional<QByteArray> webPhoto(QByteArrayView file, int maxWidth, int maxHeight)
{
    const auto bitmap = readBmp(file, maxWidth, maxHeight);
    // Uses the default quality of 85.
    return bitmap ? encodeJpeg(*bitmap) : std::nullopt;
}

} // namespace hq::server
