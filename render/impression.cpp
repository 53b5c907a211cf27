#include "impression.h"

#include "impression_random.h"

#include <QLineF>
#include <QLinearGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chopmark::render {
namespace {

constexpr double kPi = std::numbers::pi;

// Separate streams of the seed for each thing it decides, so that adding a
// gap does not move the ink's fall-off or the edges' wobble.
constexpr std::uint64_t kGapStream = 0x6761707300000001ULL;
constexpr std::uint64_t kNoiseStream = 0x726f756768000002ULL;
constexpr std::uint64_t kInkStream = 0x696e6b0000000003ULL;

// Gaps per mm² of the seal's face at wear 1, and at most this many, so that a
// poster-sized seal stays quick.
constexpr double kGapsPerMm2 = 0.16;
constexpr int kMostGaps = 4000;
// A gap's radius in mm before the wear and its place enlarge it.
constexpr double kGapSmallest = 0.06;
constexpr double kGapSpread = 0.34;

// Curves are flattened as if drawn at this many pixels per mm, which keeps
// them within about 0.03 mm, a third of a pixel at 300 dpi.
constexpr double kFlattenScale = 16;
// The wobble's two wavelengths in mm, and the longest segment left on an
// edge so that the wobble shows on straight lines too.
constexpr double kWaveLong = 0.7;
constexpr double kWaveShort = 0.3;
// Half the short wave is enough to show it, and every point more is paid
// for again when the gaps are cut and the ink is filled.
constexpr double kLongestStep = 0.15;

constexpr double kInkFade = 0.6;

// 0 at the centre, 1 on the outline, and the same along shrunken copies of
// it: how close a point lies to the seal's edge.
double edgeCloseness(const design::SealShape& shape, double x, double y)
{
    const double a = shape.width / 2;
    const double b = shape.height / 2;
    if (shape.type == design::ShapeType::Rect)
        return std::max(std::abs(x) / a, std::abs(y) / b);
    return std::hypot(x / a, y / b);
}

QPolygonF gapOutline(SplitMix64& random, const QPointF& centre, double radius)
{
    // An irregular blob, stretched into a scratch now and then.
    const int corners = 6 + static_cast<int>(random.unit() * 6);
    const double stretch = random.between(0.35, 1);
    const double angle = random.between(0, kPi);
    const double phase = random.between(0, 2 * kPi);
    QTransform turn;
    turn.rotateRadians(angle);
    QPolygonF outline;
    outline.reserve(corners + 1);
    for (int i = 0; i < corners; ++i) {
        const double t = phase + 2 * kPi * (i + random.between(-0.3, 0.3)) / corners;
        const double r = radius * random.between(0.55, 1.4);
        outline << centre + turn.map(QPointF(r * std::cos(t), r * stretch * std::sin(t)));
    }
    outline << outline.front();
    return outline;
}

// Whether a gap takes away any ink of a stroke: either outline crosses the
// other, or one lies wholly inside the other. A gap that only meets the
// stroke's box would cost a cut that changes nothing.
bool gapMeetsInk(const QPolygonF& gap, const QRectF& gapBounds, const std::vector<const QPolygonF*>& contours,
    const QPainterPath& ink)
{
    if (ink.contains(gap.front()))
        return true;
    for (const QPolygonF* contour : contours) {
        const QPolygonF& c = *contour;
        for (qsizetype i = 0; i + 1 < c.size(); ++i) {
            const QRectF edgeBox = QRectF(c[i], c[i + 1]).normalized();
            if (edgeBox.right() < gapBounds.left() || edgeBox.left() > gapBounds.right()
                || edgeBox.bottom() < gapBounds.top() || edgeBox.top() > gapBounds.bottom())
                continue;
            if (gap.containsPoint(c[i], Qt::OddEvenFill))
                return true;
            const QLineF edge(c[i], c[i + 1]);
            for (qsizetype j = 0; j + 1 < gap.size(); ++j)
                if (edge.intersects(QLineF(gap[j], gap[j + 1])) == QLineF::BoundedIntersection)
                    return true;
        }
    }
    return false;
}

} // namespace

StampWear::StampWear(const design::SealShape& shape, const design::Impression& impression)
    : m_roughness(std::clamp(impression.rough, 0.0, 1.0) * kMaxRoughness)
    , m_noiseSeed(SplitMix64::mix(impression.seed ^ kNoiseStream))
{
    const double wear = std::clamp(impression.wear, 0.0, 1.0);
    m_active = wear > 0 || m_roughness > 0;
    if (wear <= 0)
        return;

    const double a = shape.width / 2;
    const double b = shape.height / 2;
    const double area = shape.type == design::ShapeType::Rect ? 4 * a * b : kPi * a * b;
    const int count = std::min(kMostGaps, static_cast<int>(std::lround(wear * kGapsPerMm2 * area)));
    SplitMix64 random(impression.seed ^ kGapStream);
    m_gaps.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Places near the edge are taken far more often: the border meets
        // the paper first and wears most.
        double x = 0;
        double y = 0;
        double closeness = 0;
        for (;;) {
            x = random.between(-a, a);
            y = random.between(-b, b);
            closeness = edgeCloseness(shape, x, y);
            if (closeness <= 1.02 && random.unit() < 0.12 + 0.88 * std::pow(std::min(closeness, 1.0), 6))
                break;
        }
        const double u = random.unit();
        const double radius = (kGapSmallest + kGapSpread * u * u) * (0.5 + wear) * (0.6 + 0.8 * closeness * closeness);
        Gap gap;
        gap.outline = gapOutline(random, QPointF(x, y), radius);
        gap.bounds = gap.outline.boundingRect();
        m_gaps.push_back(std::move(gap));
    }
}

