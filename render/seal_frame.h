#pragma once

#include "glyph_tile.h"
#include "seal_face.h"
#include "seal_layout.h"

#include <QImage>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace chopmark::render {

// The window's seal put together from kept pieces: the blank face once per
// raster and each character once per (character, angle, place, type size,
// device pixel ratio, format), so that a repaint is a few image copies rather
// than a ring, a star and up to 18 turned characters rasterised again.
class SealFrame {
public:
    // The seal exactly as paintSeal paints it, on white paper, on a field
    // image of this ratio and format; the image carries the ratio. Null when
    // the ratio or format is one that copying cannot reproduce: paint it then.
    [[nodiscard]] QImage frame(const SealFace& face, const std::vector<TSealGlyph>& glyphs, int ppi,
        qreal devicePixelRatio, QImage::Format format);

private:
    // text, angle, x, y, ppi, ratio, format
    using TileKey = std::tuple<std::string, int, int, int, int, qreal, int>;

    const std::optional<GlyphTile>& tile(
        const TSealGlyph& glyph, int ppi, qreal devicePixelRatio, QImage::Format format);

    std::map<TileKey, std::optional<GlyphTile>> tiles_;

    // The last frame, which a plain repaint shows again as it is.
    QImage last_;
    SealFace lastFace_;
    std::vector<TSealGlyph> lastGlyphs_;
    int lastPpi_ = 0;
};

} // namespace chopmark::render
