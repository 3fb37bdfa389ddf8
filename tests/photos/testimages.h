#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace hq::phototest {

// A picture with smooth areas and fine stripes, so that a careless reduction shows.
QImage makePicture(int width, int height);

// Qt reads GIF but cannot write it: a plain GIF writer (128 colours, LZW kept at 8-bit codes).
bool writeGif(const QImage& image, const QString& path);

bool writeJpeg(const QImage& image, const QString& path, int quality = 90);

} // namespace hq::phototest
