/*
 * Makes the PNG of a seal and cuts parts from it for cross-page slices. sealPictureFor draws the
 * whole design, crops it to the seal's box and returns the box's size in millimetres along with
 * the image. Failures come back as an error text there and as an empty array from the other
 * functions.
 */
#include "seal_picture.h"

#include "design_export.h"
#include "stamp_seal.h"

#include <QBuffer>
#include <QImage>

#include <cmath>

namespace chopmark::eseal {
namespace {

constexpr double kMmPerInch = 25.4;

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

SealPicture sealPictureFor(const design::SealDesign& design, double dpi)
{
    // The paper is changed on a copy, so the caller's design keeps its own.
    design::SealDesign seeThrough = design;
    seeThrough.paper = design::Paper::Transparent;
    if (const QStringList problems = render::checkDesignForDrawing(seeThrough); !problems.isEmpty())
        return { {}, {}, problems.join(QLatin1Char('\n')) };
    const QImage page = render::renderDesignImage(seeThrough, dpi);
    if (page.isNull())
        return { {}, {}, QStringLiteral("图章无法画成图片") };
    const QRectF boxMm = stamp::sealBoxMm(seeThrough);
    // Example at 600 dpi: 600 / 25.4 is about 23.62 dots per mm, so a 42 mm side becomes 992
    // pixels and 23622 dots per metre are written into the PNG.
    const double dotsPerMm = dpi / kMmPerInch;
    const QRect box(static_cast<int>(std::lround(boxMm.left() * dotsPerMm)),
        static_cast<int>(std::lround(boxMm.top() * dotsPerMm)),
        static_cast<int>(std::lround(boxMm.width() * dotsPerMm)),
        static_cast<int>(std::lround(boxMm.height() * dotsPerMm)));
    QImage picture = page.copy(box);
    picture.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerMm * 1000)));
    picture.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerMm * 1000)));
    const QByteArray png = pngOf(picture);
    if (png.isEmpty())
        return { {}, {}, QStringLiteral("图章无法画成图片") };
    // The size is the exact box, not the rounded pixels turned back into millimetres, so rounding
    // does not shift the placing.
    return { png, boxMm.size(), {} };
}

QByteArray pngPart(const QByteArray& png, const QRectF& fraction)
{
    QImage image;
    if (!image.loadFromData(png, "PNG"))
        return {};
    const QRect part(static_cast<int>(std::lround(fraction.left() * image.width())),
        static_cast<int>(std::lround(fraction.top() * image.height())),
        static_cast<int>(std::lround(fraction.width() * image.width())),
        static_cast<int>(std::lround(fraction.height() * image.height())));
    // Left and width are rounded apart and may overrun by a pixel: halves of 101 pixels give 51 +
    // 51 = 102. Clipping to the image keeps an empty column out of the part.
    return pngOf(image.copy(part.intersected(image.rect())));
}

} // namespace chopmark::eseal
