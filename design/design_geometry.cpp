/*
 * Turns a design's four text rows into glyph boxes placed in millimetres. layoutDesign picks a
 * setter per row: curved rows go through an ellipse inset from the border, rectangular main rows
 * through a grid, the rest along a straight line. Each setter splits the text into characters,
 * settles a width factor and, on arcs, a span, then hands the count to a placing function and
 * pairs the places with the characters. Arc work rests on a table of cumulative lengths, searched
 * one way to space glyphs and the other to find a span. No state is kept between calls.
 */
#include "design_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace chopmark::design {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kArcSteps = 2048; // fine enough that the spacing errs by far less than a printer's dot

double radians(double degrees)
{
    return degrees * kPi / 180;
}
double degrees(double radians)
{
    return radians * 180 / kPi;
}

// The ellipse's parameter t (x = a cos t, y = b sin t) at a polar angle.
double parameterAt(double a, double b, double polar)
{
    return std::atan2(a * std::sin(polar), b * std::cos(polar));
}

// The parameters at both ends, unwrapped so that t runs the same way as the
// polar angle does.
std::pair<double, double> parameterRange(double a, double b, double fromDegrees, double toDegrees)
{
    const double from = parameterAt(a, b, radians(fromDegrees));
    double to = parameterAt(a, b, radians(toDegrees));
    // atan2 answers within half a turn either side of zero, so the end may land on the wrong side
    // of the start. On a circle, 197° to -17° gives -163° and -17°; taking off a turn makes the
    // end -377°, again 214° away and clockwise.
    if (toDegrees > fromDegrees)
        while (to <= from)
            to += 2 * kPi;
    else if (toDegrees < fromDegrees)
        while (to >= from)
            to -= 2 * kPi;
    return { from, to };
}

double speed(double a, double b, double t)
{
    return std::hypot(a * std::sin(t), b * std::cos(t));
}

// Cumulative arc length at kArcSteps + 1 evenly spaced parameters.
std::vector<double> arcLengths(double a, double b, double t0, double t1)
{
    std::vector<double> lengths(kArcSteps + 1, 0.0);
    const double dt = (t1 - t0) / kArcSteps;
    // Midpoint rule: each step adds the speed at its middle times the step. The absolute value
    // keeps the table rising when t runs backwards, which the searches through it need.
    for (int i = 1; i <= kArcSteps; ++i)
        lengths[i] = lengths[i - 1] + speed(a, b, t0 + (i - 0.5) * dt) * std::abs(dt);
    return lengths;
}

double ellipseArcLength(double a, double b, double fromDegrees, double toDegrees)
{
    if (fromDegrees == toDegrees)
        return 0;
    const auto [t0, t1] = parameterRange(a, b, fromDegrees, toDegrees);
    return arcLengths(a, b, t0, t1).back();
}

// The span, centred on centreDegrees (an end of an axis, where the ellipse is
// symmetric), whose arc on the ellipse is length long.
double spanForArcLength(double a, double b, double centreDegrees, double length)
{
    const double tc = parameterAt(a, b, radians(centreDegrees));
    // Half a turn from the centre is enough: the ellipse is symmetric there, so half the length on
    // one side gives half the span.
    const std::vector<double> lengths = arcLengths(a, b, tc, tc + kPi);
    const double half = length / 2;
    if (half <= 0)
        return 0;
    // The table ends at half the perimeter. Returning here also ensures that the search below
    // finds an entry, so lengths[i] exists.
    if (half >= lengths.back())
        return 360;
    const auto it = std::lower_bound(lengths.begin(), lengths.end(), half);
    const auto i = static_cast<std::size_t>(it - lengths.begin());
    const double below = i > 0 ? lengths[i - 1] : 0;
    const double within = lengths[i] > below ? (half - below) / (lengths[i] - below) : 0;
    const double t = tc + kPi * (static_cast<double>(i) - 1 + within) / kArcSteps;
    // Back from the parameter to the polar angle, the inverse of parameterAt.
    const double polar = std::atan2(b * std::sin(t), a * std::cos(t));
    // The polar angle comes back between -180 and 180 while the centre may be 270, so the
    // difference is folded into 0 to 180. For -50 and 270 it is 320, which folds to 40 and gives a
    // span of 80.
    double halfSpan = std::abs(degrees(polar) - centreDegrees);
    halfSpan = std::fmod(halfSpan, 360.0);
    if (halfSpan > 180)
        halfSpan = 360 - halfSpan;
    return 2 * halfSpan;
}

