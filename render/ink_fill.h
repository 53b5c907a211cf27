#pragma once

#include "seal_design.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include <memory>
#include <optional>

class QPainterPath;

namespace chopmark::render {

// Fills the pieces of ink of one design with the impression's ink. Qt's
// raster engine fills a gradient brush several times slower than a solid
// colour, so on an image or a screen uneven ink is made in two steps: the
// pieces are filled solid into a see-through layer over the seal, the layer
// is thinned once with a white gradient that falls only on its ink, then laid
// on the page. Vector devices (SVG, PDF) get the gradient brush itself. The
// two differ by rounding only.
class InkFill {
public:
    InkFill(QPainter& painter, const QColor& ink, const design::SealDesign& design);
    ~InkFill();
    InkFill(const InkFill&) = delete;
    InkFill& operator=(const InkFill&) = delete;

    // A piece in the painter's current coordinates.
    void fill(const QPainterPath& piece);

    // Lays what has been filled on the page: call it before painting
    // anything that is not ink, so that the order of painting stays.
    void flush();

private:
    bool beginLayer();

    QPainter& m_painter;
    QBrush m_brush;
    QBrush m_unevenBrush; // the gradient, where no layer can be used
    std::optional<QBrush> m_thinning;
    QRectF m_sealBounds; // mm, in the painter's coordinates
    QImage m_layer;
    QPoint m_layerOrigin; // the layer's top left on the device
    QPoint m_deviceOffset; // where the painter's untransformed origin lies on the device
    std::unique_ptr<QPainter> m_layerPainter;
    bool m_layerUsable = false;
};

} // namespace chopmark::render
