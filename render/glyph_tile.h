#pragma once

#include "seal_layout.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace chopmark::render {

// One turned character of the seal as ready-made device pixels, made for its
// own anchor on an image of the seal field: the turned cell's edge falls on
// pixels according to where it lies, so a tile is kept per place as well.
struct GlyphTile {
    enum Kind : std::uint8_t {
        Untouched, // TzTextOut leaves the pixel alone
        Decided, // the cell, and the ink on it: the same whatever lay below
        OnPaper, // ink smoothed beyond the cell: its colour holds over paper only
    };

    // A stretch of one row that the glyph paints, its colours at colours[first].
    struct Run {
        int x;
        int y;
        int length;
        std::size_t first;
    };

    QRect bounds; // in device pixels of the field image
    std::vector<QRgb> colours; // of every run, one after the other
    std::vector<Run> runs;
    std::vector<QPoint> onPaper; // the OnPaper pixels, which must find paper below
};

// True for the formats and ratios the window's seal is copied on exactly:
// 32-bit RGB or premultiplied ARGB, and a whole ratio from 1 up.
[[nodiscard]] bool copiesExactly(qreal devicePixelRatio, QImage::Format format);

// The glyph as TzTextOut paints it, with an opaque brush of the paper colour,
// on an image of the seal field (kSealFieldSize at the ratio) in format.
// Nothing when copiesExactly says no or the paper is not opaque.
[[nodiscard]] std::optional<GlyphTile> makeGlyphTile(
    const TSealGlyph& glyph, int ppi, qreal devicePixelRatio, QImage::Format format, const QColor& paper);

// Copies the tile onto a field image of the format and ratio it was made for,
// giving exactly what painting the glyph there would. False, with the image
// untouched, when smoothed ink beyond the cell would fall on something other
// than paper: the glyph must then be painted.
[[nodiscard]] bool copyGlyphTile(const GlyphTile& tile, QImage& field, const QColor& paper);

} // namespace chopmark::render
