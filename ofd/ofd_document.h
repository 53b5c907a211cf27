#pragma once

#include "ofd_package.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::ofd {

struct OfdPage {
    QString id; // the page's ID in Document.xml: what a StampAnnot's PageRef names
    QString contentPath; // entry name of its Content.xml
    QRectF physicalBoxMm; // the page's own Area/PhysicalBox, else the document's PageArea
};

// One entry of Signatures.xml.
struct SignatureEntry {
    QString id;
    QString type; // "Seal" or "Sign" (Seal when left out)
    QString path; // entry name of its Signature.xml
};

// The parts of an OFD document that stamping, signing and verifying need,
// read from OFD.xml, the first DocBody's Document.xml and its Signatures.xml.
struct OfdDocument {
    QString namespaceUri; // as OFD.xml declares it
    QString documentPath; // "Doc_0/Document.xml"
    std::optional<QString> signaturesPath; // "Doc_0/Signs/Signatures.xml", when OFD.xml names one
    std::vector<OfdPage> pages; // in document order
    quint64 maxUnitId = 0; // CommonData/MaxUnitID
    std::optional<QString> publicResPath; // entry names, when Document.xml names them
    std::optional<QString> documentResPath;
    std::optional<QString> annotationsPath;
    std::vector<SignatureEntry> signatures;
    // Signatures.xml's MaxSignId or the largest ID found, of those that are
    // numbers: signature IDs and MaxSignId may be any text in the wild
    // (DigitalSign.ofd has "s001"), so they are never refused for it.
    quint64 maxSignId = 0;
};

struct DocumentRead {
    std::optional<OfdDocument> document;
    QString error; // one Chinese line naming the file and the part
};

// Reads the document of a package. Refused: no OFD.xml or DocRoot, a
// reference to an entry the package lacks or outside it, a page without a
// size, no pages, more than 100000 pages, page IDs that are not numbers, the
// same page twice, a Signatures.xml entry pointing nowhere.
[[nodiscard]] DocumentRead readDocument(const Package& package, const QString& shownName);

// A package and its document, opened together: the first step of every
// program that reads an OFD document.
struct OpenedDocument {
    std::optional<Package> package;
    OfdDocument document;
    QString error; // one Chinese line naming the file and the part
};
[[nodiscard]] OpenedDocument openDocument(const QByteArray& bytes, const QString& shownName);

// Every character placed on a page by its TextCode elements, in the order
// the page's content gives them (template pages first).
struct PlacedChar {
    QString text; // one Unicode character (a surrogate pair stays together)
    QRectF boxMm; // page coordinates in mm, y down: the advance times the font size high, baseline at its bottom
};
struct PageText {
    std::vector<PlacedChar> chars;
    QString error; // the page's content cannot be read
};

// The text of one page (0-based index) from its TextObjects: X, Y, DeltaX
// and DeltaY with their "g" repeats, the object's Boundary offset and CTM.
[[nodiscard]] PageText pageText(const Package& package, const OfdDocument& document, int pageIndex);

} // namespace chopmark::ofd
