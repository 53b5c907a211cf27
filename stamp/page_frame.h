#pragma once

#include "affine.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace chopmark::stamp {

inline constexpr double kMmPerInch = 25.4;
inline constexpr double kPointsPerInch = 72;
inline constexpr double kPointsPerMm = kPointsPerInch / kMmPerInch;

// A PDF page as a viewer shows it: the crop box of its user space, turned
// clockwise by /Rotate, each user unit userUnit points long. Positions the
// user gives are millimetres from the top-left corner of what is shown.
struct PageFrame {
    QRectF cropBox; // user space, y up: left() and top() are the smaller x and y
    int rotate = 0; // 0, 90, 180 or 270, clockwise as shown
    double userUnit = 1;

    // The page as shown, in mm: width and height swap on a quarter turn.
    [[nodiscard]] QSizeF shownSizeMm() const;

    // Maps mm as shown (x right, y down from the shown top-left corner)
    // into the page's user space.
    [[nodiscard]] pdf::Affine shownMmToUser() const;

    // True when the point (mm as shown) lies on the page, edges included.
    [[nodiscard]] bool containsShown(const QPointF& mm) const;
};

// Any /Rotate value as one of 0, 90, 180, 270: negative and full turns
// folded, values off the quarter turns taken down to one as viewers do.
[[nodiscard]] int normalisedRotation(long long rotate);

// The matrix that draws a form whose point formCentre (points, y up) is the
// seal's centre, upright as shown and at true size, with that centre at
// centreMm as shown on the page.
[[nodiscard]] pdf::Affine sealPlacement(const PageFrame& page, const QPointF& formCentre, const QPointF& centreMm);

} // namespace chopmark::stamp
