/*
 * Paints a design with one painter unit per millimetre and the seal's centre at the origin.
 * paintDesign lays the paper upright, turns the painter, and then either paints a picture seal or
 * sends borders, star and text rows through one InkFill; a mark image goes straight to the
 * painter. wornFrame supplies the borders and star, and its stamp is handed to paintRow so that
 * the letters are worn by the same stamp. designPageRect gives the page to the paper here and to
 * the exporters, so both agree on its size.
 */
#include "design_painter.h"

#include "design_faces.h"
#include "design_geometry.h"
#include "impression.h"
#include "ink_fill.h"
#include "picture_ink.h"
#include "worn_frame.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chopmark::render {
namespace {

constexpr double kPaperMargin = 1; // mm of paper around the shape, so no edge is cut by a pixel

void paintMarkImage(QPainter& painter, const design::CentreMark& mark)
{
    const bool svg = mark.image.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
    QSvgRenderer renderer;
    QImage image;
    QSizeF natural;
    if (svg) {
        if (!renderer.load(mark.image))
            return;
        natural = renderer.viewBoxF().size();
    } else {
        if (!image.load(mark.image))
            return;
        natural = image.size();
    }
    if (natural.isEmpty())
        return;
    // Fits the image into a square of mark.size, keeping its proportions: 200 x 100 at size 10
    // becomes 10 x 5 mm, with its top left at (-5, -2.5).
    const QSizeF size = natural.scaled(mark.size, mark.size, Qt::KeepAspectRatio);
    const QRectF target(QPointF(-size.width() / 2, -size.height() / 2), size);
    if (svg)
        renderer.render(&painter, target);
    else
        painter.drawImage(target, image);
}

void paintRow(InkFill& ink, const design::TextRow& row, const design::RowLayout& layout, const StampWear& stamp)
{
    if (layout.glyphs.empty())
        return;
    const RowFaces faces = resolveRowFaces(row);
    // Decided for the whole row, so that digits beside hanzi are scaled by the same reference as
    // the hanzi.
    const bool hanzi = hasHanzi(row.text);
    QPainterPath outlines;
    outlines.setFillRule(Qt::WindingFill); // strokes of brush faces overlap; even-odd would punch holes
    // Each character is worn on its own: cutting gaps from a small outline
    // is far quicker than from a whole row.
    for (const design::PlacedGlyph& glyph : layout.glyphs)
        outlines.addPath(stamp.shaped(glyphOutline(faces, glyph, hanzi)));
    ink.fill(outlines);
}

} // namespace

QRectF designPageRect(const design::SealDesign& design)
{
    if (design.impression.turn != 0) {
        // A turned oval or rectangle reaches further than it did upright;
        // a picture may have ink anywhere in its rectangle.
        design::SealShape reach = design.shape;
        if (design.kind == design::SealKind::Picture)
            reach = { design::ShapeType::Rect, design.shape.width, design.shape.height, 0 };
        // A 40 mm square turned by 45 degrees spans about 56.6 mm, so its page is about 58.6 mm
        // wide, while the upright one takes 42.
        return turnedShapeBounds(reach, design.impression.turn)
            .adjusted(-kPaperMargin, -kPaperMargin, kPaperMargin, kPaperMargin);
    }
    const double w = design.shape.width + 2 * kPaperMargin;
    const double h = design.shape.height + 2 * kPaperMargin;
    return { -w / 2, -h / 2, w, h };
}

QPainterPath shapeOutline(const design::SealShape& shape, double inset)
{
    const double w = shape.width - 2 * inset;
    const double h = shape.height - 2 * inset;
    QPainterPath path;
    if (w <= 0 || h <= 0)
        return path;
    const QRectF rect(-w / 2, -h / 2, w, h);
    if (shape.type == design::ShapeType::Rect) {
        // A corner radius of 3 with an inset of 1 becomes 2, and from an inset of 3 on the corners
        // are sharp.
        const double r = std::max(0.0, shape.cornerRadius - inset);
        if (r > 0)
            path.addRoundedRect(rect, r, r);
        else
            path.addRect(rect);
    } else {
        path.addEllipse(rect);
    }
    return path;
}

QPainterPath starOutline(const QPointF& centre, double size)
{
    constexpr double kPi = std::numbers::pi;
    // Size 14 puts the tips 7 from the centre and the inner corners about 2.67.
    const double outer = size / 2;
    // The inner corners lie where the lines between the tips cross.
    const double inner = outer * std::sin(kPi / 10) / std::sin(3 * kPi / 10);
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double angle = -kPi / 2 + i * kPi / 5;
        const QPointF point = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void paintDesign(QPainter& painter, const design::SealDesign& design)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The paper goes down before the painter turns: the page is an upright rectangle already large
    // enough for the turned seal, and paper turned with the seal would miss the page's corners.
    if (design.paper == design::Paper::White)
        painter.fillRect(designPageRect(design), Qt::white);
    if (design.impression.turn != 0)
        painter.rotate(design.impression.turn);
    if (design.kind == design::SealKind::Picture) {
        paintPicture(painter, design);
        painter.restore();
        return;
    }
    const WornFrame frame = wornFrame(design);
    const StampWear& stamp = frame.stamp;
    {
        // The block ends the ink's life before restore takes back the turn and the antialiasing
        // that its fills are painted with.
        InkFill ink(painter, QColor::fromString(design.color), design);
        ink.fill(frame.border);
        if (design.innerBorder.width > 0)
            ink.fill(frame.innerBorder);

        if (design.mark.type == design::MarkType::Star && design.mark.size > 0) {
            ink.fill(frame.star);
        } else if (design.mark.type == design::MarkType::Image && design.mark.size > 0) {
            // The image is painted past the ink, so the fills so far are flushed first to keep the
            // borders beneath it and the text above.
            ink.flush();
            paintMarkImage(painter, design.mark);
        }

        const design::DesignLayout layout = design::layoutDesign(design);
        paintRow(ink, design.main, layout.main, stamp);
        paintRow(ink, design.under, layout.under, stamp);
        paintRow(ink, design.serial, layout.serial, stamp);
        paintRow(ink, design.title, layout.title, stamp);
    }
    painter.restore();
}

} // namespace chopmark::render