QPolygonF StampWear::roughened(const QPolygonF& polygon) const
{
    const auto wobble = [this](const QPointF& p) {
        const double dx = valueNoise(m_noiseSeed, p.x() / kWaveLong, p.y() / kWaveLong)
            + 0.5 * valueNoise(m_noiseSeed + 1, p.x() / kWaveShort, p.y() / kWaveShort);
        const double dy = valueNoise(m_noiseSeed + 2, p.x() / kWaveLong, p.y() / kWaveLong)
            + 0.5 * valueNoise(m_noiseSeed + 3, p.x() / kWaveShort, p.y() / kWaveShort);
        return p + QPointF(dx, dy) * (m_roughness / 1.5);
    };
    QPolygonF result;
    result.reserve(polygon.size() * 2);
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        // Round to the start again, whether or not the outline says so itself.
        const QPointF from = polygon[i];
        const QPointF to = polygon[(i + 1) % polygon.size()];
        if (from == to)
            continue;
        const int steps = std::max(1, static_cast<int>(std::ceil(QLineF(from, to).length() / kLongestStep)));
        for (int s = 0; s < steps; ++s)
            result << wobble(from + (to - from) * (double(s) / steps));
    }
    if (!result.isEmpty())
        result << result.front();
    return result;
}

QPainterPath StampWear::shaped(const QPainterPath& piece) const
{
    if (!m_active || piece.isEmpty())
        return piece;
    // Fine segments first: the cutting below would otherwise flatten curves
    // at a coarse tolerance meant for device pixels, not millimetres.
    const QTransform up = QTransform::fromScale(kFlattenScale, kFlattenScale);
    const QTransform down = QTransform::fromScale(1 / kFlattenScale, 1 / kFlattenScale);
    std::vector<QPolygonF> contours;
    for (const QPolygonF& polygon : piece.toSubpathPolygons(up)) {
        const QPolygonF mm = down.map(polygon);
        contours.push_back(m_roughness > 0 ? roughened(mm) : mm);
    }
    QPainterPath ink;
    ink.setFillRule(piece.fillRule());
    std::vector<const QPolygonF*> members;
    for (const QPolygonF& contour : contours) {
        ink.addPolygon(contour);
        ink.closeSubpath();
        members.push_back(&contour);
    }
    const QRectF bounds = ink.boundingRect();

    // The cutting costs by the length of outline handed to it and by every
    // gap, so only the gaps that really take ink away are cut: a character's
    // box is mostly paper, and many gaps in it miss its strokes.
    QPainterPath cut;
    cut.setFillRule(Qt::WindingFill);
    for (const Gap& gap : m_gaps) {
        if (gap.bounds.intersects(bounds) && gapMeetsInk(gap.outline, gap.bounds, members, ink)) {
            cut.addPolygon(gap.outline);
            cut.closeSubpath();
        }
    }
    return cut.isEmpty() ? ink : ink.subtracted(cut);
}

QPainterPath StampWear::gaps() const
{
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    for (const Gap& gap : m_gaps) {
        all.addPolygon(gap.outline);
        all.closeSubpath();
    }
    return all;
}

std::optional<InkFalloff> impressionFalloff(const design::SealShape& shape, const design::Impression& impression)
{
    const double fade = kInkFade * std::clamp(impression.ink, 0.0, 1.0);
    if (fade <= 0)
        return std::nullopt;
    SplitMix64 random(impression.seed ^ kInkStream);
    const double angle = random.between(0, 2 * kPi);
    const double reach = std::max(shape.width, shape.height) / 2;
    const QPointF toward(std::cos(angle) * reach, std::sin(angle) * reach);
    return InkFalloff { -toward, toward, fade };
}

QBrush impressionBrush(const QColor& ink, const design::SealShape& shape, const design::Impression& impression)
{
    const std::optional<InkFalloff> falloff = impressionFalloff(shape, impression);
    if (!falloff)
        return QBrush(ink);
    const double fade = falloff->fade;
    QLinearGradient gradient(falloff->from, falloff->to);
    // Thinned towards the paper's white rather than made see-through: Qt's
    // PDF writer (6.4) masks a gradient's alpha with the wrong kind of soft
    // mask, so its PDFs would show the ink even, unlike the PNG and SVG.
    const QColor faint = QColor::fromRgbF(static_cast<float>(ink.redF() + (1 - ink.redF()) * fade),
        static_cast<float>(ink.greenF() + (1 - ink.greenF()) * fade),
        static_cast<float>(ink.blueF() + (1 - ink.blueF()) * fade), ink.alphaF());
    gradient.setColorAt(0, ink);
    gradient.setColorAt(1, faint);
    return QBrush(gradient);
}

QRectF turnedShapeBounds(const design::SealShape& shape, double degrees)
{
    const double a = shape.width / 2;
    const double b = shape.height / 2;
    if (degrees == 0)
        return { -a, -b, shape.width, shape.height };
    const double c = std::abs(std::cos(degrees * kPi / 180));
    const double s = std::abs(std::sin(degrees * kPi / 180));
    double halfWidth = 0;
    double halfHeight = 0;
    if (shape.type == design::ShapeType::Rect) {
        const double r = std::clamp(shape.cornerRadius, 0.0, std::min(a, b));
        halfWidth = (a - r) * c + (b - r) * s + r;
        halfHeight = (a - r) * s + (b - r) * c + r;
    } else {
        halfWidth = std::sqrt(a * a * c * c + b * b * s * s);
        halfHeight = std::sqrt(a * a * s * s + b * b * c * c);
    }
    return { -halfWidth, -halfHeight, 2 * halfWidth, 2 * halfHeight };
}

} // namespace chopmark::render
