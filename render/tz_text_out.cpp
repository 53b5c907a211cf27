#include "tz_text_out.h"

#include "cp936.h"
#include "seal_fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace chopmark::render {

void TzTextOut(QPainter& ACanvas, int Angle, int x, int y, std::string_view AStr, int ppi)
{
    const QFont font = sealGlyphFont(ppi);
    ACanvas.setFont(font);
    ACanvas.setPen(kSealBlue);

    const QString text = QString::fromStdString(cp936ToUtf8(AStr));
    if (text.isEmpty())
        return;

    // Measured on the canvas's own device, as the text will be drawn there.
    const QFontMetrics metrics(font, ACanvas.device());
    const QRect cell(0, 0, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());

    ACanvas.save();
    ACanvas.translate(x, y);
    ACanvas.rotate(Angle);  // clockwise on a y-down surface
    if (ACanvas.brush().style() == Qt::SolidPattern)
        ACanvas.fillRect(cell, ACanvas.brush().color());
    ACanvas.drawText(QPoint(0, metrics.ascent()), text);
    ACanvas.restore();
}

}  // namespace chopmark::render
