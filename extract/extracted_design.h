#pragma once

#include "seal_extraction.h"

#include "seal_design.h"

#include <QString>

namespace chopmark::extract {

// An extracted seal as a design of the picture kind: its PNG (at most the
// largest side a design takes, scaled down when the scan was finer), its
// outline and true size, its ink's colour, on see-through paper. name is the
// seal's name (main.text), never drawn; empty gives "提取的印章".
[[nodiscard]] design::SealDesign pictureDesignOf(const ExtractedSeal& seal, const QString& name);

// The PNG of an extracted seal, with its resolution so that it prints at
// its true size.
[[nodiscard]] QByteArray sealPng(const QImage& seal);

// The ink's colour as "#rrggbb": that of the most opaque pixel, since a
// fully see-through pixel may carry any colour.
[[nodiscard]] QString inkColourName(const QImage& seal);

// Why the seal cannot become a design: its size outside what a design
// takes (5 to 300 mm a side), which a wrong scan resolution gives. One
// Chinese line, empty when it can.
[[nodiscard]] QString sealSizeProblem(const ExtractedSeal& seal);

} // namespace chopmark::extract
