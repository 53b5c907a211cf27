#pragma once

#include "seal_design.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace chopmark::eseal {

// Dots per inch of the seal pictures put into OFD documents and electronic
// seals: a 42 mm seal is some 1000 pixels across, sharp in print.
inline constexpr double kPictureDpi = 600;

// A seal as a picture that is exactly the seal: the PNG's edges are the
// seal's outer measures, its paper see-through.
struct SealPicture {
    QByteArray png;
    QSizeF sizeMm;
    QString error; // Chinese lines, when the design cannot be drawn
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// The design drawn at true size (its own code path, render::renderDesignImage)
// and cut to its outline's box, with the dpi written into the PNG.
[[nodiscard]] SealPicture sealPictureFor(const design::SealDesign& design, double dpi = kPictureDpi);

// The part of a PNG that a rectangle in fractions of its size covers (x
// and width from 0 to 1), as a PNG; empty when png is not one.
[[nodiscard]] QByteArray pngPart(const QByteArray& png, const QRectF& fraction);

} // namespace chopmark::eseal
