#pragma once

#include "seal_design.h"

#include <QWidget>

namespace chopmark::designer {

// The design as it will print, drawn by the same routine as the files: the
// preview holds no geometry of its own. At zoom 1 a millimetre of the seal is
// a millimetre on the screen, from the screen's physical size corrected by
// what the user measured with a ruler.
class DesignPreview : public QWidget {
    Q_OBJECT
public:
    explicit DesignPreview(QWidget* parent = nullptr);

    void setDesign(const design::SealDesign& design);

    [[nodiscard]] double zoom() const { return zoom_; }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();

    // The screen's size correction: true millimetres per millimetre the
    // screen claims to show. 1 trusts the screen.
    [[nodiscard]] double rulerCorrection() const { return correction_; }
    void setRulerCorrection(double correction);

    // Logical pixels per millimetre of the seal at the current zoom.
    [[nodiscard]] double pixelsPerMm() const;
    // The screen's own idea of its logical pixels per inch, uncorrected.
    [[nodiscard]] double screenDpi() const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateSize();

    design::SealDesign design_;
    double zoom_ = 1;
    double correction_ = 1;
};

} // namespace chopmark::designer
