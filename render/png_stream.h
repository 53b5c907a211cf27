#pragma once

#include "png_text.h"

#include <QByteArray>
#include <QImage>

#include <vector>

namespace chopmark::render {

// Whether encodeSealPng takes images of this format: the formats seals are
// painted in, opaque (RGB32) and see-through (ARGB32_Premultiplied).
[[nodiscard]] bool sealPngTakes(QImage::Format format);

// The whole PNG file for an image of a format sealPngTakes, with its dots per
// metre (pHYs) and the text entries, written as libpng writes them: the same
// chunks, keywords cleaned the same way. The pixels are compressed by
// PngRowDeflater. Empty when a keyword is left with no character, which libpng
// refuses too.
[[nodiscard]] QByteArray encodeSealPng(const QImage& image, const std::vector<PngTextEntry>& texts);

} // namespace chopmark::render
