#pragma once

#include "seal_design.h"
#include "seal_export.h"

#include <QImage>
#include <QSizeF>
#include <QStringList>

class QIODevice;

namespace chopmark::render {

// Everything that keeps a design from being drawn, one Chinese line each:
// its texts (design::checkDesignTexts) and then its faces and mark image
// (checkDesignFaces); for a picture seal, its picture that is missing, too
// large or does not decode. Empty when it can be drawn whole.
[[nodiscard]] QStringList checkDesignForDrawing(const design::SealDesign& design);

// The printed size of the design's page in mm: the shape with a millimetre
// of paper around it, or the window's seal field for the 姓名章.
[[nodiscard]] QSizeF designPageSizeMm(const design::SealDesign& design);

// The design at true size as an image of dpi dots per inch, with its dpi
// and title written into it; see-through where the design's paper is. The
// 姓名章 comes from the window's own code (renderSealImage), its ring
// shape.width mm across. Null when the design cannot be drawn
// (checkDesignForDrawing) or dpi lies outside (0, kMaxSealDpi].
[[nodiscard]] QImage renderDesignImage(const design::SealDesign& design, double dpi = kPrintDpi);

// Writes the design at true size to an open device: PNG at dpi with its dpi
// written, SVG and PDF as vectors (text as outlines, no raster, no fonts)
// whose printed size is the page's. False when the design cannot be drawn or
// the device refuses the data.
[[nodiscard]] bool writeDesign(
    QIODevice& device, SealFileFormat format, const design::SealDesign& design, double dpi = kPrintDpi);

// The design's texts joined, for a file's title.
[[nodiscard]] QString designTitle(const design::SealDesign& design);

} // namespace chopmark::render
