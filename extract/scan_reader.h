#pragma once

#include "seal_extraction.h"

#include <QString>

namespace chopmark::extract {

// A scan or photo from a PNG, JPEG or TIFF file, or a PDF page drawn at
// 300 dpi. page counts from 1 (PDF pages, TIFF images); anything below 1 is
// the first. On failure the image is null and *error one Chinese line naming
// the file.
[[nodiscard]] Scan readScan(const QString& path, int page, QString* error);

} // namespace chopmark::extract
