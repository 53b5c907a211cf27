#pragma once

#include "ofd_document.h"
#include "ofd_package.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <vector>

namespace chopmark::ofd {

// A picture to lay over a page as a stamp annotation.
struct PagePicture {
    int pageIndex = 0; // 0-based
    QRectF boundaryMm; // where the picture is drawn, page coordinates in mm
    QByteArray png;
};

// Puts each picture on its page as an annotation of type Stamp whose
// appearance is the picture (the page's Annotation.xml, Annotations.xml and
// Document.xml made or extended; the pictures registered in DocumentRes.xml
// as MultiMedia of type Image under Res/), with IDs above MaxUnitID, which
// is raised. Files are written back with the document's own namespace
// prefix; parts they already hold stay as they are. Empty on success,
// otherwise one Chinese line.
[[nodiscard]] QString addStampAnnotations(
    Package& package, OfdDocument& document, const std::vector<PagePicture>& pictures, const QString& shownName);

} // namespace chopmark::ofd
