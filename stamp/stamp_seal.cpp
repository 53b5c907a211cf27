/*
 * Draws a seal design as a PDF and measures where the seal lies on that page, both from one
 * transparent-paper copy, so the box describes the page drawn.
 */
#include "stamp_seal.h"

#include "design_export.h"
#include "seal_face.h"

#include <QBuffer>

namespace chopmark::stamp {

StampSeal stampSealFor(const design::SealDesign& design)
{
    design::SealDesign seeThrough = design;
    seeThrough.paper = design::Paper::Transparent;
    // Checked before drawing, so a refused design returns no bytes and ok() is false.
    if (const QStringList problems = render::checkDesignForDrawing(seeThrough); !problems.isEmpty())
        return { {}, {}, problems.join(QLatin1Char('\n')) };

    QByteArray pdf;
    QBuffer buffer(&pdf);
    if (!buffer.open(QIODevice::WriteOnly) || !render::writeDesign(buffer, render::SealFileFormat::Pdf, seeThrough))
        return { {}, {}, QStringLiteral("图章无法画成 PDF") };

    return { pdf, sealBoxMm(seeThrough), {} };
}

QRectF sealBoxMm(const design::SealDesign& design)
{
    const QSizeF page = render::designPageSizeMm(design);
    if (design.kind == design::SealKind::Name) {
        // The window's field holds the ring off its middle; the ring's
        // square is what its diameter is measured on.
        const double mmPerFieldPixel = page.width() / render::kSealFieldSize.width();
        const QRectF square = render::classicSealFace().shapeCircle.square();
        // One scale, taken from the widths, serves both axes, so the page must keep the field's
        // proportions.
        return { square.topLeft() * mmPerFieldPixel, square.size() * mmPerFieldPixel };
    }
    const QSizeF shape(design.shape.width, design.shape.height);
    // Equal margins on opposite sides: a 40 x 30 shape on a 50 x 50 page starts at (5, 10).
    return { QPointF((page.width() - shape.width()) / 2, (page.height() - shape.height()) / 2), shape };
}

} // namespace chopmark::stamp
