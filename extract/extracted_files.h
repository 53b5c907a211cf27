#pragma once

#include "seal_extraction.h"

#include <QByteArray>
#include <QString>

namespace chopmark::extract {

// An extracted seal as vectors at its true size: the ink traced from the
// picture (its pixels at least half opaque) and filled with the ink's
// colour. Shades cannot survive as outlines, so the ink is even. title
// names the document. Empty when it cannot be written.
[[nodiscard]] QByteArray sealSvg(const ExtractedSeal& seal, const QString& title);
[[nodiscard]] QByteArray sealPdf(const ExtractedSeal& seal, const QString& title);

} // namespace chopmark::extract
