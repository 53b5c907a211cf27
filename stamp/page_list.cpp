/*
 * Turns a written page list into spans, spans back into text, and spans into page numbers. Parsing
 * does not know the document, so "last" stays the marker kLastPage and odd or even a parity flag
 * until resolvePageList gets the page count. Pages count from 1, which leaves 0 free as the
 * failure value of readPage.
 */
#include "page_list.h"

#include <QStringList>

#include <algorithm>

namespace chopmark::stamp {
namespace {

const QString kLastWord = QStringLiteral("last");
const QString kAllWord = QStringLiteral("all");
const QString kOddWord = QStringLiteral("odd");
const QString kEvenWord = QStringLiteral("even");

bool isWord(const QString& text, const QString& word)
{
    return text.trimmed().compare(word, Qt::CaseInsensitive) == 0;
}

// A page number or "last"; 0 when the text is neither.
int readPage(const QString& text)
{
    const QString word = text.trimmed();
    if (isWord(word, kLastWord))
        return kLastPage;
    // toInt alone would also accept a sign, as in "+3".
    if (word.isEmpty() || !std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int page = word.toInt(&ok);
    // A number too large for int fails the conversion and is refused like page 0.
    return ok ? page : 0;
}

QString badPart(const QString& part)
{
    return QStringLiteral("页码“%1”无法识别：应为页码、last、all、odd、even 或 1,3-5 这样的列表").arg(part.trimmed());
}

// The page a span end stands for in a document of pageCount pages.
int pageNumber(int page, int pageCount)
{
    return page == kLastPage ? pageCount : page;
}

QString endText(int page)
{
    return page == kLastPage ? kLastWord : QString::number(page);
}

bool counts(int page, PageParity parity)
{
    switch (parity) {
    case PageParity::Odd:
        return page % 2 == 1;
    case PageParity::Even:
        return page % 2 == 0;
    case PageParity::Any:
        break;
    }
    return true;
}

} // namespace

PageListParse parsePageList(const QString& text)
{
    if (isWord(text, kAllWord))
        return { PageList::all(), {} };
    // Needed before the split, which would turn empty text into one empty part and report that as
    // unreadable.
    if (text.trimmed().isEmpty())
        return { std::nullopt, QStringLiteral("没有给出页码") };

    PageList list;
    for (const QString& part : text.split(QLatin1Char(','))) {
        // The fronts or backs of a duplex print are known only against
        // the document, like "last".
        if (isWord(part, kOddWord) || isWord(part, kEvenWord)) {
            list.spans.push_back(
                isWord(part, kOddWord) ? PageList::odd().spans.front() : PageList::even().spans.front());
            continue;
        }
        if (isWord(part, kAllWord)) {
            list.spans.push_back(PageList::all().spans.front());
            continue;
        }
        // "5" gives one end and "3-5" two. "-3" gives an empty first end, which readPage refuses,
        // and "1-2-3" gives three.
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return { std::nullopt, badPart(part) };
        const int first = readPage(ends.front());
        const int last = ends.size() == 2 ? readPage(ends.back()) : first;
        if (first == 0 || last == 0)
            return { std::nullopt, badPart(part) };
        // "last-3" can only be judged against the document; a plain
        // backwards range is wrong whatever the document.
        if (first != kLastPage && last != kLastPage && first > last)
            return { std::nullopt,
                QStringLiteral("页码范围“%1”从大到小：应写作 %2-%3").arg(part.trimmed()).arg(last).arg(first) };
        list.spans.push_back({ first, last });
    }
    return { list, {} };
}

QString pageListText(const PageList& list)
{
    QStringList parts;
    for (const PageSpan& span : list.spans) {
        // Tested before the plain case, because odd, even and all share the ends 1 and last. A
        // typed "1-last" comes back as "all".
        if (span.parity != PageParity::Any && span.first == 1 && span.last == kLastPage) {
            parts << (span.parity == PageParity::Odd ? kOddWord : kEvenWord);
            continue;
        }
        if (span.first == 1 && span.last == kLastPage) {
            parts << kAllWord;
            continue;
        }
        parts << (span.first == span.last ? endText(span.first)
                                          : endText(span.first) + QLatin1Char('-') + endText(span.last));
    }
    return parts.join(QLatin1Char(','));
}

PageNumbers resolvePageList(const PageList& list, int pageCount)
{
    std::vector<int> pages;
    for (const PageSpan& span : list.spans) {
        const int first = pageNumber(span.first, pageCount);
        const int last = pageNumber(span.last, pageCount);
        // Either end can be too large: "9-last" in a 5-page document becomes 9 to 5 and is
        // reported as missing page 9, not as a backwards range.
        const int past = std::max(first, last);
        if (past > pageCount)
            return { {}, QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(past).arg(pageCount) };
        // Only a span with "last" in front can get here from parsed text: "last-3" fails with 5
        // pages but means page 3 with 3.
        if (first > last)
            return { {}, QStringLiteral("页码范围从第 %1 页到第 %2 页，从大到小").arg(first).arg(last) };
        for (int page = first; page <= last; ++page)
            if (counts(page, span.parity))
                pages.push_back(page);
    }
    // unique drops only neighbouring duplicates, so the sort must come first. "1,3-5,even" with 6
    // pages collects 1,3,4,5,2,4,6 and ends as 1 to 6.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    // An empty list is not an error here: it gives no pages and no message, and the caller decides
    // what that means.
    if (pages.empty() && !list.isEmpty())
        return { {}, QStringLiteral("文档只有 %1 页，其中没有要盖章的页").arg(pageCount) };
    return { pages, {} };
}

} // namespace chopmark::stamp
