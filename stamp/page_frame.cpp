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

pdf::Affine PageFrame::shownMmToUser() const
{
    const double k = kPointsPerMm / userUnit;
    const double left = cropBox.left();
    const double right = cropBox.right();
    const double low = cropBox.top();
    const double high = cropBox.bottom();
    // [a b c d e f] maps (x, y) to (a x + c y + e, b x + d y + f).
    switch (rotate) {
    case 90: // the user space's left edge is shown on top
        return pdf::Affine { 0, k, k, 0, left, low };
    case 180:
        return pdf::Affine { -k, 0, 0, k, right, low };
    case 270: // the user space's right edge is shown on top
        return pdf::Affine { 0, -k, -k, 0, right, high };
    default:
        return pdf::Affine { k, 0, 0, -k, left, high };
    }
}

bool PageFrame::containsShown(const QPointF& mm) const
{
    const QSizeF size = shownSizeMm();
    return mm.x() >= 0 && mm.y() >= 0 && mm.x() <= size.width() && mm.y() <= size.height();
}

pdf::Affine sealPlacement(const PageFrame& page, const QPointF& formCentre, const QPointF& centreMm)
{
    // Form points, y up, to mm as shown, y down, then into user space.
    const pdf::Affine formToShown = pdf::Affine::translation(-formCentre.x(), -formCentre.y())
        * pdf::Affine::scaling(1 / kPointsPerMm, -1 / kPointsPerMm)
        * pdf::Affine::translation(centreMm.x(), centreMm.y());
    return formToShown * page.shownMmToUser();
}

} // namespace chopmark::stamp
