/*
 * Lets the page view show an OFD document through an adapter that owns the opened OfdView, takes
 * page count and sizes from it, and paints a page into an image scaled from millimetres to pixels.
 */
#include "ofd_view.h"
#include "page_source.h"

#include <QPainter>

#include <algorithm>

namespace chopmark::designer {
namespace {

// A page of some metres would otherwise take gigabytes to show; past this
// it is drawn coarser and stretched, which a page that size can bear.
constexpr int kLargestSide = 8000;

class OfdPages final : public PageSource {
public:
    explicit OfdPages(std::unique_ptr<ofdview::OfdView> view)
        : view_(std::move(view))
    {
    }

    // A null view counts as a document of no pages, and through the index checks that rest on this
    // count it is never dereferenced.
    int pageCount() const override { return view_ == nullptr ? 0 : view_->pageCount(); }

    QSizeF pageSizeMm(int index) const override
    {
        if (index < 0 || index >= pageCount())
            return {};
        return view_->pageSizeMm(index);
    }

    QImage render(int index, const QSize& pixels) const override
    {
        const QSizeF mm = pageSizeMm(index);
        if (mm.isEmpty() || pixels.isEmpty())
            return {};
        QSize size = pixels;
        // A request for 16000 × 4000 pixels becomes 8000 × 2000; the painter's scale below is
        // taken from this reduced size, so the whole page still fits the image.
        if (std::max(size.width(), size.height()) > kLargestSide)
            size.scale(kLargestSide, kLargestSide, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(size.width() / mm.width(), size.height() / mm.height());
        view_->paintPage(painter, index);
        return image;
    }

private:
    std::unique_ptr<ofdview::OfdView> view_;
};

} // namespace

std::unique_ptr<PageSource> ofdPages(std::unique_ptr<ofdview::OfdView> view)
{
    return std::make_unique<OfdPages>(std::move(view));
}

} // namespace chopmark::designer