// Brings an angle into the range above -180 up to and including 180; -180 itself becomes 180.
double normalisedAngle(double degrees)
{
    double a = std::fmod(degrees, 360.0);
    if (a > 180)
        a -= 360;
    if (a <= -180)
        a += 360;
    return a;
}

// Outside x0 to x1 the line simply continues, which the automatic span and width factor rely on
// beyond 16 characters. x0 and x1 must differ.
double interpolate(double x, double x0, double y0, double x1, double y1)
{
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

struct Ellipse {
    double a = 0;
    double b = 0;
};

// The curve through the centres of an arc row's glyphs.
Ellipse glyphCentreCurve(const SealDesign& design, const TextRow& row)
{
    // The inset runs from the border to the glyph's near edge, so half the height is added to
    // reach its centre. With a border of 1, an inset of 1 and glyphs 4 high, the curve lies 4 mm
    // inside the outer edge.
    const double inward = borderDepth(design) + row.inset + row.height / 2;
    return { design.shape.width / 2 - inward, design.shape.height / 2 - inward };
}

// The half width of the space inside the borders at height y.
double halfChord(const SealDesign& design, double y)
{
    const double depth = borderDepth(design);
    const double a = design.shape.width / 2 - depth;
    const double b = design.shape.height / 2 - depth;
    // Also catches a b of zero or less, so the division and the square root below stay valid.
    if (std::abs(y) >= b)
        return 0;
    if (design.shape.type == ShapeType::Rect)
        return a;
    return a * std::sqrt(1 - (y / b) * (y / b));
}

// Pairs characters with places in order and stops at the shorter list, so an empty list of places
// gives a row without glyphs.
std::vector<PlacedGlyph> placed(
    const QStringList& texts, const std::vector<GlyphPlace>& places, double width, double height)
{
    std::vector<PlacedGlyph> glyphs;
    for (std::size_t i = 0; i < places.size() && i < static_cast<std::size_t>(texts.size()); ++i)
        glyphs.push_back({ texts[static_cast<qsizetype>(i)], places[i], width, height });
    return glyphs;
}

// An arc row centred on centreDegrees (90 at the top, 270 at the bottom).
RowLayout arcRow(const SealDesign& design, const TextRow& row, bool top, double automaticFactor, double automaticSpan)
{
    RowLayout layout;
    const QStringList texts = glyphTexts(row.text);
    const int n = static_cast<int>(texts.size());
    const Ellipse curve = glyphCentreCurve(design, row);
    // Border, inset and glyph height leave no curve to stand on; only an empty row fits then.
    if (curve.a <= 0 || curve.b <= 0) {
        layout.fits = n == 0;
        return layout;
    }
    const double centre = top ? 90 : 270;
    const double h = row.height;
    const double minimumGap = 0.1 * h;
    if (n > 1) {
        // Fitting is judged at the extremes: the widest arc shared among n - 1 centre-to-centre
        // steps, each holding the narrowest glyph and its gap. Glyphs 4 mm high need steps of at
        // least 1.6 mm.
        const double widest = ellipseArcLength(curve.a, curve.b, centre - kMaxArcSpan / 2, centre + kMaxArcSpan / 2);
        layout.fits = widest / (n - 1) >= h * kMinWidthFactor + std::max(row.spacing, minimumGap);
    }
    double factor = row.widthFactor > 0 ? row.widthFactor : automaticFactor;
    double span = row.arcSpan;
    if (span <= 0 && n > 1) {
        // Without an automatic span, or with a spacing set, the span follows from the glyphs: 11
        // of them 2 mm high at factor 1 with no spacing need 10 × 2.2 = 22 mm of arc.
        if (row.spacing > 0 || automaticSpan <= 0)
            span = spanForArcLength(
                curve.a, curve.b, centre, (n - 1) * (h * factor + std::max(row.spacing, minimumGap)));
        else
            span = automaticSpan;
        span = std::min(span, kMaxArcSpan);
    }
    if (n <= 1)
        span = 0;
    if (row.widthFactor <= 0 && n > 1) {
        // Long names on a small seal: narrower still, so that neighbours never touch.
        const double step = ellipseArcLength(curve.a, curve.b, centre - span / 2, centre + span / 2) / (n - 1);
        // The widest factor that still leaves the gap: a 3 mm step with 4 mm glyphs allows (3 -
        // 0.4) / 4 = 0.65. A factor set in the design is not narrowed.
        factor = std::clamp(std::min(factor, (step - minimumGap) / h), kMinWidthFactor, 2.0);
    }
    // The top row runs clockwise and the bottom row anticlockwise, so both start at the left and
    // read to the right.
    const double from = top ? centre + span / 2 : centre - span / 2;
    const double to = top ? centre - span / 2 : centre + span / 2;
    layout.glyphs = placed(texts, placeAlongEllipse(n, curve.a, curve.b, from, to, top), h * factor, h);
    layout.arcSpan = span;
    layout.widthFactor = factor;
    return layout;
}

RowLayout straightRow(const SealDesign& design, const TextRow& row, double y)
{
    RowLayout layout;
    const QStringList texts = glyphTexts(row.text);
    const int n = static_cast<int>(texts.size());
    const double h = row.height;
    // A round seal narrows away from its middle, so the shorter chord at the row's two edges
    // counts. Inside a radius of 10, a row 2 high at y = 5 has edges at 4 and 6, and the one at 6
    // leaves 16 mm.
    const double room = 2 * std::min(halfChord(design, y - h / 2), halfChord(design, y + h / 2));
    const double gaps = std::max(0, n - 1) * row.spacing;
    layout.fits = n == 0 || n * h * kMinWidthFactor + gaps <= room;
    double factor = row.widthFactor > 0 ? row.widthFactor : 1.0;
    // Automatic width only shrinks from 1: ten 2 mm glyphs without spacing in 16 mm get 0.8. The
    // floor may still overrun the room, which fits then reports.
    if (row.widthFactor <= 0 && n > 0 && n * h * factor + gaps > room)
        factor = std::max(kMinWidthFactor, (room - gaps) / (n * h));
    layout.widthFactor = factor;
    const std::vector<double> widths(static_cast<std::size_t>(n), h * factor);
    layout.glyphs = placed(texts, placeInLine(widths, row.spacing, y), h * factor, h);
    return layout;
}

RowLayout gridRow(const SealDesign& design, const TextRow& row)
{
    RowLayout layout;
    const QStringList texts = personalGridText(row.text);
    const double inward = 2 * (borderDepth(design) + row.inset);
    const double width = design.shape.width - inward;
    const double height = design.shape.height - inward;
    const double factor = row.widthFactor > 0 ? row.widthFactor : 1.0;
    const int n = static_cast<int>(texts.size());
    const int columns = (n + 1) / 2;
    layout.fits = n <= 4 && width > 0 && height > 0 && row.height * kMinWidthFactor * std::max(columns, 1) <= width;
    layout.widthFactor = factor;
    if (width <= 0 || height <= 0)
        return layout;
    layout.glyphs = placed(texts, placeInGrid(n, width, height), row.height * factor, row.height);
    return layout;
}

} // namespace

