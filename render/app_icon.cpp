#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace chopmark::render {
namespace {

constexpr qreal kDesignSide = 32;  // the drawing is made on a 32 x 32 grid

void paintPaper(QPainter& p)
{
    QPolygonF sheet{{5, 2}, {22, 2}, {28, 8}, {28, 30}, {5, 30}};
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(sheet);
    p.setBrush(QColor(220, 220, 220));
    p.drawPolygon(QPolygonF{{22, 2}, {22, 8}, {28, 8}});
    p.setPen(QPen(QColor(120, 150, 200), 1));
    for (qreal y = 12; y <= 26; y += 4)
        p.drawLine(QPointF(8, y), QPointF(25, y));
}

void paintPencil(QPainter& p)
{
    // Drawn lying along the x axis, then turned to run from lower left to upper right.
    p.save();
    p.translate(6, 26);
    p.rotate(-45);
    const qreal half = 3;
    p.setPen(QPen(QColor(60, 40, 0), 0.8));
    p.setBrush(QColor(235, 180, 40));  // the painted wood
    p.drawRect(QRectF(7, -half, 20, 2 * half));
    p.setBrush(QColor(240, 150, 160));  // the eraser
    p.drawRect(QRectF(27, -half, 4, 2 * half));
    p.setBrush(QColor(240, 215, 170));  // the sharpened wood
    p.drawPolygon(QPolygonF{{7, -half}, {0, 0}, {7, half}});
    p.setBrush(QColor(40, 40, 40));  // the lead
    p.drawPolygon(QPolygonF{{2.4, -1}, {0, 0}, {2.4, 1}});
    p.restore();
}

}  // namespace

void paintAppIcon(QPainter& painter, int side)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(side / kDesignSide, side / kDesignSide);
    paintPaper(painter);
    paintPencil(painter);
    painter.restore();
}

QIcon appIcon()
{
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintAppIcon(painter, side);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace chopmark::render
