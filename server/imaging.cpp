#include "imaging.h"

#include <QBuffer>
#include <QtEndian>

namespace hq::server {

qint64 bmpDeclaredSize(QByteArrayView header)
{
    if (header.size() < BmpFileHeaderSize || header[0] != 'B' || header[1] != 'M') {
        return -1;
    }
    return qFromLittleEndian<quint32>(header.data() + 2);
}

std::optional<QImage> decodeBmp(QByteArrayView bytes, int maxSide, qint64 maxPixels)
{
    constexpr qsizetype InfoStart = BmpFileHeaderSize;
    if (bmpDeclaredSize(bytes) != bytes.size() || bytes.size() < InfoStart + 12) {
        return std::nullopt;
    }
    const quint32 infoSize = qFromLittleEndian<quint32>(bytes.data() + InfoStart);
    qint64 width = 0;
    qint64 height = 0;
    if (infoSize == 12) {
        width = qFromLittleEndian<qint16>(bytes.data() + InfoStart + 4);
        height = qFromLittleEndian<qint16>(bytes.data() + InfoStart + 6);
    } else if (infoSize >= 40 && bytes.size() >= InfoStart + 40) {
        width = qFromLittleEndian<qint32>(bytes.data() + InfoStart + 4);
        height = qFromLittleEndian<qint32>(bytes.data() + InfoStart + 8);
    } else {
        return std::nullopt;
    }
    height = qAbs(height); // negative means top-down rows
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide || width * height > maxPixels) {
        return std::nullopt;
    }
    QImage image = QImage::fromData(QByteArray::fromRawData(bytes.data(), bytes.size()), "BMP");
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

Photo encodeWebImage(const QImage& image)
{
    QImage rgb = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (rgb.save(&buffer, "JPEG", 85)) {
        return Photo{out, "image/jpeg"};
    }
    // Without the JPEG plugin the pages still work, with larger files.
    out.clear();
    buffer.seek(0);
    rgb.save(&buffer, "PNG");
    return Photo{out, "image/png"};
}

} // namespace hq::server
