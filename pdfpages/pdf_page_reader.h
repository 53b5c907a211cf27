#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace chopmark::pdfpages {

// A word of a page's text as Poppler reads it: points from the top-left
// corner of the page's crop box, y down, the page turned as asked.
struct Word {
    QString text;
    QRectF box;
    // One box per character of text where Poppler places each; empty
    // boxes where it does not.
    std::vector<QRectF> characterBoxes;
};

// The pages of a PDF document opened by Poppler, for what reads their words
// or draws them as pictures. Poppler (and what it brings: NSS, OpenJPEG,
// libtiff) lives in a module of its own, loaded the first time a document
// is opened here, so that a program that never reads a page's text or
// picture does not pay for loading it at every start.
class PdfPages {
public:
    virtual ~PdfPages() = default;
    [[nodiscard]] virtual int pageCount() const = 0;
    // The words of a page (counted from 0) in reading order, the page read
    // turned by quarterTurns quarters clockwise (0 to 3).
    [[nodiscard]] virtual std::vector<Word> words(int index, int quarterTurns) const = 0;
    // The page (counted from 0) as shown (its /Rotate applied) at dpi, on
    // white paper, smoothed; a null image when it cannot be drawn.
    [[nodiscard]] virtual QImage picture(int index, double dpi) const = 0;
    // The page's size as shown, in points; empty when it has none.
    [[nodiscard]] virtual QSizeF shownSizePoints(int index) const = 0;
};

struct OpenedPages {
    std::unique_ptr<PdfPages> pages;
    // Why it did not open, in Chinese: not a PDF, damaged or locked, or the
    // module missing from the installation.
    QString error;
    // The module could not be loaded: error names it, whatever the document.
    bool moduleMissing = false;
};

[[nodiscard]] OpenedPages openPdfPages(const QByteArray& pdf, const QByteArray& password = {});

} // namespace chopmark::pdfpages
