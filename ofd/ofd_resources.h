#pragma once

// The resources a page draws with (fonts, colour spaces, drawing
// parameters, pictures, composite units), from the document's PublicRes
// and DocumentRes and a page's own PageRes.

#include "ofd_package.h"
#include "ofd_xml.h"

#include <QString>

#include <map>

namespace chopmark::ofd {

struct FontResource {
    QString fontName;
    QString familyName;
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool fixedWidth = false;
    QString fontFile; // entry name of the embedded font; empty when only named or when it leaves the package
};

struct MediaResource {
    QString type; // "Image", "Audio", "Video"
    QString format; // as written ("PNG", "GBIG2", ...), often left out
    QString path; // entry name; empty when it leaves the package
};

struct Resources {
    std::map<quint64, FontResource> fonts;
    std::map<quint64, XmlElement> colourSpaces; // ColorSpace elements
    std::map<quint64, XmlElement> drawParams; // DrawParam elements
    std::map<quint64, MediaResource> media;
    std::map<quint64, XmlElement> compositeUnits; // CompositeGraphicUnit elements
};

// Adds what one resource file declares; an ID already known keeps its
// first meaning. The error names the file when it cannot be read, and
// nothing is added then.
[[nodiscard]] QString addResources(
    const Package& package, const QString& resPath, Resources& resources, const QString& shownName);

} // namespace chopmark::ofd
