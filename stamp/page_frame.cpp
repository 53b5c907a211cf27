#include "page_frame.h"

namespace chopmark::stamp {

int normalisedRotation(long long rotate)
{
    const long long turned = ((rotate % 360) + 360) % 360;
    return static_cast<int>(turned - turned % 90);
}

QSizeF PageFrame::shownSizeMm() const
{
    const double mmPerUnit = userUnit / kPointsPerMm;
    const QSizeF size(cropBox.width() * mmPerUnit, cropBox.height() * mmPerUnit);
    return rotate % 180 == 0 ? size : size.transposed();
}

QTransform PageFrame::shownMmToUser() const
{
    const double k = kPointsPerMm / userUnit;
    const double left = cropBox.left();
    const double right = cropBox.right();
    const double low = cropBox.top();
    const double high = cropBox.bottom();
    // QTransform maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy).
    switch (rotate) {
    case 90: // the user space's left edge is shown on top
        return QTransform(0, k, k, 0, left, low);
    case 180:
        return QTransform(-k, 0, 0, k, right, low);
    case 270: // the user space's right edge is shown on top
        return QTransform(0, -k, -k, 0, right, high);
    default:
        return QTransform(k, 0, 0, -k, left, high);
    }
}

bool PageFrame::containsShown(const QPointF& mm) const
{
    const QSizeF size = shownSizeMm();
    return mm.x() >= 0 && mm.y() >= 0 && mm.x() <= size.width() && mm.y() <= size.height();
}

QTransform sealPlacement(const PageFrame& page, const QPointF& formCentre, const QPointF& centreMm)
{
    // Form points, y up, to mm as shown, y down, then into user space.
    const QTransform formToShown = QTransform::fromTranslate(-formCentre.x(), -formCentre.y())
        * QTransform::fromScale(1 / kPointsPerMm, -1 / kPointsPerMm)
        * QTransform::fromTranslate(centreMm.x(), centreMm.y());
    return formToShown * page.shownMmToUser();
}

} // namespace chopmark::stamp
