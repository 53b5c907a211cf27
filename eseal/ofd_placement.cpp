/*
 * Turns a stamp request into seal boxes in page millimetres. placeOnOfd takes one of three ways:
 * the cross-page seal through straddle, found places with a centre of their own, or one shared
 * centre on a list of pages. The helpers throw Refusal for a bad page or position, and placeOnOfd
 * catches it, so its caller gets an error text instead. Page numbers count from 1 until a
 * placement is stored, whose pageIndex counts from 0.
 */
#include "ofd_placement.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace chopmark::eseal {
namespace {

// Rounds to one decimal and drops a final ".0": 210 and 210.04 both print as 210, while 12.5 keeps
// its decimal.
QString mm(double value)
{
    return QString::number(value, 'f', 1).remove(QRegularExpression(QStringLiteral("\\.0$")));
}

// Thrown to leave nested helpers and loops at once; placeOnOfd turns why into the result's error.
struct Refusal {
    QString why;
};

QRectF pageBox(const ofd::OfdDocument& document, int index)
{
    return document.pages[static_cast<std::size_t>(index)].physicalBoxMm;
}

// The centre is measured from the page's top-left corner, so it is held against width and height,
// not the box's own coordinates. The edges count as on the page, and only the centre is tested: a
// seal may hang over the edge. NaN needs the isfinite test because its comparisons are false.
void checkOnPage(const QRectF& page, const QPointF& centre, int number)
{
    if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()) || centre.x() < 0 || centre.y() < 0
        || centre.x() > page.width() || centre.y() > page.height())
        throw Refusal { QStringLiteral("位置 (%1, %2) 毫米不在第 %3 页上：这一页宽 %4、高 %5 毫米")
                            .arg(mm(centre.x()), mm(centre.y()))
                            .arg(number)
                            .arg(mm(page.width()), mm(page.height())) };
}

OfdPlacement whole(const ofd::OfdDocument& document, int number, const QPointF& centre, const QSizeF& size)
{
    const QRectF page = pageBox(document, number - 1);
    checkOnPage(page, centre, number);
    // Adding the page's corner moves the centre into page coordinates: with a box starting at (10,
    // 10), centre (50, 50) and a 40 × 40 mm seal, the top left is (40, 40).
    const QPointF topLeft = page.topLeft() + centre - QPointF(size.width() / 2, size.height() / 2);
    return { number - 1, QRectF(topLeft, size), std::nullopt };
}

std::vector<int> pagesOf(const stamp::PageList& list, int pageCount)
{
    const stamp::PageNumbers numbers = stamp::resolvePageList(list, pageCount);
    if (!numbers.error.isEmpty())
        throw Refusal { numbers.error };
    return numbers.pages;
}

std::vector<OfdPlacement> straddle(
    const ofd::OfdDocument& document, const stamp::StampRequest& request, const QSizeF& size)
{
    const int pageCount = static_cast<int>(document.pages.size());
    const std::vector<int> chosen
        = pagesOf(request.pages.isEmpty() ? stamp::PageList::all() : request.pages, pageCount);
    if (chosen.size() < 2)
        throw Refusal { QStringLiteral("骑缝章至少要盖在两页上") };
    // Without a limit in the request, a run is as long as slices of at least kNarrowestSliceMm
    // allow, but not under 2, since one page cannot share a seal.
    const int longest = request.straddleMaxPages > 0
        ? request.straddleMaxPages
        : std::max(2, static_cast<int>(std::floor(size.width() / stamp::kNarrowestSliceMm)));
    std::vector<OfdPlacement> placements;
    std::size_t next = 0;
    // i restarts with each group while next runs on through chosen, so each group shares out one
    // whole seal over its own pages.
    for (const int count : stamp::straddleGroups(static_cast<int>(chosen.size()), longest)) {
        const double slice = size.width() / count;
        for (int i = 0; i < count; ++i, ++next) {
            const int number = chosen[next];
            const QRectF page = pageBox(document, number - 1);
            const double y = request.straddleYMm.value_or(page.height() / 2);
            if (!std::isfinite(y) || y < 0 || y > page.height())
                throw Refusal { QStringLiteral("高度 %1 毫米不在第 %2 页上：这一页高 %3 毫米")
                                    .arg(mm(y))
                                    .arg(number)
                                    .arg(mm(page.height())) };
            double left = 0;
            QRectF part;
            // Example: a 42 mm seal over 3 pages has 14 mm slices. At the right edge, i = 1 puts
            // the seal 28 mm left of the edge and shows its part from 14 to 28, which falls on the
            // page's last 14 mm. At the left edge, i = 0 starts the seal 28 mm before the page and
            // shows 28 to 42, on the first 14 mm.
            if (request.straddleEdge == stamp::StraddleEdge::Right) {
                // Slice i (from the seal's left) ends at this page's right edge.
                left = page.right() - (i + 1) * slice;
                part = QRectF(i * slice, 0, slice, size.height());
            } else {
                // The mirror: slice i counted from the seal's right begins at
                // this page's left edge.
                left = page.left() - (count - 1 - i) * slice;
                part = QRectF((count - 1 - i) * slice, 0, slice, size.height());
            }
            // The box keeps the whole seal's size even though part of it lies off the page; the
            // slice tells which part shows.
            placements.push_back({ number - 1, QRectF(QPointF(left, page.top() + y - size.height() / 2), size), part });
        }
    }
    return placements;
}

} // namespace

OfdPlacements placeOnOfd(const ofd::OfdDocument& document, const stamp::StampRequest& request, const QSizeF& sealSizeMm)
{
    OfdPlacements result;
    const int pageCount = static_cast<int>(document.pages.size());
    try {
        if (request.mode == stamp::StampMode::Straddle) {
            result.placements = straddle(document, request, sealSizeMm);
        } else if (!request.places.empty()) {
            for (const stamp::PagePlace& place : request.places) {
                if (place.page < 1 || place.page > pageCount)
                    throw Refusal { QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(place.page).arg(pageCount) };
                result.placements.push_back(whole(document, place.page, place.centreMm, sealSizeMm));
            }
        } else {
            for (const int number : pagesOf(request.pages, pageCount))
                result.placements.push_back(whole(document, number, request.centreMm, sealSizeMm));
        }
    } catch (const Refusal& refusal) {
        // A refusal on a later page also drops the placements made for earlier ones, so the caller
        // gets the full set or none.
        result.placements.clear();
        result.error = refusal.why;
    }
    return result;
}

} // namespace chopmark::eseal
