#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>

namespace chopmark::render {
namespace {

constexpr qreal kDesignSide = 32; // the drawing is made on a 32 x 32 grid
constexpr QPointF kCentre{16, 16};
constexpr qreal kRingRadius = 13.5;
constexpr qreal kRingWidth = 2.5;
constexpr QPointF kStarCentre{16, 19.5};
constexpr qreal kStarRadius = 6.5;

// The seal's own colours: red ring and star, blue characters, white paper.
const QColor kSealRed(255, 0, 0);
const QColor kInkBlue(0, 0, 255);

void paintPaperAndRing(QPainter& p)
{
    p.setPen(QPen(kSealRed, kRingWidth));
    p.setBrush(Qt::white);
    p.drawEllipse(kCentre, kRingRadius, kRingRadius);
}

void paintStar(QPainter& p)
{
    // Five points and the five corners between them, the first point up.
    QPolygonF star;
    const qreal inner = kStarRadius * std::sin(M_PI / 10) / std::sin(7 * M_PI / 10);
    for (int i = 0; i < 10; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal r = i % 2 == 0 ? kStarRadius : inner;
        star << kStarCentre + QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kSealRed);
    p.drawPolygon(star);
}

// 王, the commonest surname, drawn as strokes: a face would have to be on the
// build machine, and a character this small needs strokes set on the grid.
void paintCharacter(QPainter& p)
{
    p.setPen(QPen(kInkBlue, 1.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(12, 5.5), QPointF(20, 5.5));
    p.drawLine(QPointF(12.5, 8.5), QPointF(19.5, 8.5));
    p.drawLine(QPointF(11, 11.5), QPointF(21, 11.5));
    p.drawLine(QPointF(16, 5.5), QPointF(16, 11.5));
}

} // namespace

void paintAppIcon(QPainter& painter, int side)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(side / kDesignSide, side / kDesignSide);
    paintPaperAndRing(painter);
    paintStar(painter);
    paintCharacter(painter);
    painter.restore();
}

QIcon appIcon()
{
    QIcon icon;
    for (const int side : { 16, 32 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintAppIcon(painter, side);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace chopmark::render
