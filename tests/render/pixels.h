#pragma once

// Small readers of rendered pixels shared by the render and window tests.

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>

namespace chopmark::test {

inline bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90; }
inline bool isWhite(QRgb c) { return c == qRgb(255, 255, 255); }
// Ink of the seal type: clearly blue, whatever the edge smoothing made of it.
inline bool isBlueInk(QRgb c) { return qBlue(c) > 150 && qRed(c) < 150 && qGreen(c) < 150 && qBlue(c) - qRed(c) > 60; }

inline int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& matches)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += matches(image.pixel(x, y)) ? 1 : 0;
    return count;
}

}  // namespace chopmark::test
