/*
 * Paints a scan with the outline of its seal, and the extracted seal on two sample papers. The
 * setters only store an image or outline and ask for a repaint; positions are worked out in
 * paintEvent from the current widget size, so resizing needs no code of its own. ScanView also
 * keeps a scaled copy of the scan between repaints.
 */
#include "extract_views.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace chopmark::designer {
namespace {

// Green: neither the red nor the blue of seal ink, nor black print.
const QColor kOutline(0x00, 0xb4, 0x3c);
const QColor kTintedPaper(0xf4, 0xec, 0xcf);
const QColor kPrint(0x8c, 0x84, 0x70);
constexpr int kCaption = 20;
constexpr int kGap = 10;
constexpr int kMargin = 8;

} // namespace

ScanView::ScanView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScanView::setScan(const QImage& scan)
{
    scan_ = scan;
    // The copy is renewed only when its size differs, so a new scan of the same proportions would
    // otherwise appear as the old one.
    shown_ = QPixmap();
    outline_.clear();
    update();
}

void ScanView::setOutline(const QPolygonF& outline)
{
    outline_ = outline;
    update();
}

// Centres the scan inside the margins, keeping its proportions. In a widget of 460 × 560 a scan of
// 1000 × 2000 gets 272 × 544 at (94, 8). Empty without a scan or without room.
QRectF ScanView::fittedRect() const
{
    if (scan_.isNull())
        return {};
    const QSizeF area = QSizeF(size()) - QSizeF(2 * kMargin, 2 * kMargin);
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    const QSizeF fitted = QSizeF(scan_.size()).scaled(area, Qt::KeepAspectRatio);
    return { QPointF(kMargin + (area.width() - fitted.width()) / 2, kMargin + (area.height() - fitted.height()) / 2),
        fitted };
}

void ScanView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const QRectF target = fittedRect();
    if (target.isEmpty()) {
        painter.setPen(palette().color(QPalette::BrightText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("打开一张扫描件或照片"));
        return;
    }
    // Rounded to whole pixels for comparison with the stored copy; a very narrow scan still gets
    // one pixel.
    const QSize pixels = target.size().toSize().expandedTo(QSize(1, 1));
    if (shown_.size() != pixels)
        shown_ = QPixmap::fromImage(scan_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.drawPixmap(target.topLeft(), shown_);
    if (outline_.size() < 2)
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    // Moves, then scales, so the outline can be drawn in scan pixels. In the example at
    // fittedRect, point (500, 1000) lands at (230, 280), the middle of the widget.
    painter.translate(target.topLeft());
    painter.scale(target.width() / scan_.width(), target.height() / scan_.height());
    // A white line under the green keeps it visible over dark print too.
    QPen under(Qt::white, 4);
    // A cosmetic pen keeps its width on screen whatever the scale; at 0.272 a width of 4 would
    // shrink to about 1.
    under.setCosmetic(true);
    painter.setPen(under);
    painter.drawPolygon(outline_);
    QPen line(kOutline, 2);
    line.setCosmetic(true);
    painter.setPen(line);
    painter.drawPolygon(outline_);
}

SealPreview::SealPreview(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SealPreview::setSeal(const QImage& seal)
{
    seal_ = seal;
    update();
}

void SealPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At 380 × 210 each panel is 185 × 190. The lower limit of 1 keeps tiny widgets from giving
    // negative sizes.
    const int panelWidth = std::max(1, (width() - kGap) / 2);
    const int panelHeight = std::max(1, height() - kCaption);
    const QRect white(0, 0, panelWidth, panelHeight);
    const QRect tinted(panelWidth + kGap, 0, panelWidth, panelHeight);

    painter.fillRect(white, Qt::white);
    painter.fillRect(tinted, kTintedPaper);
    // Lines of print under the seal, as on the documents it goes on.
    painter.setPen(QPen(kPrint, 1));
    // The right ends step in by 0, 18 and 36 pixels in turn, like uneven lines of text.
    for (int y = tinted.top() + 12; y < tinted.bottom(); y += 14)
        painter.drawLine(tinted.left() + 6, y, tinted.right() - 6 - (y / 14 % 3) * 18, y);
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, hence the
    // adjustment.
    painter.drawRect(white.adjusted(0, 0, -1, -1));
    painter.drawRect(tinted.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(white.left(), panelHeight, panelWidth, kCaption), Qt::AlignCenter, QStringLiteral("白纸"));
    painter.drawText(
        QRect(tinted.left(), panelHeight, panelWidth, kCaption), Qt::AlignCenter, QStringLiteral("有色文件纸"));
    if (seal_.isNull())
        return;

    // One scale for both, so the two show the very same pixels.
    const QSizeF area(panelWidth - 2 * kMargin, panelHeight - 2 * kMargin);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QSizeF fitted = QSizeF(seal_.size()).scaled(area, Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QRect& panel : { white, tinted }) {
        const QRectF place(QPointF(panel.left() + (panel.width() - fitted.width()) / 2,
                               panel.top() + (panel.height() - fitted.height()) / 2),
            fitted);
        // Transparent parts of the seal let the panel painted earlier show through, so the papers
        // have to be drawn first.
        painter.drawImage(place, seal_);
    }
}

} // namespace chopmark::designer
