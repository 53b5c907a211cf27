#pragma once

#include "impression.h"
#include "seal_design.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <optional>
#include <vector>

namespace chopmark::render {

// Fills the pieces of ink of one design with the impression's ink. Qt's
// raster engine fills a gradient brush several times slower than a solid
// colour, so on an image or a screen uneven ink is made in two steps: the
// pieces are gathered, filled solid into a see-through layer just large
// enough for them, the layer's ink is thinned towards white in one pass,
// then laid on the page. Vector devices (SVG, PDF)
// get the gradient brush itself. The two differ by rounding only.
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
    struct Piece {
        QPainterPath path;
        QTransform world; // the painter's transform when it was given
        QTransform toDevice; // and where that put it on the device
    };

    void fillDirectly(const std::vector<Piece>& pieces);

    QPainter& m_painter;
    QColor m_ink;
    QBrush m_unevenBrush; // the gradient, on vector devices and wherever no layer can be made
    std::optional<InkFalloff> m_falloff; // none when the ink is even
    bool m_layerUsable = false;
    std::vector<Piece> m_pending; // pieces waiting for the layer
};

} // namespace chopmark::render
