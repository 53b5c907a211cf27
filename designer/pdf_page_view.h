#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <vector>

namespace chopmark::designer {

class PageSource;

// One page of a PDF or OFD document with the seal over it, both at the same true
// scale, so that what the user sees is what will be stamped. The seal is
// dragged with the mouse; its centre is kept in mm from the page's top-left
// corner as a viewer shows it, in tenths of a millimetre, the step the
// dialog shows and writes.
class PdfPageView : public QWidget {
    Q_OBJECT
public:
    explicit PdfPageView(QWidget* parent = nullptr);

    // The pages stay the caller's; nullptr shows nothing.
    void setSource(const PageSource* source);
    // Counted from 0.
    void setPage(int index);
    [[nodiscard]] int page() const { return page_; }
    [[nodiscard]] QSizeF pageSizeMm() const { return pageMm_; }

    // The seal as drawn on its own paper, cut to where it lies, and its size in mm.
    void setSeal(const QImage& seal, const QSizeF& sizeMm);

    // Seals already placed that lie on this page, shown paler than the one
    // being placed and never dragged.
    struct OtherSeal {
        QImage image;
        QSizeF sizeMm;
        QPointF centreMm;
    };
    void setOtherSeals(std::vector<OtherSeal> seals);

    void setCentreMm(const QPointF& centre);
    [[nodiscard]] QPointF centreMm() const { return centre_; }

    // The cross-page seal: this page shows slice index of count at its right
    // edge, its centre at the height yMm; the seal cannot be dragged then.
    // An index below 0: the page carries no slice.
    void setStraddle(bool on, int index = 0, int count = 1, double yMm = 0);

    // Screen pixels per millimetre of the page.
    [[nodiscard]] double pixelsPerMm() const;
    // Where a point of the page (mm as shown) lies on this widget.
    [[nodiscard]] QPointF widgetPoint(const QPointF& mm) const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The user dragged the seal; centre in mm, rounded to 0.1 mm.
    void centreDragged(const QPointF& centre);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void renderPage();
    [[nodiscard]] QRectF sealRectPx() const;
    [[nodiscard]] QPointF mmAt(const QPointF& widgetPoint) const;

    const PageSource* source_ = nullptr;
    int page_ = 0;
    QSizeF pageMm_;
    QImage pageImage_;
    QImage seal_;
    QSizeF sealMm_;
    std::vector<OtherSeal> others_;
    QPointF centre_;
    bool straddle_ = false;
    int sliceIndex_ = 0;
    int sliceCount_ = 1;
    double straddleY_ = 0;
    bool dragging_ = false;
    QPointF grabOffsetMm_; // from the seal's centre to where it was grabbed
};

} // namespace chopmark::designer
