#pragma once

#include "store.h"

#include <QByteArrayView>
#include <QImage>

#include <optional>

namespace hq::server {

inline constexpr qsizetype BmpFileHeaderSize = 14;

// The size that a BMP file states in its own header, or -1 when the bytes do not start a BMP.
qint64 bmpDeclaredSize(QByteArrayView header);

// Decodes a whole BMP file after checking what its headers claim, so that a small file cannot ask
// for a huge picture: at most maxSide pixels a side and maxPixels in all. Empty when it is not an
// acceptable bitmap.
std::optional<QImage> decodeBmp(QByteArrayView bytes, int maxSide, qint64 maxPixels);

// The picture as the pages serve it.
Photo encodeWebImage(const QImage& image);

} // namespace hq::server
