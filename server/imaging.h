#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace hq::server {

inline constexpr qsizetype BmpFileHeaderSize = 14;
// The file header and a BITMAPINFOHEADER: the only header the client writes.
inline constexpr qsizetype BmpHeaderSize = 54;

// The size that a BMP file states in its own header, or -1 when the bytes do not start a BMP.
qint64 bmpDeclaredSize(QByteArrayView header);

// The size of the largest file readBmp accepts for these bounds.
qint64 maxBmpSize(int maxWidth, int maxHeight);

// Pixels as a BMP file stores them: rows of blue, green, red bytes, bottom row first, each row
// padded to four bytes.
struct Bitmap
{
    int width = 0;
    int height = 0;
    int stride = 0;
    QByteArray rows;
};

// Reads the one form of photo the client sends: a 24-bit uncompressed BMP with a 54-byte header,
// bottom-up, at most maxWidth x maxHeight, whose length is exactly what its header says. Any other
// header, compression, depth, size or length is refused, so that every pixel comes from the file.
std::optional<Bitmap> readBmp(QByteArrayView file, int maxWidth, int maxHeight);

inline constexpr char JpegType[] = "image/jpeg";

// A JPEG of the pixels; empty when the encoder fails.
std::optional<QByteArray> encodeJpeg(const Bitmap& bitmap, int quality = 85);

// The JPEG that the pages serve for a received photo file: a function of the file's bytes alone.
std::optional<QByteArray> webPhoto(QByteArrayView file, int maxWidth, int maxHeight);

} // namespace hq::server
