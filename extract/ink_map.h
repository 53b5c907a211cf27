#pragma once

#include "seal_extraction.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace chopmark::extract {

// How strongly each pixel of a scan is of the ink's colour, 0..255: its
// chroma, weighed by how near its hue lies to the ink's. Paper (white, grey or
// yellowed), black print and its grey edges all have little chroma or the
// wrong hue, so they come out near 0 whatever their brightness.
struct InkMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> strength; // row by row, width × height
    [[nodiscard]] std::uint8_t at(int x, int y) const { return strength[std::size_t(y) * std::size_t(width) + x]; }
};

// The scan as 32-bit pixels, anything see-through laid on white paper.
[[nodiscard]] QImage opaqueScan(const QImage& image);

// Which of red and blue the scan has more ink of; red when neither.
[[nodiscard]] InkColour dominantInk(const QImage& rgb32);

[[nodiscard]] InkMap inkMap(const QImage& rgb32, InkColour colour);

} // namespace chopmark::extract
