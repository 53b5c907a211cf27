#include "outline_text.h"

#include <QFont>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>

namespace chopmark::render {

bool paintsPixels(const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    return engine != nullptr && engine->type() == QPaintEngine::Raster;
}

void fillTextOutline(
    QPainter& painter, const QPointF& origin, const QFont& font, const QString& text, const QColor& color)
{
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);  // the strokes of a brush face overlap; even-odd would punch holes
    outline.addText(origin, font, text);
    painter.fillPath(outline, color);
}

}  // namespace chopmark::render
