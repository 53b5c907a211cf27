#include "tz_text_out.h"

#include "cp936.h"
#include "outline_text.h"
#include "seal_fonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace chopmark::render {
namespace {

// Clearing an opaque surface would leave black, not see-through, pixels.
bool canClearToTransparent(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return paintsPixels(painter) && device != nullptr && device->devType() == QInternal::Image
        && static_cast<const QImage*>(device)->hasAlphaChannel();
}

}  // namespace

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
    if (ACanvas.brush().style() == Qt::SolidPattern) {
        const QColor cellColor = ACanvas.brush().color();
        if (cellColor.alpha() != 0) {
            ACanvas.fillRect(cell, cellColor);
        } else if (canClearToTransparent(ACanvas)) {
            // Cleared rather than left alone, so that on transparent paper a
            // later character hides an earlier one just as it does on white.
            ACanvas.save();
            ACanvas.setCompositionMode(QPainter::CompositionMode_Clear);
            ACanvas.fillRect(cell, cellColor);
            ACanvas.restore();
        }
    }
    const QPoint baseline(0, metrics.ascent());
    if (paintsPixels(ACanvas))
        ACanvas.drawText(baseline, text);
    else
        fillTextOutline(ACanvas, baseline, font, text, kSealBlue);
    ACanvas.restore();
}

}  // namespace chopmark::render
