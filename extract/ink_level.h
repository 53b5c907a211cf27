#pragma once

#include "ink_map.h"

#include <QRect>

namespace chopmark::extract {

// The strength the ink has where it fully covers the paper, within the
// seal's area: the median over the pixels that lie two pixels or more inside
// the ink every way, which the scanner's blur leaves at the ink's own
// strength. Thin strokes and the edges of broad ones are only partly
// covered and never count. `rough` is a first guess, below the truth; it is
// what comes back when too little of the ink is broad enough to tell.
[[nodiscard]] int fullInkLevel(const InkMap& ink, const QRect& area, int rough);

} // namespace chopmark::extract
