#pragma once

#include "font_set.h"
#include "ofd_document.h"
#include "ofd_package.h"
#include "ofd_reading.h"
#include "ofd_resources.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace chopmark::ofdview {

class OfdView;

// A seal a signature shows on a page: its picture over Boundary, cut to
// Clip (in the stamp's own mm) when given.
struct SignatureStamp {
    QImage picture; // a raster picture, or
    std::shared_ptr<const OfdView> pictureDocument; // a picture that is itself an OFD document: its first page
    QRectF boundaryMm;
    std::optional<QRectF> clipMm;
};

// What the pages of one document share, read when it is opened.
struct ViewResources {
    QString shownName;
    std::optional<ofd::Package> package;
    ofd::OfdDocument document;
    ofd::TemplatePages templates;
    ofd::Resources resources; // PublicRes and DocumentRes
    std::map<QString, std::vector<QString>> annotationFiles; // page ID → its annotation files
    std::map<QString, std::vector<SignatureStamp>> stamps; // page ID → the seals of signatures on it
    std::unique_ptr<FontSet> fonts;
    std::map<QString, QImage> images; // entry name → decoded picture (null: could not be)
    qsizetype imageBytes = 0; // what images holds
};

} // namespace chopmark::ofdview
