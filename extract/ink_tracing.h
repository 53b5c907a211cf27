#pragma once

#include <QImage>
#include <QPainterPath>

namespace chopmark::extract {

// The ink of an extracted seal as outlines: the pixels at least half
// opaque, their boundaries traced between pixel corners and smoothed to
// within half a pixel, holes kept (even-odd fill). In the image's pixels.
[[nodiscard]] QPainterPath traceInk(const QImage& seal);

} // namespace chopmark::extract
