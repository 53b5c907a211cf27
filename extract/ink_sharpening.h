#pragma once

#include "ink_map.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace chopmark::extract {

// The ink's strength over the seal's area, as sharp as the scan allows, on
// the ink map's scale (0 paper, the full level where the ink fully covers).
struct SharpInk {
    QRect area;
    std::vector<float> level; // row by row over area; may overshoot a little either way
    // Catmull-Rom between pixel centres (at +0.5), so that the resampling
    // does not soften once more what was just sharpened; 0 outside the area.
    [[nodiscard]] double at(double x, double y) const;
};

// The colour says which pixels are ink, but it is the noisier measure and a
// JPEG keeps it at half resolution only, clipped where the ink meets white
// paper; the brightness is kept at full resolution and drops in step with
// the ink's cover. Over every small window the ink's strength is taken as
// following the brightness in a straight line fitted to the two there (a
// guided filter): along an edge between ink and paper the brightness draws
// it, where black print darkens without colour the fit finds no such line
// and the colour alone counts. With too little difference in brightness
// between paper and ink, or on a seal of more than twelve million pixels,
// the strength is the ink map's as it is.
[[nodiscard]] SharpInk guidedByBrightness(
    const InkMap& ink, const QImage& rgb32, const QRect& area, double fullLevel, QRgb inkColour);

// Two steps of Van Cittert's deconvolution with a Gaussian of the given
// spread (pixels): a stroke thinner than the blur, spread into a faint wide
// band that never reaches half the ink's strength, gets back most of its
// strength and width, while the middle of an edge between ink and paper
// stays where it was, so broad strokes keep their measure.
void undoBlur(SharpInk& ink, double sigma);

} // namespace chopmark::extract
