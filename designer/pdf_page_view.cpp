/*
 * Shows one page with the seal lying on it and lets the user drag the seal. Positions are held in
 * mm from the page's top-left corner; widgetPoint turns them into pixels and mmAt turns mouse
 * positions back, with the same margin and scale, so painting and hit testing agree. A new source
 * or page goes through renderPage, which refreshes the cached page image and resizes the widget,
 * while the seal setters just ask for a repaint. A drag runs from press through move to release
 * and reports changed centres by centreDragged; setCentreMm stays silent, so the owner can call it
 * freely.
 */
#include "pdf_page_view.h"

#include "page_source.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace chopmark::designer {
namespace {

constexpr int kMargin = 12; // grey around the page, in pixels

double tenths(double mm)
{
    return std::round(mm * 10) / 10;
}

} // namespace

PdfPageView::PdfPageView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double PdfPageView::pixelsPerMm() const
{
    return logicalDpiX() / 25.4;
}

QSize PdfPageView::sizeHint() const
{
    const double scale = pixelsPerMm();
    return QSize(qCeil(pageMm_.width() * scale) + 2 * kMargin, qCeil(pageMm_.height() * scale) + 2 * kMargin);
}

void PdfPageView::setSource(const PageSource* source)
{
    source_ = source;
    page_ = 0;
    renderPage();
}

void PdfPageView::setPage(int index)
{
    page_ = index;
    renderPage();
}

void PdfPageView::renderPage()
{
    pageImage_ = QImage();
    pageMm_ = QSizeF();
    if (source_ != nullptr && page_ >= 0 && page_ < source_->pageCount()) {
        pageMm_ = source_->pageSizeMm(page_);
        // Drawn at the device's resolution, so that a high-density screen stays sharp: at 96 dpi
        // and a ratio of 2, a page 210 mm wide takes 210 / 25.4 × 96 × 2, about 1587 pixels.
        const double ratio = devicePixelRatioF();
        const QSize pixels(
            qRound(pageMm_.width() * pixelsPerMm() * ratio), qRound(pageMm_.height() * pixelsPerMm() * ratio));
        if (!pixels.isEmpty()) {
            pageImage_ = source_->render(page_, pixels);
            pageImage_.setDevicePixelRatio(ratio);
        }
    }
    // A scroll area leaves its widget's size alone by default, so the widget takes on the new
    // page's size itself.
    resize(sizeHint());
    updateGeometry();
    update();
}

void PdfPageView::setSeal(const QImage& seal, const QSizeF& sizeMm)
{
    seal_ = seal;
    sealMm_ = sizeMm;
    update();
}

void PdfPageView::setOtherSeals(std::vector<OtherSeal> seals)
{
    others_ = std::move(seals);
    update();
}

void PdfPageView::setCentreMm(const QPointF& centre)
{
    centre_ = centre;
    update();
}

void PdfPageView::setStraddle(bool on, int index, int count, double yMm)
{
    straddle_ = on;
    sliceIndex_ = index;
    // A count of 0 would divide by zero when the slice width is worked out.
    sliceCount_ = count > 0 ? count : 1;
    straddleY_ = yMm;
    update();
}

QPointF PdfPageView::widgetPoint(const QPointF& mm) const
{
    return QPointF(kMargin, kMargin) + mm * pixelsPerMm();
}

QPointF PdfPageView::mmAt(const QPointF& widgetPoint) const
{
    return (widgetPoint - QPointF(kMargin, kMargin)) / pixelsPerMm();
}

QRectF PdfPageView::sealRectPx() const
{
    const double scale = pixelsPerMm();
    const QSizeF size = sealMm_ * scale;
    if (straddle_) {
        // Slice i of n lies (i + 1) slices left of the right edge, as stamped.
        const double slice = sealMm_.width() / sliceCount_;
        // With a 40 mm seal in 4 slices on a 210 mm page, slice 0 puts the seal's left edge at 200
        // and slice 1 at 190; paintEvent clips to the last 10 mm, which then shows the first or
        // the second quarter.
        const double left = pageMm_.width() - (sliceIndex_ + 1) * slice;
        return QRectF(widgetPoint(QPointF(left, straddleY_ - sealMm_.height() / 2)), size);
    }
    return QRectF(widgetPoint(centre_) - QPointF(size.width() / 2, size.height() / 2), size);
}

void PdfPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (pageImage_.isNull())
        return;
    const QRectF pageRect(widgetPoint(QPointF()), pageMm_ * pixelsPerMm());
    painter.fillRect(pageRect, Qt::white);
    painter.drawImage(pageRect, pageImage_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!others_.empty()) {
        painter.save();
        painter.setClipRect(pageRect);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.setOpacity(0.45);
        const double scale = pixelsPerMm();
        for (const OtherSeal& other : others_) {
            const QSizeF size = other.sizeMm * scale;
            painter.drawImage(
                QRectF(widgetPoint(other.centreMm) - QPointF(size.width() / 2, size.height() / 2), size), other.image);
        }
        painter.restore();
    }
    // A page the cross-page seal leaves out shows no slice.
    if (seal_.isNull() || (straddle_ && sliceIndex_ < 0))
        return;
    painter.save();
    if (straddle_) {
        const double slice = sealMm_.width() / sliceCount_ * pixelsPerMm();
        painter.setClipRect(QRectF(pageRect.right() - slice, pageRect.top(), slice, pageRect.height()));
    } else {
        painter.setClipRect(pageRect);
    }
    // Multiplied like ink: the seal's paper, white or see-through, hides nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(sealRectPx(), seal_);
    painter.restore();
    if (!straddle_) {
        // The centre the numbers give, so that a drag can aim at a mark.
        painter.setPen(QPen(QColor(0, 120, 215), 1));
        const QPointF centre = widgetPoint(centre_);
        painter.drawLine(centre - QPointF(6, 0), centre + QPointF(6, 0));
        painter.drawLine(centre - QPointF(0, 6), centre + QPointF(0, 6));
    }
}

void PdfPageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || straddle_ || seal_.isNull() || !sealRectPx().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    // Remembering where in the seal the press fell keeps its centre from jumping to the pointer:
    // grabbed 5 mm right of the centre, the seal keeps its centre 5 mm left of the pointer.
    grabOffsetMm_ = mmAt(event->position()) - centre_;
    setCursor(Qt::ClosedHandCursor);
}

void PdfPageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QPointF centre = mmAt(event->position()) - grabOffsetMm_;
    // The centre stays on the page, where the stamp can put it.
    centre.setX(tenths(qBound(0.0, centre.x(), pageMm_.width())));
    centre.setY(tenths(qBound(0.0, centre.y(), pageMm_.height())));
    // Mouse moves that round to the same tenth change nothing, so no signal goes out for them.
    if (centre != centre_) {
        centre_ = centre;
        update();
        emit centreDragged(centre_);
    }
}

void PdfPageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace chopmark::designer
