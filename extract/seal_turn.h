#pragma once

#include "ink_map.h"

#include <QPointF>

namespace chopmark::extract {

// A round seal's turn, counter-clockwise in degrees within ±maxDegrees. The
// ring cannot show it; what lies inside can: the star, the name's arc with
// its gap at the bottom and the row under the star are all laid out mirror
// alike about the seal's upright axis. The axis is the line through the
// centre about which the ink inside the ring best matches its own mirror
// image.
[[nodiscard]] double roundSealTurn(const InkMap& ink, QPointF centre, double radius, double maxDegrees);

} // namespace chopmark::extract
