#pragma once

#include "impression.h"
#include "seal_design.h"

#include <QPainterPath>

namespace chopmark::render {

// The pieces of a seal that no text decides (the border, the inner border,
// the star) as the worn stamp prints them, with the stamp itself. Cutting
// the gaps out of the border is most of the cost of drawing an aged seal,
// and typing in the designer changes none of it, so the last frame made on
// each thread is kept and handed out again while the measures and the
// impression that shape it stay the same. Per thread, so that seals drawn
// side by side never share a path being filled.
struct WornFrame {
    StampWear stamp;
    QPainterPath border;
    QPainterPath innerBorder; // empty when there is none
    QPainterPath star; // empty when the mark is not a star
};

[[nodiscard]] WornFrame wornFrame(const design::SealDesign& design);

} // namespace chopmark::render
