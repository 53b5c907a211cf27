/*
 * Shows the current design at a physical scale that the user can zoom and correct. The screen's
 * density, the ruler correction and the zoom are multiplied into one pixels-per-millimetre factor,
 * which both the widget's size and its painting use. A change to the design, zoom or correction
 * therefore has to update the size as well as request a repaint.
 */
#include "design_preview.h"

#include "design_export.h"
#include "design_painter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>

namespace chopmark::designer {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMargin = 16; // logical pixels of window around the page
constexpr int kCheckerSquare = 8;
constexpr std::array<double, 11> kZoomSteps { 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6, 8, 12 };

// Draws white, then the dark squares whose column and row add up to an odd number. Counting starts
// at the area's own corner, so the pattern moves with the page, and the clip trims squares that
// overhang the right and bottom edges.
void paintCheckerboard(QPainter& painter, const QRectF& area)
{
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, QColor(0xff, 0xff, 0xff));
    const QColor dark(0xcc, 0xcc, 0xcc);
    const int left = static_cast<int>(std::floor(area.left()));
    const int top = static_cast<int>(std::floor(area.top()));
    for (int y = top; y < area.bottom(); y += kCheckerSquare)
        for (int x = left; x < area.right(); x += kCheckerSquare)
            if (((x - left) / kCheckerSquare + (y - top) / kCheckerSquare) % 2 == 1)
                painter.fillRect(QRectF(x, y, kCheckerSquare, kCheckerSquare), dark);
    painter.restore();
}

} // namespace

DesignPreview::DesignPreview(QWidget* parent)
    : QWidget(parent)
{
    // Qt does not erase the background for this widget, so paintEvent must fill the exposed
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    updateSize();
}

void DesignPreview::setDesign(const design::SealDesign& design)
{
    design_ = design;
    updateSize();
    update();
}

void DesignPreview::setZoom(double zoom)
{
    zoom = std::clamp(zoom, kZoomSteps.front(), kZoomSteps.back());
    // An unchanged zoom emits no signal, so a listener has to set its own starting text.
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    updateSize();
    update();
    emit zoomChanged(zoom_);
}

void DesignPreview::zoomIn()
{
    // Finds the first step above the current zoom: 1 goes to 1.5, and so does 1.2. The small
    // offset keeps a zoom that is a rounding error below a step from landing on that same step.
    const auto next = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom_ + 1e-9);
    if (next != kZoomSteps.end())
        setZoom(*next);
}

void DesignPreview::zoomOut()
{
    // Finds the first step not below the current zoom and takes the one before it: 1 goes to 0.75,
    // while 1.2 goes to 1. At the smallest step there is nothing before it, so the zoom stays.
    const auto next = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom_ - 1e-9);
    if (next != kZoomSteps.begin())
        setZoom(*(next - 1));
}

void DesignPreview::setRulerCorrection(double correction)
{
    // A rejected value leaves the previous correction in force; zero would collapse the page to
    // nothing.
    if (!std::isfinite(correction) || correction <= 0)
        return;
    correction_ = correction;
    updateSize();
    update();
}

double DesignPreview::screenDpi() const
{
    const QScreen* shown = screen();
    const double dpi = shown != nullptr ? shown->physicalDotsPerInch() : 0;
    // A screen that reports no size (some virtual displays) gets the
    // desktop's customary density.
    return std::isfinite(dpi) && dpi > 1 ? dpi : 96;
}

double DesignPreview::pixelsPerMm() const
{
    // At 96 dpi, correction 1 and zoom 1 this gives about 3.78 pixels per millimetre.
    return screenDpi() * correction_ * zoom_ / kMmPerInch;
}

QSize DesignPreview::sizeHint() const
{
    const QSizeF page = render::designPageSizeMm(design_) * pixelsPerMm();
    return QSize(static_cast<int>(std::ceil(page.width())) + 2 * kMargin,
        static_cast<int>(std::ceil(page.height())) + 2 * kMargin);
}

void DesignPreview::updateSize()
{
    // The minimum size makes a surrounding scroll area show scroll bars instead of squeezing the
    // page.
    setMinimumSize(sizeHint());
    updateGeometry();
}

void DesignPreview::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Mid));

    const double scale = pixelsPerMm();
    const QSizeF pageSize = render::designPageSizeMm(design_) * scale;
    const QRectF page(QPointF((width() - pageSize.width()) / 2, (height() - pageSize.height()) / 2), pageSize);
    if (design_.paper == design::Paper::Transparent)
        paintCheckerboard(painter, page);

    painter.setRenderHint(QPainter::Antialiasing);
    if (design_.kind == design::SealKind::Name) {
        // The window's seal comes from the window's own pixels, drawn at the
        // screen's real density so that it stays crisp on HiDPI screens.
        const double ratio = devicePixelRatioF();
        // On a 96 dpi screen with ratio 2 the image is rendered at 192 dpi; setting the ratio on
        // it makes it cover the same logical area as the page.
        QImage image = render::renderDesignImage(design_, scale * kMmPerInch * ratio);
        if (!image.isNull()) {
            image.setDevicePixelRatio(ratio);
            painter.drawImage(page.topLeft(), image);
        }
        return;
    }
    const QRectF pageMm = render::designPageRect(design_);
    painter.translate(page.topLeft());
    painter.scale(scale, scale);
    // Painter transforms apply to coordinates in reverse order: the page's top left moves to the
    // origin in millimetres, is scaled to pixels, and then lands on the centred page.
    painter.translate(-pageMm.topLeft());
    render::paintDesign(painter, design_);
}

} // namespace chopmark::designer
