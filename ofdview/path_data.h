#pragma once

#include <QPainterPath>
#include <QString>

namespace chopmark::ofdview {

// A path as OFD abbreviates it: S/M x y, L x y, Q x1 y1 x y, B x1 y1 x2 y2
// x y, A rx ry angle large sweep x y, C. Reading stops at the first
// command that cannot be read, keeping what came before.
[[nodiscard]] QPainterPath pathOf(const QString& abbreviated);

} // namespace chopmark::ofdview
