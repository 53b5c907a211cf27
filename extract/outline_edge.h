#pragma once

#include "ink_map.h"
#include "ink_sharpening.h"
#include "outline_fit.h"

namespace chopmark::extract {

// The outline moved onto the outer edge of the ring or frame, where the ink
// stands at half its full strength. A scanner's blur spreads every stroke
// evenly both ways, so that is where the stamped edge was; the outermost
// inked pixels the first fit went by lie out in the blur's skirt. The centre
// and the measures are fitted to the edge found all round; where print hides
// the ring or something else lies beyond it, that stretch is left out.
// The outline is returned unchanged when too little of the edge is found.
[[nodiscard]] OutlineFit refinedToEdge(const InkMap& ink, const OutlineFit& fit, double turnDegrees, double fullLevel);

// How far the edge of the ring or frame is spread in the ink once made
// sharper: the distance over which the ink rises from a quarter to three
// quarters of its full level, as the standard deviation of a Gaussian blur
// of the same spread; what is left of the scanner's blur. 0 when the edge
// does not tell.
[[nodiscard]] double edgeSpread(const SharpInk& ink, const OutlineFit& fit, double turnDegrees, double fullLevel);

} // namespace chopmark::extract
