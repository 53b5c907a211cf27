#pragma once

// Pictures for the tests of picture seals: a PNG made in memory, and a
// picture whose left half is ink and right half see-through, so that where
// each half lands shows whether a seal is drawn the right way round.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace chopmark::test {

inline QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray leftHalfInk(QSize size, QRgb ink)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixel(x, y, ink);
    return pngOf(image);
}

} // namespace chopmark::test
