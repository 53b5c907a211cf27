/*
 * Turns abbreviated path text into a QPainterPath. pathOf() steps through the split text one
 * command at a time, and arcTo() converts elliptical arcs into cubic curves starting from the
 * path's current point. Reading stops at the first unknown command or bad number, and what was
 * built so far is returned.
 */
#include "path_data.h"

#include "ofd_numbers.h"

#include <QTransform>

#include <cmath>
#include <numbers>

namespace chopmark::ofdview {

namespace {

// An elliptical arc from the current point, as SVG gives it, made into
// cubic curves of at most a quarter turn each.
void arcTo(QPainterPath& path, double rx, double ry, double angleDegrees, bool large, bool sweep, QPointF to)
{
    const QPointF from = path.currentPosition();
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A flat ellipse or an arc that goes nowhere has no usable centre, so a straight line is drawn
    // instead.
    if (rx < 1e-9 || ry < 1e-9 || from == to) {
        path.lineTo(to);
        return;
    }
    const double phi = angleDegrees * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    const double scale = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // The radii are too small to span both ends, so they grow just enough. With radii of 1 and
    // ends 4 apart, scale is 4 and the radii become 2.
    if (scale > 1) {
        rx *= std::sqrt(scale);
        ry *= std::sqrt(scale);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double factor = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Two ellipses fit the ends; the flags choose which centre to use.
    if (large == sweep)
        factor = -factor;
    const double cx1 = factor * rx * y1 / ry, cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    const auto angleOf = [](double ux, double uy) { return std::atan2(uy, ux); };
    const double start = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry);
    double turn = angleOf((-x1 - cx1) / rx, (-y1 - cy1) / ry) - start;
    // Brings the turn to the direction that sweep asks for: -90 degrees with sweep set becomes
    // 270.
    if (sweep && turn < 0)
        turn += 2 * std::numbers::pi;
    else if (!sweep && turn > 0)
        turn -= 2 * std::numbers::pi;
    // The small subtraction keeps rounding noise from adding a piece to an exact quarter turn.
    const int pieces = std::max(1, int(std::ceil(std::abs(turn) / (std::numbers::pi / 2) - 1e-9)));
    const double step = turn / pieces;
    // Handle length for a cubic that follows the arc, about 0.552 for a quarter turn. It is
    // negative when step is, which suits arcs turning the other way.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double t) {
        const double x = rx * std::cos(t), y = ry * std::sin(t);
        return QPointF(cosPhi * x - sinPhi * y + cx, sinPhi * x + cosPhi * y + cy);
    };
    const auto tangent = [&](double t) {
        const double x = -rx * std::sin(t), y = ry * std::cos(t);
        return QPointF(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
    };
    double t = start;
    for (int i = 0; i < pieces; ++i) {
        const double next = t + step;
        // The last piece ends exactly on the given point, so rounding does not leave a gap.
        const QPointF end = i + 1 == pieces ? to : point(next);
        path.cubicTo(point(t) + k * tangent(t), point(next) - k * tangent(next), end);
        t = next;
    }
}

} // namespace

QPainterPath pathOf(const QString& abbreviated)
{
    QPainterPath path;
    const QStringList parts = ofd::numbersOf(abbreviated);
    qsizetype i = 0;
    // Reads the numbers after the command and moves i to the last of them; the loop's ++i then
    // reaches the next command. For "M 10 20", i goes from 0 to 2, then 3. On failure i stays put.
    const auto take = [&](int count, double* out) {
        if (i + count >= parts.size())
            return false;
        for (int k = 0; k < count; ++k) {
            const auto value = ofd::finiteNumber(parts[i + 1 + k]);
            if (!value)
                return false;
            out[k] = *value;
        }
        i += count;
        return true;
    };
    while (i < parts.size()) {
        const QString& command = parts[i];
        double v[7];
        if (command == QLatin1String("M") || command == QLatin1String("S")) {
            if (!take(2, v))
                break;
            path.moveTo(v[0], v[1]);
        } else if (command == QLatin1String("L")) {
            if (!take(2, v))
                break;
            path.lineTo(v[0], v[1]);
        } else if (command == QLatin1String("Q")) {
            if (!take(4, v))
                break;
            path.quadTo(v[0], v[1], v[2], v[3]);
        } else if (command == QLatin1String("B")) {
            if (!take(6, v))
                break;
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (command == QLatin1String("A")) {
            if (!take(7, v))
                break;
            arcTo(path, v[0], v[1], v[2], v[3] != 0, v[4] != 0, QPointF(v[5], v[6]));
        } else if (command == QLatin1String("C")) {
            path.closeSubpath();
        } else {
            break;
        }
        ++i;
    }
    return path;
}

} // namespace chopmark::ofdview
