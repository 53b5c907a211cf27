#pragma once

#include <QImage>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

namespace chopmark::designer {

// The scan or photo fitted into the widget, with the outline of the seal
// found on it drawn over it in a colour that no seal ink or print has.
class ScanView : public QWidget {
public:
    explicit ScanView(QWidget* parent = nullptr);

    // A new scan; the old outline belongs to the old scan and goes with it.
    void setScan(const QImage& scan);
    // In the scan's own pixels; empty draws none.
    void setOutline(const QPolygonF& outline);
    [[nodiscard]] QPolygonF outline() const { return outline_; }
    [[nodiscard]] QSize sizeHint() const override { return { 460, 560 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRectF fittedRect() const;

    QImage scan_;
    // The scan scaled once per widget size: a 300-dpi page is too large to
    // scale smoothly on every repaint.
    QPixmap shown_;
    QPolygonF outline_;
};

// The seal taken off the scan, twice at the same scale: on white paper and
// on a tinted, printed page, where the paper it left behind must let the
// page show through and the ink keep its light and dark.
class SealPreview : public QWidget {
public:
    explicit SealPreview(QWidget* parent = nullptr);

    // Null shows the empty papers.
    void setSeal(const QImage& seal);
    [[nodiscard]] QSize sizeHint() const override { return { 380, 210 }; }
    [[nodiscard]] QSize minimumSizeHint() const override { return { 240, 140 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage seal_;
};

} // namespace chopmark::designer
