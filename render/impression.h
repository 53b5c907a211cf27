#pragma once

#include "seal_design.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace chopmark::render {

// The worn stamp of one design. Its gaps are placed once from the seed, then
// every piece of ink (a border, the star, a character) is shaped by it. All
// of it is geometry, in mm about the seal's centre before the turn (the wear
// belongs to the stamp and turns with it), so PNG, SVG and PDF show the same
// impression and vector files stay vectors.
class StampWear {
public:
    StampWear(const design::SealShape& shape, const design::Impression& impression);

    // False when neither wear nor roughness is asked for: pieces are then
    // painted exactly as designed.
    [[nodiscard]] bool active() const { return m_active; }

    // The piece as the worn stamp prints it: its outline in fine straight
    // segments, moved by up to the roughness, with the gaps that touch it cut
    // out. The piece itself when the stamp is not active.
    [[nodiscard]] QPainterPath shaped(const QPainterPath& piece) const;

    // Every gap together, as cut from the ink.
    [[nodiscard]] QPainterPath gaps() const;

    // How far an edge may wander at roughness 1, in mm.
    static constexpr double kMaxRoughness = 0.12;

private:
    struct Gap {
        QRectF bounds;
        QPolygonF outline;
    };

    [[nodiscard]] QPolygonF roughened(const QPolygonF& polygon) const;

    std::vector<Gap> m_gaps;
    double m_roughness = 0;
    std::uint64_t m_noiseSeed = 0;
    bool m_active = false;
};

// How the ink thins across the seal: full strength at from, the side the
// seed says was pressed hardest, and evenly less towards to, where fade of
// the way to white is lost (0.6 × the amount). In mm about the centre.
// None when the amount is 0.
struct InkFalloff {
    QPointF from;
    QPointF to;
    double fade = 0;
};
[[nodiscard]] std::optional<InkFalloff> impressionFalloff(
    const design::SealShape& shape, const design::Impression& impression);

// What the ink is filled with: the falloff as a gradient of the colour
// (beyond its ends the ink keeps the strength of the nearer end). A plain
// brush of the colour when the amount is 0.
[[nodiscard]] QBrush impressionBrush(
    const QColor& ink, const design::SealShape& shape, const design::Impression& impression);

// The smallest box about the centre that holds the shape turned by degrees.
[[nodiscard]] QRectF turnedShapeBounds(const design::SealShape& shape, double degrees);

} // namespace chopmark::render
