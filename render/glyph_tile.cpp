#include "glyph_tile.h"

#include "cp936.h"
#include "seal_face.h"
#include "seal_fonts.h"
#include "tz_text_out.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace chopmark::render {
namespace {

// Room around the turned cell for ink that strays past it.
constexpr int kMargin = 3;

QImage paintOnGround(const TSealGlyph& glyph, int ppi, qreal dpr, QImage::Format format, const QColor& paper,
    const QRect& area, QRgb ground)
{
    QImage image(kSealFieldSize * dpr, format);
    image.setDevicePixelRatio(dpr);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(area.topLeft() / dpr, area.size() / dpr), QColor::fromRgb(ground));
    }
    // The same painter state and the same anchor as paintSealGlyphs gives it,
    // so every coordinate is worked out exactly as there.
    QPainter painter(&image);
    painter.setBrush(paper);
    TzTextOut(painter, glyph.Angle, glyph.X, glyph.Y, glyph.Text, ppi);
    return image;
}

} // namespace

bool copiesExactly(qreal devicePixelRatio, QImage::Format format)
{
    return devicePixelRatio >= 1 && devicePixelRatio == std::floor(devicePixelRatio)
        && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied);
}

std::optional<GlyphTile> makeGlyphTile(
    const TSealGlyph& glyph, int ppi, qreal devicePixelRatio, QImage::Format format, const QColor& paper)
{
    if (!copiesExactly(devicePixelRatio, format) || paper.alpha() != 255)
        return std::nullopt;

    // The turned cell reaches no further from its anchor than its diagonal.
    const QFontMetrics metrics(sealGlyphFont(ppi));
    const QString text = QString::fromStdString(cp936ToUtf8(glyph.Text));
    const double diagonal = std::hypot(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
    const int reach = static_cast<int>(std::ceil(diagonal)) + kMargin;
    const auto ratio = static_cast<int>(devicePixelRatio);
    const QRect field(QPoint(0, 0), kSealFieldSize * ratio);
    const QRect area = QRect(QPoint(glyph.X - reach, glyph.Y - reach) * ratio, QSize(2 * reach, 2 * reach) * ratio)
                           .intersected(field);

    // Painted on paper and on its opposite, which differs in every channel: a
    // pixel that comes out the same on both owes nothing to what lay below.
    const QRgb onPaperGround = paper.rgb();
    const QRgb oppositeGround = qRgb(255 - paper.red(), 255 - paper.green(), 255 - paper.blue());
    const QImage onPaper = paintOnGround(glyph, ppi, devicePixelRatio, format, paper, area, onPaperGround);
    const QImage opposite = paintOnGround(glyph, ppi, devicePixelRatio, format, paper, area, oppositeGround);

    const auto kindAt = [&](int x, int y) {
        const QRgb p = reinterpret_cast<const QRgb*>(onPaper.constScanLine(y))[x];
        const QRgb o = reinterpret_cast<const QRgb*>(opposite.constScanLine(y))[x];
        if (p == o)
            return GlyphTile::Decided;
        if (qRgb(qRed(p), qGreen(p), qBlue(p)) == onPaperGround && qRgb(qRed(o), qGreen(o), qBlue(o)) == oppositeGround)
            return GlyphTile::Untouched;
        return GlyphTile::OnPaper;
    };

    // Kept only over the pixels the glyph decides or inks, so a copy walks no
    // more than it must.
    QRect touched;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (kindAt(x, y) != GlyphTile::Untouched)
                touched |= QRect(x, y, 1, 1);

    GlyphTile tile;
    tile.bounds = touched;
    for (int y = touched.top(); y <= touched.bottom(); ++y) {
        const auto* colour = reinterpret_cast<const QRgb*>(onPaper.constScanLine(y));
        for (int x = touched.left(); x <= touched.right(); ++x) {
            const GlyphTile::Kind kind = kindAt(x, y);
            if (kind == GlyphTile::Untouched)
                continue;
            if (kind == GlyphTile::OnPaper)
                tile.onPaper.emplace_back(x, y);
            GlyphTile::Run* run = tile.runs.empty() ? nullptr : &tile.runs.back();
            if (run != nullptr && run->y == y && run->x + run->length == x)
                ++run->length;
            else
                tile.runs.push_back({ x, y, 1, tile.colours.size() });
            tile.colours.push_back(colour[x]);
        }
    }
    return tile;
}

bool copyGlyphTile(const GlyphTile& tile, QImage& field, const QColor& paper)
{
    if (!QRect(QPoint(0, 0), field.size()).contains(tile.bounds))
        return false;
    const QRgb paperPixel = paper.rgba(); // opaque, so the same in either format
    for (const QPoint& p : tile.onPaper) {
        if (reinterpret_cast<const QRgb*>(field.constScanLine(p.y()))[p.x()] != paperPixel)
            return false;
    }
    for (const GlyphTile::Run& run : tile.runs) {
        std::memcpy(reinterpret_cast<QRgb*>(field.scanLine(run.y)) + run.x, tile.colours.data() + run.first,
            static_cast<std::size_t>(run.length) * sizeof(QRgb));
    }
    return true;
}

} // namespace chopmark::render
