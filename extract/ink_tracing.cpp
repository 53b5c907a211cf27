#include "ink_tracing.h"

#include <QPolygonF>

#include <cmath>
#include <cstdint>
#include <vector>

namespace chopmark::extract {

namespace {

constexpr int kHalfOpaque = 128;
// Douglas–Peucker tolerance, in pixels: the traced staircase is smoothed
// without moving any edge by more than this.
constexpr double kTolerance = 0.5;

struct Mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> inked; // row by row, 1 where ink
    [[nodiscard]] bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height
            && inked[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

Mask maskOf(const QImage& seal)
{
    const QImage argb = seal.convertToFormat(QImage::Format_ARGB32);
    Mask mask { argb.width(), argb.height(),
        std::vector<std::uint8_t>(std::size_t(argb.width()) * std::size_t(argb.height())) };
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            mask.inked[std::size_t(y) * std::size_t(argb.width()) + std::size_t(x)] = qAlpha(line[x]) >= kHalfOpaque;
    }
    return mask;
}

void simplify(const QPolygonF& points, int first, int last, std::vector<bool>& keep)
{
    if (last <= first + 1)
        return;
    const QPointF a = points[first], b = points[last];
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    double farthest = -1;
    int at = first;
    for (int i = first + 1; i < last; ++i) {
        const QPointF p = points[i];
        const double distance = length > 0 ? std::abs(dy * (p.x() - a.x()) - dx * (p.y() - a.y())) / length
                                           : std::hypot(p.x() - a.x(), p.y() - a.y());
        if (distance > farthest) {
            farthest = distance;
            at = i;
        }
    }
    if (farthest > kTolerance) {
        keep[std::size_t(at)] = true;
        simplify(points, first, at, keep);
        simplify(points, at, last, keep);
    }
}

QPolygonF simplified(const QPolygonF& ring)
{
    if (ring.size() < 4)
        return ring;
    std::vector<bool> keep(std::size_t(ring.size()), false);
    // A closed ring is split at its first point and the point farthest from it.
    int far = 0;
    double farthest = -1;
    for (int i = 1; i < ring.size(); ++i) {
        const double d = std::hypot(ring[i].x() - ring[0].x(), ring[i].y() - ring[0].y());
        if (d > farthest) {
            farthest = d;
            far = i;
        }
    }
    QPolygonF closed = ring;
    closed.append(ring[0]);
    keep.push_back(false);
    keep[0] = keep[std::size_t(far)] = true;
    simplify(closed, 0, far, keep);
    simplify(closed, far, int(closed.size()) - 1, keep);
    QPolygonF out;
    for (int i = 0; i < ring.size(); ++i) {
        if (keep[std::size_t(i)])
            out.append(ring[i]);
    }
    return out;
}

} // namespace

QPainterPath traceInk(const QImage& seal)
{
    const Mask mask = maskOf(seal);
    const int w = mask.width, h = mask.height;
    // Boundary edges between an inked pixel and a clear one, directed
    // clockwise round the ink (on the screen, y down); followed corner to
    // corner they close into rings. Which way a walk leaves a corner that
    // has two does not matter: every edge is used once, and the even-odd
    // fill of the rings is the ink whatever rings they make.
    const auto corner = [&](int x, int y) { return std::size_t(y) * std::size_t(w + 1) + std::size_t(x); };
    enum Direction : std::uint8_t { Right = 1, Down = 2, Left = 4, Up = 8 };
    std::vector<std::uint8_t> edges(std::size_t(w + 1) * std::size_t(h + 1), 0);
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            // The edge from (x, y) rightwards has the pixel (x, y - 1) above it and (x, y) below.
            if (x < w && mask.at(x, y) != mask.at(x, y - 1))
                edges[corner(x, y)] |= mask.at(x, y - 1) ? Left : Right;
            if (y < h && mask.at(x, y) != mask.at(x - 1, y))
                edges[corner(x, y)] |= mask.at(x, y) ? Up : Down;
        }
    }
    // Left-pointing and up-pointing edges start at the other end.
    std::vector<std::uint8_t> outgoing(edges.size(), 0);
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            const std::uint8_t e = edges[corner(x, y)];
            if (e & Right)
                outgoing[corner(x, y)] |= Right;
            if (e & Left)
                outgoing[corner(x + 1, y)] |= Left;
            if (e & Down)
                outgoing[corner(x, y)] |= Down;
            if (e & Up)
                outgoing[corner(x, y + 1)] |= Up;
        }
    }
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            while (outgoing[corner(x, y)]) {
                QPolygonF ring;
                int cx = x, cy = y;
                std::uint8_t previous = 0;
                while (true) {
                    std::uint8_t& out = outgoing[corner(cx, cy)];
                    if (!out)
                        break;
                    std::uint8_t d = 0;
                    for (const std::uint8_t candidate : { Right, Down, Left, Up }) {
                        if (out & candidate) {
                            d = candidate;
                            break;
                        }
                    }
                    out &= std::uint8_t(~d);
                    if (d != previous)
                        ring.append(QPointF(cx, cy));
                    previous = d;
                    cx += d == Right ? 1 : d == Left ? -1 : 0;
                    cy += d == Down ? 1 : d == Up ? -1 : 0;
                    if (cx == x && cy == y)
                        break;
                }
                if (ring.size() >= 3) {
                    const QPolygonF smooth = simplified(ring);
                    if (smooth.size() >= 3) {
                        path.moveTo(smooth[0]);
                        for (int i = 1; i < smooth.size(); ++i)
                            path.lineTo(smooth[i]);
                        path.closeSubpath();
                    }
                }
            }
        }
    }
    return path;
}

} // namespace chopmark::extract
