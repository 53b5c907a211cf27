// The ring's measures, apart from painting: reading a command line turns a
// diameter in mm into a scale without the GUI library.
#include "seal_export.h"

#include <algorithm>

namespace chopmark::render {
namespace {

constexpr double kMmPerInch = 25.4;

}  // namespace

QRect SealRing::square() const
{
    const int inset = penWidth / 2;
    // The square spans the pen's centre line plus one pixel; a pen of width 0
    // has no width to leave out.
    const int lost = penWidth == 0 ? 0 : penWidth - 1;
    const int w = shape.width() - lost;
    const int h = shape.height() - lost;
    const int side = std::min(w, h);
    return {shape.left() + inset + (w - side) / 2, shape.top() + inset + (h - side) / 2, side, side};
}

double scaleForRingDiameter(const SealRing& ring, double diameterMm, double dpi)
{
    return diameterMm / kMmPerInch * dpi / ring.square().width();
}

double ringDiameterMm(const SealRing& ring, double scale, double dpi)
{
    return ring.square().width() * scale / dpi * kMmPerInch;
}

}  // namespace chopmark::render
