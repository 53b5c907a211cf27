#pragma once

#include "seal_layout.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QPainter;

namespace chopmark::render {

inline constexpr QColor kSealRed{255, 0, 0};
inline constexpr QColor kSealPaper{255, 255, 255};

// The seal's drawing surface, in whole pixels at 96 per inch: the field on
// which the ring, the star and the characters lie.
inline constexpr QSize kSealFieldSize{160, 158};

// The ring: a circle drawn inside a shape rectangle, its pen wholly inside.
struct SealRing {
    QRect shape{19, 20, 120, 120};  // in field pixels
    int penWidth = 2;
    QColor color = kSealRed;

    // The circle's square: inset by half the pen and one pixel narrower than
    // the shape, so (20, 21) to (139, 140), 119 across, for the default ring.
    [[nodiscard]] QRect square() const;
};

// The star: a caption centred on an opaque cell one em square in size. With
// 宋体, whose ascent and descent make exactly one em, that is the caption's own
// extent; the stand-in faces are taller than an em, and aligning their star
// by its cell's top would set it visibly below the ring's centre.
struct SealStar {
    QPoint topLeft{64, 65};  // in field pixels
    QString caption = QStringLiteral("★");
    QFont font;
    QColor color = kSealRed;

    [[nodiscard]] QRect cell() const;  // topLeft, the caption's advance wide and one em high
};

struct SealFace {
    SealRing shapeCircle;
    SealStar Label_Wx;
};

// The face as the program shows it: star in 宋体 at 29 pixels.
SealFace classicSealFace();

// Paints the blank face on the field's pixels: paper, then ring, then star.
void paintSealFace(QPainter& painter, const SealFace& face, const QColor& paper = kSealPaper);

// Paints every glyph of the layout in list order, each on an opaque cell of
// the paper colour; ppi sizes the seal type.
void paintSealGlyphs(QPainter& painter, const std::vector<TSealGlyph>& glyphs, int ppi, const QColor& paper = kSealPaper);

// Paints the blank face and then the glyphs, as the two functions above.
void paintSeal(QPainter& painter, const SealFace& face, const std::vector<TSealGlyph>& glyphs, int ppi,
               const QColor& paper = kSealPaper);

// A one-pixel lowered frame around rect: shadow on the top row and left
// column, highlight on the right column and bottom row.
void paintLoweredBevel(QPainter& painter, const QRect& rect, const QColor& shadow, const QColor& highlight);

}  // namespace chopmark::render
