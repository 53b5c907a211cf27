#pragma once

#include "seal_design.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace chopmark::render {

// The page a design is drawn on, in mm around the seal's centre: the box of
// the shape, turned as the impression turns it, with a millimetre of paper on
// every side.
[[nodiscard]] QRectF designPageRect(const design::SealDesign& design);

// The shape's outline shrunk by inset mm on every side (a rectangle's
// corners keep their centres), as one closed path.
[[nodiscard]] QPainterPath shapeOutline(const design::SealShape& shape, double inset);

// The five-pointed star whose tips lie on a circle of diameter size around
// centre, one tip straight up.
[[nodiscard]] QPainterPath starOutline(const QPointF& centre, double size);

// Paints the design (paper unless it is see-through, borders, centre mark and
// every text row) with one painter unit per millimetre and the seal's centre
// at the origin. The same routine serves the screen, images, SVG, PDF and the
// clipboard; text is filled outlines everywhere, so vector files carry no
// fonts. A character that no face has is left out: check the design first
// (checkDesignFaces, checkDesignTexts). The design's impression turns the
// seal and wears its ink (impression.h); a mark image is turned but not worn.
// A picture seal is its picture (picture_ink.h), turned, thinned and worn.
// The 姓名章 is not drawn here: it is the window's seal (design_export.h draws
// it by the window's code), which has no impression.
void paintDesign(QPainter& painter, const design::SealDesign& design);

} // namespace chopmark::render
