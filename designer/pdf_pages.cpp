/*
 * Adapts a QPdfDocument to the interface the page view reads from, turning point sizes into mm and
 * passing rendering on, without owning the document.
 */
#include "page_source.h"

#include <QPdfDocument>

namespace chopmark::designer {
namespace {

// A PDF point is 1/72 inch, so a page 595 points wide comes to 209.9 mm.
constexpr double kMmPerPoint = 25.4 / 72;

class PdfPages final : public PageSource {
public:
    explicit PdfPages(QPdfDocument* document)
        : document_(document)
    {
    }

    int pageCount() const override { return document_ == nullptr ? 0 : document_->pageCount(); }

    QSizeF pageSizeMm(int index) const override
    {
        if (index < 0 || index >= pageCount())
            return {};
        return document_->pagePointSize(index) * kMmPerPoint;
    }

    QImage render(int index, const QSize& pixels) const override
    {
        if (index < 0 || index >= pageCount() || pixels.isEmpty())
            return {};
        return document_->render(index, pixels);
    }

private:
    QPdfDocument* document_;
};

} // namespace

std::unique_ptr<PageSource> pdfPages(QPdfDocument* document)
{
    return std::make_unique<PdfPages>(document);
}

} // namespace chopmark::designer
