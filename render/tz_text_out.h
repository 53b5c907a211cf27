#pragma once

#include <QColor>

#include <string_view>

class QPainter;

namespace chopmark::render {

inline constexpr QColor kSealBlue{0, 0, 255};

// Draws AStr (code page 936 bytes) in the seal type at ppi, turned Angle
// degrees clockwise about the anchor (x, y), which is the top-left corner of
// the upright text cell. With a solid brush the whole turned cell is first
// filled in the brush colour, so a later character covers an earlier one; a
// fully transparent brush clears the cell on an image with an alpha channel
// and leaves it alone elsewhere. On a vector surface (SVG, PDF) the character
// is a filled outline rather than text. The canvas keeps the seal type as its
// font afterwards. An empty text changes no pixel.
void TzTextOut(QPainter& ACanvas, int Angle, int x, int y, std::string_view AStr, int ppi);

}  // namespace chopmark::render
