#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace chopmark::design {

// A seal design is plain data: every length in millimetres, every angle in
// degrees, nothing about pixels or faces beyond their names. Painting lives in
// render/, placing the characters in design_geometry.h.

enum class ShapeType { Round, Oval, Rect };

struct SealShape {
    ShapeType type = ShapeType::Round;
    double width = 42; // the diameter of a round seal
    double height = 42; // equals width for a round seal
    double cornerRadius = 0; // rectangles only
    friend bool operator==(const SealShape&, const SealShape&) = default;
};

// A second, thinner ring inside the outer border; width 0 means none.
struct InnerBorder {
    double gap = 0; // from the outer border's inner edge to this ring's outer edge
    double width = 0;
    friend bool operator==(const InnerBorder&, const InnerBorder&) = default;
};

enum class MarkType { Star, None, Image };

struct CentreMark {
    MarkType type = MarkType::Star;
    double size = 14; // the star's circle through its five tips, or the image's larger side
    QString image; // an SVG or PNG file, for MarkType::Image
    friend bool operator==(const CentreMark&, const CentreMark&) = default;
};

// Where the serial row goes: along the bottom arc, or straight across the
// middle as the invoice seal's taxpayer number.
enum class SerialLayout { Arc, Line };

struct TextRow {
    QString text;
    QString font; // a family list, comma separated, tried in order
    QString fontFile; // a face file that need not be installed; tried first
    double height = 5;
    double widthFactor = 0; // glyph width / height; 0 lets the main row choose from its length
    double spacing = 0; // mm between glyphs; on an arc with automatic span it sets the span when given
    double arcSpan = 0; // degrees from the first glyph's centre to the last's; 0 is automatic
    double inset = 0.5; // arc rows and the grid: gap between the innermost border and the glyphs
    double offset = 0; // straight rows: the row's centre below the seal's centre (negative above)
    friend bool operator==(const TextRow&, const TextRow&) = default;
};

enum class Paper { White, Transparent };

// How the seal meets the paper: worn ink, pressure that falls off to one
// side, edges that are not quite clean, a hand that does not stamp quite
// upright. All amounts 0 and no turn is the seal exactly as designed; the
// seed picks which worn spots and which side, so the same seed and amounts
// give the same impression every time and in every format.
struct Impression {
    double wear = 0; // 0 to 1: small gaps in the ink, more towards the border
    double ink = 0; // 0 to 1: how much lighter the ink is on the side pressed least
    double rough = 0; // 0 to 1: how far the edges of borders and characters wander
    double turn = 0; // degrees, clockwise on the paper
    std::uint32_t seed = 0;
    friend bool operator==(const Impression&, const Impression&) = default;
};

// The kinds the program knows the standard measures of; Custom has none.
// Name is the classic window's seal, drawn by its own code. Picture is a
// real seal taken from paper, drawn from its picture (design_picture.h).
enum class SealKind { Custom, Official, Contract, Finance, Invoice, Personal, Name, Picture };

inline constexpr int kDesignVersion = 1;

struct SealDesign {
    SealKind kind = SealKind::Custom;
    SealShape shape;
    double borderWidth = 1.2;
    InnerBorder innerBorder;
    CentreMark mark;
    TextRow main; // the top arc, or the grid of a rectangular seal
    TextRow under; // horizontal, under the centre
    TextRow serial; // the bottom arc, or across the middle
    SerialLayout serialLayout = SerialLayout::Arc;
    TextRow title; // horizontal, above the centre mark
    QString color = QStringLiteral("#ff0000"); // #rrggbb, lower case
    Paper paper = Paper::White;
    Impression impression;
    QByteArray picture; // a PNG, for SealKind::Picture only, drawn at shape.width × shape.height
    friend bool operator==(const SealDesign&, const SealDesign&) = default;
};

} // namespace chopmark::design
