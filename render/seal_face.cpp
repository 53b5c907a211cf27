#include "seal_face.h"

#include "outline_text.h"
#include "seal_fonts.h"
#include "tz_text_out.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace chopmark::render {
namespace {

constexpr int kStarPixelHeight = 29;

}  // namespace

QRect SealStar::cell() const
{
    const QFontMetrics metrics(font);
    const int em = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
    return {topLeft, QSize(metrics.horizontalAdvance(caption), em)};
}

SealFace classicSealFace()
{
    SealFace face;
    face.Label_Wx.font = songFont(kStarPixelHeight);
    return face;
}

void paintSealFace(QPainter& painter, const SealFace& face, const QColor& paper)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(0, 0), kSealFieldSize), paper);

    // The ring as the area between two circles, filled rather than stroked:
    // a stroked 2-pixel pen would overhang the square by a pixel, and a filled
    // area takes exactly the pixels whose centres lie inside it.
    const SealRing& ring = face.shapeCircle;
    const QRectF outer = ring.square();
    const qreal pen = ring.penWidth;
    QPainterPath disc;
    disc.addEllipse(outer.adjusted(pen, pen, -pen, -pen));
    QPainterPath band;
    band.addEllipse(outer);
    band = band.subtracted(disc);
    painter.fillPath(disc, paper);
    painter.fillPath(band, ring.color);

    const SealStar& star = face.Label_Wx;
    const QRect cell = star.cell();
    painter.fillRect(cell, paper);
    painter.setFont(star.font);
    painter.setPen(star.color);
    const QRectF ink = QFontMetricsF(star.font).tightBoundingRect(star.caption);
    const QPointF baseline = QRectF(cell).center() - ink.center();
    if (paintsPixels(painter))
        painter.drawText(baseline, star.caption);
    else
        fillTextOutline(painter, baseline, star.font, star.caption, star.color);
    painter.restore();
}

void paintSeal(QPainter& painter, const SealFace& face, const std::vector<TSealGlyph>& glyphs, int ppi,
               const QColor& paper)
{
    paintSealFace(painter, face, paper);
    paintSealGlyphs(painter, glyphs, ppi, paper);
}

void paintSealGlyphs(QPainter& painter, const std::vector<TSealGlyph>& glyphs, int ppi, const QColor& paper)
{
    painter.save();
    painter.setBrush(paper);  // each character stands on a cell of the paper colour
    for (const TSealGlyph& glyph : glyphs)
        TzTextOut(painter, glyph.Angle, glyph.X, glyph.Y, glyph.Text, ppi);
    painter.restore();
}

void paintLoweredBevel(QPainter& painter, const QRect& rect, const QColor& shadow, const QColor& highlight)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.right();   // last column inside rect
    const int b = rect.bottom();  // last row inside rect
    painter.fillRect(QRect(l, t, r - l, 1), shadow);       // top row, up to the corner
    painter.fillRect(QRect(l, t, 1, b - t), shadow);       // left column, up to the corner
    painter.fillRect(QRect(r, t, 1, b - t + 1), highlight);  // right column, whole
    painter.fillRect(QRect(l, b, r - l + 1, 1), highlight);  // bottom row, whole
    painter.restore();
}

}  // namespace chopmark::render
