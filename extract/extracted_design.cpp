/*
 * Turns a seal cut from a scan into a picture design that can be stamped like a drawn one.
 * pictureDesignOf shrinks an oversized image, takes size and shape from the measured seal, reads
 * the ink colour from the pixels and embeds the result as PNG. sealSizeProblem is a separate test
 * that pictureDesignOf does not call itself.
 */
#include "extracted_design.h"

#include "design_picture.h"

#include <QBuffer>
#include <QColor>

#include <algorithm>
#include <cmath>

namespace chopmark::extract {

namespace {

// What a design's shape.width and shape.height take.
constexpr double kSmallestSideMm = 5;
constexpr double kLargestSideMm = 300;

} // namespace

// The colour comes from the most opaque pixel, where paper shows through least. ARGB32 is not
// premultiplied, so the channels can be read as they are. Of equally opaque pixels the first by
// rows wins, and an empty or fully transparent image gives the starting red, #ff0000.
QString inkColourName(const QImage& seal)
{
    const QImage argb = seal.convertToFormat(QImage::Format_ARGB32);
    QRgb best = qRgba(255, 0, 0, 0);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) > qAlpha(best))
                best = line[x];
    }
    return QColor(qRed(best), qGreen(best), qBlue(best)).name(QColor::HexRgb).toLower();
}

// Both limits are allowed sizes, and width and height must each keep to them: 5 × 300 mm passes,
// 4.9 × 40 mm does not.
QString sealSizeProblem(const ExtractedSeal& seal)
{
    const QSizeF size = seal.sizeMm;
    if (size.width() >= kSmallestSideMm && size.height() >= kSmallestSideMm && size.width() <= kLargestSideMm
        && size.height() <= kLargestSideMm)
        return {};
    return QStringLiteral(
        "找到的印章为 %1 × %2 毫米，不在 %3 到 %4 毫米之间；扫描的分辨率可能不对，请给出印章的实际大小"
        "（外径，或宽 × 高）")
        .arg(size.width(), 0, 'f', 1)
        .arg(size.height(), 0, 'f', 1)
        .arg(kSmallestSideMm)
        .arg(kLargestSideMm);
}

QByteArray sealPng(const QImage& seal)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    seal.save(&buffer, "PNG");
    return png;
}

// The seal's width must be above zero, as the density is divided by it; an empty answer from
// sealSizeProblem ensures that.
design::SealDesign pictureDesignOf(const ExtractedSeal& seal, const QString& name)
{
    QImage picture = seal.seal;
    const int largest = std::max(picture.width(), picture.height());
    if (largest > design::kLargestPictureSide) {
        const double factor = double(design::kLargestPictureSide) / largest;
        // One factor serves both sides, so the proportions stay. A side of a very narrow picture
        // could round to 0, which would leave no image, hence the minimum of 1.
        const QSize size(std::max(1, int(std::lround(picture.width() * factor))),
            std::max(1, int(std::lround(picture.height() * factor))));
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Still printing at the seal's size.
        const int perMetre = int(std::lround(size.width() / seal.sizeMm.width() * 1000));
        // Example: 1000 pixels over 42 mm give 23810 dots per metre. The width's density serves
        // both directions because the scaling was even.
        picture.setDotsPerMeterX(perMetre);
        picture.setDotsPerMeterY(perMetre);
    }

    design::SealDesign design;
    design.kind = design::SealKind::Picture;
    design.shape.type = seal.shape == SealShape::Round ? design::ShapeType::Round
        : seal.shape == SealShape::Oval                ? design::ShapeType::Oval
                                                       : design::ShapeType::Rect;
    design.shape.width = seal.sizeMm.width();
    // A round seal takes its width for both sides, so a small difference in the measured height
    // does not make it oval.
    design.shape.height = seal.shape == SealShape::Round ? seal.sizeMm.width() : seal.sizeMm.height();
    design.main.text = name.trimmed().isEmpty() ? QStringLiteral("提取的印章") : name.trimmed();
    // Read after any scaling, so the colour is one that the embedded picture really contains.
    design.color = inkColourName(picture);
    design.paper = design::Paper::Transparent;
    design.picture = sealPng(picture);
    return design;
}

} // namespace chopmark::extract
