#pragma once

#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chopmark::pdf {

// A PDF matrix [a b c d e f]: (x, y) goes to (a x + c y + e, b x + d y + f).
// Putting seals on pages needs only this much of a 2-D transform, and
// stamping a document is kept free of the GUI library (and its start-up
// cost) that QTransform lives in. Composition reads left to right, as
// QTransform's: (p * q) applies p first.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    [[nodiscard]] static Affine translation(double dx, double dy) { return { 1, 0, 0, 1, dx, dy }; }
    [[nodiscard]] static Affine scaling(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }

    // Counter-clockwise in a y-up space (clockwise on a y-down screen),
    // with the quarter turns exact so that their matrices hold whole numbers.
    [[nodiscard]] static Affine rotation(double degrees)
    {
        double sine = 0;
        double cosine = 1;
        const double turned = std::fmod(degrees, 360.0);
        if (turned == 90 || turned == -270) {
            sine = 1;
            cosine = 0;
        } else if (turned == 180 || turned == -180) {
            cosine = -1;
        } else if (turned == 270 || turned == -90) {
            sine = -1;
            cosine = 0;
        } else if (turned != 0) {
            const double radians = degrees * (std::numbers::pi / 180.0);
            sine = std::sin(radians);
            cosine = std::cos(radians);
        }
        return { cosine, sine, -sine, cosine, 0, 0 };
    }

    [[nodiscard]] Affine operator*(const Affine& then) const
    {
        return { a * then.a + b * then.c, a * then.b + b * then.d, c * then.a + d * then.c, c * then.b + d * then.d,
            e * then.a + f * then.c + then.e, e * then.b + f * then.d + then.f };
    }

    [[nodiscard]] QPointF map(const QPointF& p) const
    {
        return { a * p.x() + c * p.y() + e, b * p.x() + d * p.y() + f };
    }

    // The smallest upright rectangle that holds the mapped rectangle.
    [[nodiscard]] QRectF mapRect(const QRectF& r) const
    {
        const QPointF corners[] = { map(r.topLeft()), map(r.topRight()), map(r.bottomLeft()), map(r.bottomRight()) };
        double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
        for (const QPointF& p : corners) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }

    // The inverse; the identity when there is none (a matrix that flattens
    // the plane), as QTransform gives.
    [[nodiscard]] Affine inverted() const
    {
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det))
            return {};
        return { d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det };
    }

    [[nodiscard]] bool operator==(const Affine&) const = default;
};

} // namespace chopmark::pdf
