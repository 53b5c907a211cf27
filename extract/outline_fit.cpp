/*
 * Turns a set of ink points into an outline with shape, centre, size and turn. convexHull reduces
 * the points to a ring of corners, and fitOutline measures that ring twice: by its area moments
 * and by its smallest enclosing rectangle. The share of the rectangle that the hull fills decides
 * for Square; otherwise the moments give the axes and choose between Round and Oval. Scan y runs
 * downward while turns count counter-clockwise, so angles change sign on the way out.
 */
#include "outline_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chopmark::extract {

namespace {

// Twice the signed area of the triangle o, a, b: its sign tells to which side the path turns, and
// 0 means the three lie in line.
double cross(const QPointF& o, const QPointF& a, const QPointF& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

// An angle folded into (-period/2, period/2].
double folded(double angle, double period)
{
    // fmod keeps the sign and stays within one period, so one correction is enough: 170 with
    // period 180 becomes -10.
    double a = std::fmod(angle, period);
    if (a > period / 2)
        a -= period;
    if (a <= -period / 2)
        a += period;
    return a;
}

} // namespace

std::vector<QPointF> convexHull(std::vector<QPointF> points)
{
    std::sort(points.begin(), points.end(),
        [](const QPointF& a, const QPointF& b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    // A row with a single inked pixel sends the same point twice; unique finds such pairs only
    // because the points are sorted.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    std::vector<QPointF> hull(points.size() * 2);
    std::size_t k = 0;
    for (const QPointF& p : points) {
        // Testing <= 0 also drops the middle point of a straight run, so only true corners stay.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    // The way back must not remove the last corner of the first chain, hence this floor for k.
    const std::size_t lower = k + 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The way back ends on the starting point again; that repeat is cut off.
    hull.resize(k - 1);
    return hull;
}

OutlineFit fitOutline(const std::vector<QPointF>& hull)
{
    OutlineFit fit;
    const std::size_t n = hull.size();
    if (n < 3)
        return fit;

    // Area, centroid and second moments of the filled hull (Green's theorem).
    double area = 0, cx = 0, cy = 0, xx = 0, yy = 0, xy = 0;
    // Coordinates relative to a corner keep the products small; the corner is added back to the
    // centroid below.
    const QPointF origin = hull[0];
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF p = hull[i] - origin, q = hull[(i + 1) % n] - origin;
        const double c = p.x() * q.y() - q.x() * p.y();
        area += c;
        cx += (p.x() + q.x()) * c;
        cy += (p.y() + q.y()) * c;
        xx += (p.x() * p.x() + p.x() * q.x() + q.x() * q.x()) * c;
        yy += (p.y() * p.y() + p.y() * q.y() + q.y() * q.y()) * c;
        xy += (p.x() * q.y() + 2 * p.x() * p.y() + 2 * q.x() * q.y() + q.x() * p.y()) * c;
    }
    area /= 2;
    if (std::fabs(area) < 1)
        return fit;
    cx /= 6 * area;
    cy /= 6 * area;
    const double sxx = xx / (12 * area) - cx * cx;
    const double syy = yy / (12 * area) - cy * cy;
    const double sxy = xy / (24 * area) - cx * cy;
    // The sign, which depends on the hull's direction, cancels in the divisions above, so it may
    // be dropped only now.
    area = std::fabs(area);

    // The smallest rectangle around the hull has one side on a hull edge.
    double bestArea = 0, bestAngle = 0, bestW = 0, bestH = 0;
    QPointF bestCentre;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF e = hull[(i + 1) % n] - hull[i];
        const double len = std::hypot(e.x(), e.y());
        if (len <= 0)
            continue;
        const double ux = e.x() / len, uy = e.y() / len;
        double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
        for (const QPointF& p : hull) {
            const double u = p.x() * ux + p.y() * uy, v = -p.x() * uy + p.y() * ux;
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
        const double a = (maxU - minU) * (maxV - minV);
        if (bestArea == 0 || a < bestArea) {
            bestArea = a;
            bestAngle = std::atan2(uy, ux);
            bestW = maxU - minU;
            bestH = maxV - minV;
            const double mu = (minU + maxU) / 2, mv = (minV + maxV) / 2;
            bestCentre = QPointF(mu * ux - mv * uy, mu * uy + mv * ux);
        }
    }

    if (bestArea > 0 && area / bestArea > 0.9) {
        fit.shape = SealShape::Square;
        // A turn of the paper by θ counter-clockwise shows the upright top
        // edge at -θ in the scan's downward y; the edge nearest level is the top.
        double turn = -degrees(bestAngle);
        // For a best edge at 100°, turn is -100, quarter is -10 and the rest is a right angle: the
        // edge measured as bestW is then the seal's height, so the two measures swap.
        const double quarter = folded(turn, 90);
        const bool across = std::fabs(folded(turn - quarter, 180)) > 45;
        fit.turnDegrees = quarter;
        fit.width = (across ? bestH : bestW) + 1;
        fit.height = (across ? bestW : bestH) + 1;
        fit.centre = bestCentre;
        return fit;
    }

    // A filled ellipse of semi-axes a, b has the variances a²/4 and b²/4 along its axes.
    const double mean = (sxx + syy) / 2, diff = (sxx - syy) / 2;
    // mean ± root are the variances along the two main axes. For a circle of radius 50 both are
    // 625, and 2·√625 gives 50 again.
    const double root = std::sqrt(diff * diff + sxy * sxy);
    const double major = 2 * std::sqrt(std::max(0.0, mean + root));
    const double minor = 2 * std::sqrt(std::max(0.0, mean - root));
    fit.centre = QPointF(cx, cy) + origin;
    // Axes less than 4% apart count as a circle, whose diameter is the sum of both semi-axes; its
    // turn stays 0.
    if (major / std::max(minor, 1e-9) < 1.04) {
        fit.shape = SealShape::Round;
        fit.width = fit.height = major + minor + 1;
        return fit;
    }
    fit.shape = SealShape::Oval;
    const double axis = 0.5 * std::atan2(2 * sxy, sxx - syy); // the long axis, scan coordinates
    // Ovals are stamped lying: the long axis is the seal's width.
    fit.turnDegrees = folded(-degrees(axis), 180);
    fit.width = 2 * major + 1;
    fit.height = 2 * minor + 1;
    return fit;
}

} // namespace chopmark::extract
