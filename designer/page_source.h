#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>

class QPdfDocument;

namespace chopmark::ofdview {
class OfdView;
}

namespace chopmark::designer {

// Where the page view takes its pages from, whatever the document's
// format: the same millimetres and the same dragging, placing and slicing
// over a PDF page and an OFD page.
class PageSource {
public:
    virtual ~PageSource() = default;
    [[nodiscard]] virtual int pageCount() const = 0;
    // Counted from 0; the page as a viewer shows it, in mm.
    [[nodiscard]] virtual QSizeF pageSizeMm(int index) const = 0;
    // The page drawn on white to fill pixels (or less, for a page too large
    // to draw that fine); null when it cannot be drawn.
    [[nodiscard]] virtual QImage render(int index, const QSize& pixels) const = 0;
};

// The document stays the caller's and must outlive the source.
[[nodiscard]] std::unique_ptr<PageSource> pdfPages(QPdfDocument* document);
[[nodiscard]] std::unique_ptr<PageSource> ofdPages(std::unique_ptr<ofdview::OfdView> view);

} // namespace chopmark::designer
