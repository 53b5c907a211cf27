#pragma once

#include "ofd_document.h"
#include "ofd_package.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <set>

class QPainter;

namespace chopmark::ofdview {

struct ViewResources;

// An OFD document opened for drawing its pages: the package, its document,
// and what its pages share (fonts, colours, pictures, the seals of its
// signatures), read once. Reading a page's content waits until it is drawn.
class OfdView {
public:
    struct Opened;
    // Refused as stamping refuses a document that cannot be read (one
    // Chinese line naming the file and the part).
    [[nodiscard]] static Opened open(const QByteArray& bytes, const QString& shownName);
    ~OfdView();
    OfdView(const OfdView&) = delete;
    OfdView& operator=(const OfdView&) = delete;

    [[nodiscard]] int pageCount() const;
    // The page's PhysicalBox in mm.
    [[nodiscard]] QSizeF pageSizeMm(int index) const;

    // Draws page index (from 0) with everything on it: its templates and
    // layers, its annotations, then the seals of its signatures on top. The
    // painter's transform must map the page's mm (origin at the top-left of
    // its PhysicalBox, y down) to the device; nothing is painted under the
    // page (the caller lays down the paper). What cannot be drawn is left
    // out and remembered in unsupported().
    void paintPage(QPainter& painter, int index) const;

    // The parts met so far that could not be drawn, each once, in Chinese
    // ("JBIG2 图像（Doc_0/Res/image_78.jb2）").
    [[nodiscard]] QStringList unsupported() const;

    [[nodiscard]] const ofd::Package& package() const;
    [[nodiscard]] const ofd::OfdDocument& document() const;
    [[nodiscard]] const QString& shownName() const;

private:
    OfdView();
    [[nodiscard]] static Opened open(const QByteArray& bytes, const QString& shownName, bool nested);
    void readShared();
    std::unique_ptr<ViewResources> resources_;
    bool nested_ = false; // the picture of a seal: its own seals are not followed
    mutable std::set<QString> unsupported_;
    friend struct PagePainter;
    friend struct PdfFonts;
};

struct OfdView::Opened {
    std::unique_ptr<OfdView> view;
    QString error;
};

} // namespace chopmark::ofdview
