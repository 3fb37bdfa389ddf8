/*
 * Produces test pictures and writes them to disk: makePicture draws gradients with fine stripes,
 * and writeGif encodes an image by hand into GIF. writeGif quantises each pixel to a palette index
 * and sends every index as its own uncompressed code. It clears the code table often enough that
 * every code fits one byte, then splits the codes into length-prefixed sub-blocks. writeJpeg hands
 * the image to Qt's JPEG writer at the given quality.
 */
#include "testimages.h"

#include <QFile>
#include <QImageWriter>

namespace hq::phototest {

QImage makePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // std::max guards against a width or height of 1; with width 48, x = 0 gives red 0 and
            // x = 47 gives red 255.
            const int red = x * 255 / std::max(1, width - 1);
            const int green = y * 255 / std::max(1, height - 1);
            // Stripes a few pixels wide in the right half: detail that only a proper filter averages.
            const int blue = (x > width / 2 && (x / 3) % 2 == 0) ? 255 : 40;
            line[x] = qRgb(red, green, blue);
        }
    }
    return image;
}

namespace {

void put16(QByteArray& out, int value)
{
    // Low byte first, as GIF stores 16-bit fields: a width of 640 is written as 0x80 then 0x02.
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

} // namespace

bool writeGif(const QImage& image, const QString& path)
{
    // 128 colours: 4 levels of red, 8 of green, 4 of blue.
    QByteArray out("GIF89a");
    put16(out, image.width());
    put16(out, image.height());
    out.append(char(0xF6)); // global table, 7 bits per colour index -> 128 entries
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 128; ++i) {
        out.append(char(((i >> 5) & 3) * 85));
        out.append(char(((i >> 2) & 7) * 36));
        out.append(char((i & 3) * 85));
    }
    out.append(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, image.width());
    put16(out, image.height());
    out.append(char(0));
    out.append(char(7)); // minimum code size: codes are 8 bits wide until the table grows
    constexpr int Clear = 128;
    constexpr int End = 129;
    QByteArray codes;
    int sinceClear = 0;
    codes.append(char(Clear));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // A pixel (255, 0, 40) gives red 1020/256 = 3, green 0 and blue 160/256 = 0, so index
            // 3 << 5 = 96, whose palette entry is (255, 0, 0).
            const int index = ((qRed(p) * 4 / 256) << 5) | ((qGreen(p) * 8 / 256) << 2) | (qBlue(p) * 4 / 256);
            codes.append(char(index));
            // After a clear the decoder's table holds 130 fixed entries and grows by at most one
            // per code, so 100 codes keep it well below 256 and each code still fits one byte.
            if (++sinceClear == 100) {
                codes.append(char(Clear));
                sinceClear = 0;
            }
        }
    }
    codes.append(char(End));
    // GIF data sub-blocks hold at most 255 bytes, each preceded by its length; the zero byte after
    // the loop ends the image data.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(';');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

bool writeJpeg(const QImage& image, const QString& path, int quality)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    return writer.write(image);
}

} // namespace hq::phototest
