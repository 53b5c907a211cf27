#pragma once

#include "seal_design.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <vector>

namespace chopmark::design {

// Geometry in millimetres with the seal's centre at (0, 0) and y pointing
// down, as a QPainter sees it. No faces: a glyph is a box of its row's height
// and height × width factor wide, which the painter fills with the
// character's outline.

// Where one glyph's box goes: its centre, and its clockwise turn in degrees
// (0 upright; on an arc the turn points its top away from, or towards, the
// centre).
struct GlyphPlace {
    QPointF centre;
    double angle = 0;
};

// One character of a row placed: its text (one code point), place and box.
struct PlacedGlyph {
    QString text;
    GlyphPlace place;
    double width = 0;
    double height = 0;
};

// count places on the ellipse with semi-axes a (across) and b (up and down),
// spaced evenly by arc length (not by angle) from the polar angle fromDegrees
// to toDegrees (counted anticlockwise from the right, as in mathematics). The
// glyphs' tops point outward or, with topsOutward false, towards the centre.
[[nodiscard]] std::vector<GlyphPlace> placeAlongEllipse(
    int count, double a, double b, double fromDegrees, double toDegrees, bool topsOutward);

// The same on a circle of radius r.
[[nodiscard]] std::vector<GlyphPlace> placeAlongCircle(
    int count, double r, double fromDegrees, double toDegrees, bool topsOutward);

// Upright boxes of the given widths in a row centred on x = 0 at height y,
// spacing apart.
[[nodiscard]] std::vector<GlyphPlace> placeInLine(const std::vector<double>& widths, double spacing, double y);

// A personal seal's four characters: a 2-character name gets "之印", a
// 3-character one "印". Other lengths are returned as they are.
[[nodiscard]] QStringList personalGridText(const QString& name);

// Glyph centres in an area of width × height centred on the seal, two to a
// column, read in columns from the right: for four, right column top, right
// column bottom, left column top, left column bottom.
[[nodiscard]] std::vector<GlyphPlace> placeInGrid(int count, double width, double height);

// A text's characters, one code point each (a pair of surrogates stays whole).
[[nodiscard]] QStringList glyphTexts(const QString& text);

// The arc span and width factor the main row takes by itself for count
// characters: 214° and 0.86 for 8, up to 254° and 0.52 for 16.
[[nodiscard]] double automaticArcSpan(int count);
[[nodiscard]] double automaticWidthFactor(int count);

// The narrowest glyphs the program sets, and the widest arc it lets a row take.
inline constexpr double kMinWidthFactor = 0.3;
inline constexpr double kMaxArcSpan = 300;

// A row as it is set: its glyphs, the span and width factor it came to, and
// whether it fits the shape even at kMinWidthFactor.
struct RowLayout {
    std::vector<PlacedGlyph> glyphs;
    double arcSpan = 0; // 0 for straight rows and the grid
    double widthFactor = 1;
    bool fits = true;
};

struct DesignLayout {
    RowLayout main, under, serial, title;
};

// Every row of a design set in place. Round and oval seals carry the main
// row on the top arc, rectangular seals in the grid.
[[nodiscard]] DesignLayout layoutDesign(const SealDesign& design);

// From the outer edge to the inner edge of the innermost border, in mm.
[[nodiscard]] double borderDepth(const SealDesign& design);

} // namespace chopmark::design
