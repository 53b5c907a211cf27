#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace chopmark::stamp {

// Stands for the document's last page inside a PageSpan, whose length is
// known only once the document is open.
inline constexpr int kLastPage = -1;

// Which pages of a span count: every one, or only the odd or even numbers
// (the fronts or the backs of a duplex print).
enum class PageParity { Any, Odd, Even };

// Pages first to last, counted from 1; either end may be kLastPage.
struct PageSpan {
    int first = 1;
    int last = 1;
    PageParity parity = PageParity::Any;
    friend bool operator==(const PageSpan&, const PageSpan&) = default;
};

// The pages as the user wrote them, before the document is known.
struct PageList {
    std::vector<PageSpan> spans;
    [[nodiscard]] bool isEmpty() const { return spans.empty(); }
    [[nodiscard]] static PageList all() { return { { PageSpan { 1, kLastPage } } }; }
    [[nodiscard]] static PageList odd() { return { { PageSpan { 1, kLastPage, PageParity::Odd } } }; }
    [[nodiscard]] static PageList even() { return { { PageSpan { 1, kLastPage, PageParity::Even } } }; }
    friend bool operator==(const PageList&, const PageList&) = default;
};

struct PageListParse {
    std::optional<PageList> list;
    QString error; // in Chinese, when list is empty
};

// Reads "3", "1,3-5", "last", "2-last", "all", "odd" or "even" and lists
// of them such as "1,even" (spaces around the parts allowed, the words in
// any case). Refuses page 0, a range that runs backwards, an empty part and
// anything else with a Chinese message.
[[nodiscard]] PageListParse parsePageList(const QString& text);

// The list written back as parsePageList reads it ("1,3-5,even").
[[nodiscard]] QString pageListText(const PageList& list);

struct PageNumbers {
    std::vector<int> pages; // counted from 1, ascending, each once
    QString error; // in Chinese, when a named page does not exist
};

// The pages of a document of pageCount pages that list names, in page order.
// A page past the end is refused, naming it and the document's length, and
// so is a list that names no page of the document ("even" of one page).
[[nodiscard]] PageNumbers resolvePageList(const PageList& list, int pageCount);

} // namespace chopmark::stamp
