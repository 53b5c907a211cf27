#pragma once

#include "seal_design.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

namespace chopmark::stamp {

// A design ready for stampPdf: its one-page PDF on see-through paper and
// where the seal lies on that page (StampRequest::sealBoxMm).
struct StampSeal {
    QByteArray pdf;
    QRectF boxMm;
    QString error; // Chinese lines, when the design cannot be drawn
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Draws the design (any kind, the 姓名章 included) through the program's own
// vector path (render::writeDesign) at true size, its paper left out so the
// document shows through.
[[nodiscard]] StampSeal stampSealFor(const design::SealDesign& design);

// Where the seal's outline lies on the design's page (render::designPageSizeMm),
// in mm from its top-left corner: what the seal measures across.
[[nodiscard]] QRectF sealBoxMm(const design::SealDesign& design);

} // namespace chopmark::stamp
