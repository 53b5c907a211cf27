#include "seal_frame.h"

#include "face_cache.h"
#include "tz_text_out.h"

#include <QPainter>

namespace chopmark::render {
namespace {

// Each seal adds at most 18 characters; a session that types many names
// starts over rather than keep every character it ever drew.
constexpr std::size_t kKeptTiles = 2048;

} // namespace

const std::optional<GlyphTile>& SealFrame::tile(
    const TSealGlyph& glyph, int ppi, qreal devicePixelRatio, QImage::Format format)
{
    TileKey key { glyph.Text, glyph.Angle, glyph.X, glyph.Y, ppi, devicePixelRatio, static_cast<int>(format) };
    const auto found = tiles_.find(key);
    if (found != tiles_.end())
        return found->second;
    if (tiles_.size() >= kKeptTiles)
        tiles_.clear();
    return tiles_.emplace(std::move(key), makeGlyphTile(glyph, ppi, devicePixelRatio, format, kSealPaper))
        .first->second;
}

QImage SealFrame::frame(
    const SealFace& face, const std::vector<TSealGlyph>& glyphs, int ppi, qreal devicePixelRatio, QImage::Format format)
{
    if (!copiesExactly(devicePixelRatio, format))
        return {};
    if (!last_.isNull() && last_.devicePixelRatio() == devicePixelRatio && last_.format() == format && lastPpi_ == ppi
        && lastGlyphs_ == glyphs && lastFace_ == face)
        return last_;

    FaceRaster raster;
    raster.size = kSealFieldSize * devicePixelRatio;
    raster.devicePixelRatio = devicePixelRatio;
    raster.format = format;
    QImage image = blankFaceImage(face, raster);
    if (image.isNull())
        return {};
    image.detach(); // the kept face stays blank
    for (const TSealGlyph& glyph : glyphs) {
        const std::optional<GlyphTile>& kept = tile(glyph, ppi, devicePixelRatio, format);
        if (kept && copyGlyphTile(*kept, image, kSealPaper))
            continue;
        // Its smoothed edge falls on an earlier character or the ring: painted
        // in place, as paintSealGlyphs would.
        QPainter painter(&image);
        painter.setBrush(kSealPaper);
        TzTextOut(painter, glyph.Angle, glyph.X, glyph.Y, glyph.Text, ppi);
    }

    last_ = image;
    lastFace_ = face;
    lastGlyphs_ = glyphs;
    lastPpi_ = ppi;
    return image;
}

} // namespace chopmark::render