std::vector<GlyphPlace> placeAlongEllipse(
    int count, double a, double b, double fromDegrees, double toDegrees, bool topsOutward)
{
    std::vector<GlyphPlace> places;
    if (count <= 0 || a <= 0 || b <= 0)
        return places;
    const auto [t0, t1] = parameterRange(a, b, fromDegrees, toDegrees);
    const std::vector<double> lengths = arcLengths(a, b, t0, t1);
    const double total = lengths.back();
    // Kept from glyph to glyph: the targets only grow, so one pass through the table serves the
    // whole row.
    std::size_t step = 0;
    for (int k = 0; k < count; ++k) {
        double t = t0;
        if (count > 1 && total > 0) {
            // Both ends carry a glyph, so 5 glyphs on 40 mm stand at 0, 10, 20, 30 and 40. A
            // single glyph stays at fromDegrees.
            const double target = total * k / (count - 1);
            while (step + 1 < lengths.size() && lengths[step + 1] < target)
                ++step;
            const std::size_t next = std::min(step + 1, lengths.size() - 1);
            const double span = lengths[next] - lengths[step];
            const double within = span > 0 ? (target - lengths[step]) / span : 0;
            t = t0 + (t1 - t0) * (static_cast<double>(step) + within) / kArcSteps;
        }
        // The direction of the outward normal, which on an oval differs from the polar angle;
        // glyphs stand square to the curve, not to the centre.
        const double normal = degrees(std::atan2(a * std::sin(t), b * std::cos(t)));
        const double angle = topsOutward ? 90 - normal : -90 - normal;
        places.push_back({ QPointF(a * std::cos(t), -b * std::sin(t)), normalisedAngle(angle) });
    }
    return places;
}

std::vector<GlyphPlace> placeAlongCircle(int count, double r, double fromDegrees, double toDegrees, bool topsOutward)
{
    return placeAlongEllipse(count, r, r, fromDegrees, toDegrees, topsOutward);
}

