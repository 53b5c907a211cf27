#pragma once

#include "ofd_document.h"
#include "pdf_stamp.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::eseal {

// A seal (or the slice of a cross-page seal) on one page of an OFD document.
struct OfdPlacement {
    int pageIndex = 0; // 0-based
    QRectF sealMm; // the whole seal's box in page coordinates (mm, y down)
    std::optional<QRectF> sliceMm; // the cross-page seal's part on this page, in the seal's own coordinates
};

struct OfdPlacements {
    std::vector<OfdPlacement> placements;
    QString error; // one Chinese line: a page that does not exist, a place off the page, ...
};

// Where a seal of sealSizeMm goes on the document's pages, as the request
// (the same request as for a PDF: pages, centre, found places, the
// cross-page seal with its edge, height and longest run) says. Positions
// are mm from the top-left corner of each page's physical box. Variation,
// ink blending and passwords are the PDF's own and are not read here.
[[nodiscard]] OfdPlacements placeOnOfd(
    const ofd::OfdDocument& document, const stamp::StampRequest& request, const QSizeF& sealSizeMm);

} // namespace chopmark::eseal
