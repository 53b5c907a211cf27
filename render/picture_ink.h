#pragma once

#include "seal_design.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QPainter;

namespace chopmark::render {

// Why a picture seal's PNG cannot be drawn: what design::picturePngProblem
// finds in its bytes, or that it does not decode as a PNG, in Chinese naming
// the field; empty when it draws.
[[nodiscard]] QString pictureDecodeProblem(const QByteArray& png);

// The picture seal as the stamp prints it, in its own pixels: the design's
// colour wherever the picture has ink, as strong as the picture's shades
// (its alpha, or how far from white it is when it has none), thinned and
// worn as the design's impression says. Rough edges are not made: the
// picture's own edges are already those of a real impression. Null when
// the picture does not decode.
[[nodiscard]] QImage pictureInk(const design::SealDesign& design);

// Paints pictureInk over shape.width × shape.height mm about the origin,
// smoothly at any scale; on SVG and PDF it is one embedded image.
void paintPicture(QPainter& painter, const design::SealDesign& design);

} // namespace chopmark::render