std::vector<GlyphPlace> placeInLine(const std::vector<double>& widths, double spacing, double y)
{
    std::vector<GlyphPlace> places;
    // Without this, size() - 1 would wrap round to a huge unsigned number.
    if (widths.empty())
        return places;
    double total = spacing * static_cast<double>(widths.size() - 1);
    for (const double w : widths)
        total += w;
    // Three boxes 2 wide with spacing 1 total 8, so x starts at -4 and the centres fall at -3, 0
    // and 3.
    double x = -total / 2;
    for (const double w : widths) {
        places.push_back({ QPointF(x + w / 2, y), 0 });
        x += w + spacing;
    }
    return places;
}

QStringList personalGridText(const QString& name)
{
    QStringList texts = glyphTexts(name);
    if (texts.size() == 2)
        texts << QStringLiteral("之") << QStringLiteral("印");
    else if (texts.size() == 3)
        texts << QStringLiteral("印");
    return texts;
}

std::vector<GlyphPlace> placeInGrid(int count, double width, double height)
{
    // Lengths other than 4 are refused by the text check; they are set in
    // columns of two all the same, so that a preview can still show them.
    std::vector<GlyphPlace> places;
    const int columns = std::max(1, (count + 1) / 2);
    const double cellWidth = width / columns;
    for (int i = 0; i < count; ++i) {
        const int column = i / 2;
        const int line = i % 2;
        // Column 0 is the rightmost. An area of 20 by 20 with four glyphs gives (5, -5), (5, 5),
        // (-5, -5) and (-5, 5).
        places.push_back({ QPointF(width / 2 - (column + 0.5) * cellWidth, (line - 0.5) * height / 2), 0 });
    }
    return places;
}

QStringList glyphTexts(const QString& text)
{
    QStringList glyphs;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate without its partner becomes a piece of its own, so no part of the text is
        // dropped.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            glyphs << text.mid(i, 2);
            ++i;
        } else {
            glyphs << text.mid(i, 1);
        }
    }
    return glyphs;
}

double automaticArcSpan(int count)
{
    // Measured on seals in use: first to last character's centre.
    static constexpr std::array<std::pair<double, double>, 4> kSpans { { { 8, 214 }, { 10, 224 }, { 13, 240 },
        { 16, 254 } } };
    if (count <= 1)
        return 0;
    // Eight characters have seven gaps, so each gap is 214 / 7, about 30.6°; four characters span
    // about 91.7°.
    if (count <= 8)
        return 214.0 * (count - 1) / 7; // short names keep the spacing of eight
    for (std::size_t i = 1; i < kSpans.size(); ++i)
        if (count <= kSpans[i].first)
            return interpolate(count, kSpans[i - 1].first, kSpans[i - 1].second, kSpans[i].first, kSpans[i].second);
    // Past 16 the last slope continues, 272.7° for 20, until the cap takes over at 26 characters.
    return std::min(kMaxArcSpan, interpolate(count, 13, 240, 16, 254));
}

double automaticWidthFactor(int count)
{
    if (count <= 8)
        return 0.86;
    // Loses 0.0425 per character beyond eight: 12 characters get 0.69, and the floor holds from 22
    // on.
    return std::max(kMinWidthFactor, interpolate(count, 8, 0.86, 16, 0.52));
}

double borderDepth(const SealDesign& design)
{
    // An inner border of no width takes no room, and its gap is then ignored too.
    const double inner = design.innerBorder.width > 0 ? design.innerBorder.gap + design.innerBorder.width : 0;
    return design.borderWidth + inner;
}

DesignLayout layoutDesign(const SealDesign& design)
{
    DesignLayout layout;
    const int mainCount = static_cast<int>(glyphTexts(design.main.text).size());
    if (design.shape.type == ShapeType::Rect)
        layout.main = gridRow(design, design.main);
    else
        layout.main = arcRow(design, design.main, true, automaticWidthFactor(mainCount), automaticArcSpan(mainCount));
    layout.under = straightRow(design, design.under, design.under.offset);
    layout.title = straightRow(design, design.title, design.title.offset);
    // On a rectangular seal an arc serial is set straight. The automatic span of 0 makes arcRow
    // work out the span from the glyphs and spacing when the design sets none.
    if (design.serialLayout == SerialLayout::Arc && design.shape.type != ShapeType::Rect)
        layout.serial = arcRow(design, design.serial, false, 1.0, 0);
    else
        layout.serial = straightRow(design, design.serial, design.serial.offset);
    return layout;
}

} // namespace chopmark::design
