/*
 * Renders an opened document to a bitmap of one page or a PDF of all of them. Both set up a
 * painter whose unit is a millimetre and leave the drawing to paintPage. documentPdf also holds a
 * PdfFonts for its whole run, which swaps the view's shared font set for one built with the glyph
 * maps of pages and templates, and puts the old one back at the end.
 */
#include "ofd_output.h"

#include "font_set.h"
#include "glyph_maps.h"
#include "ofd_reading.h"
#include "view_resources.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace chopmark::ofdview {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMostDots = 20000;

} // namespace

namespace {

// What the glyph maps of every page and template say of the characters
// of each embedded font.
CharacterGlyphs characterGlyphsOf(const ViewResources& shared)
{
    CharacterGlyphs glyphs;
    std::vector<QString> paths;
    for (const ofd::OfdPage& page : shared.document.pages)
        paths.push_back(page.contentPath);
    for (const auto& [id, path] : shared.templates.pathById)
        paths.push_back(path);
    // Pages come before templates, and the first glyph found for a character stays. Content that
    // cannot be read adds nothing here.
    for (const QString& path : paths) {
        const ofd::EntryXml read = ofd::readEntryXml(*shared.package, path, shared.shownName);
        if (read.root)
            addCharacterGlyphs(*read.root, glyphs);
    }
    return glyphs;
}

} // namespace

// While a PDF is made, the document's text is drawn with faces whose
// character maps read back as the text (font_set.h); the faces for the
// screen come back after.
struct PdfFonts {
    // The old set is moved aside, not destroyed, so its faces stay valid. The swap reaches through
    // a const view: whoever uses its fonts meanwhile gets the PDF set.
    explicit PdfFonts(const OfdView& view)
        : shared(*view.resources_)
        , saved(std::move(shared.fonts))
    {
        shared.fonts = std::make_unique<FontSet>(*shared.package, view.unsupported_, characterGlyphsOf(shared));
    }
    ~PdfFonts() { shared.fonts = std::move(saved); }
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    ViewResources& shared;
    std::unique_ptr<FontSet> saved;
};

QImage pageImage(const OfdView& view, int index, double dpi)
{
    // Written as a negation so that a NaN dpi is refused too.
    if (index < 0 || index >= view.pageCount() || !(dpi >= 1 && dpi <= 2400))
        return {};
    const QSizeF mm = view.pageSizeMm(index);
    const double dotsPerMm = dpi / kMmPerInch;
    // 210 mm at 300 dpi is 2480.3 dots, so 2481. The small subtraction keeps a whole number with a
    // rounding error from gaining a dot; the limits are checked as doubles, before a conversion to
    // int could overflow.
    const double width = std::ceil(mm.width() * dotsPerMm - 1e-6);
    const double height = std::ceil(mm.height() * dotsPerMm - 1e-6);
    if (width < 1 || height < 1 || width > kMostDots || height > kMostDots)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMetre = int(std::lround(dotsPerMm * 1000));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.scale(dotsPerMm, dotsPerMm);
    view.paintPage(painter, index);
    painter.end();
    return image;
}

PdfMade documentPdf(const OfdView& view)
{
    // Declared first and so destroyed last, after the painter and writer that use its faces.
    const PdfFonts fonts(view);
    PdfMade made;
    QBuffer buffer(&made.pdf);
    buffer.open(QIODevice::WriteOnly);
    // 1200 dots per inch: the writer rounds positions to its dots, and
    // 0.02 mm keeps text where the document put it.
    constexpr int kResolution = 1200;
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("chopmark"));
    writer.setTitle(view.shownName());
    QPainter painter;
    for (int index = 0; index < view.pageCount(); ++index) {
        const QSizeF mm = view.pageSizeMm(index);
        const QPageLayout layout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
        // The first page's layout must be in place before begin, which opens that page; later ones
        // are set before newPage for the same reason.
        if (index == 0) {
            writer.setPageLayout(layout);
            if (!painter.begin(&writer)) {
                made.error = QStringLiteral("无法生成 PDF：%1").arg(view.shownName());
                made.pdf.clear();
                return made;
            }
        } else {
            writer.setPageLayout(layout);
            writer.newPage();
        }
        // paintPage restores the painter to the scale set here, so without the reset each page
        // would multiply it by 47.24 again.
        painter.resetTransform();
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.scale(kResolution / kMmPerInch, kResolution / kMmPerInch);
        view.paintPage(painter, index);
    }
    painter.end();
    return made;
}

} // namespace chopmark::ofdview
