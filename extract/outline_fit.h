#pragma once

#include "seal_extraction.h"

#include <QPointF>

#include <vector>

namespace chopmark::extract {

// The seal's outer outline in scan pixels. The ring or frame is the outermost
// ink, so the convex hull of the ink is the outline; the shape is told by how
// much of its best rectangle the hull fills (a rectangle all of it, an
// ellipse π/4).
struct OutlineFit {
    SealShape shape = SealShape::Round;
    QPointF centre;
    double width = 0; // along the seal's own upright axis, pixels
    double height = 0;
    // The turn the outline itself shows, counter-clockwise in degrees: an
    // oval's long axis or a rectangle's edges; a circle shows none.
    double turnDegrees = 0;
};

// Points in pixel coordinates (a pixel's centre at +0.5); the hull of
// the ink's outermost pixel centres.
[[nodiscard]] std::vector<QPointF> convexHull(std::vector<QPointF> points);

// The outline that fits the hull; the hull runs through pixel centres, so the
// measures grow by the half pixel beyond them.
[[nodiscard]] OutlineFit fitOutline(const std::vector<QPointF>& hull);

} // namespace chopmark::extract
