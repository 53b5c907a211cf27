#include "page_list.h"

#include <QStringList>

#include <algorithm>

namespace chopmark::stamp {
namespace {

const QString kLastWord = QStringLiteral("last");
const QString kAllWord = QStringLiteral("all");

// A page number or "last"; 0 when the text is neither.
int readPage(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(kLastWord, Qt::CaseInsensitive) == 0)
        return kLastPage;
    if (word.isEmpty() || !std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int page = word.toInt(&ok);
    return ok ? page : 0;
}

QString badPart(const QString& part)
{
    return QStringLiteral("页码“%1”无法识别：应为页码、last、all 或 1,3-5 这样的列表").arg(part.trimmed());
}

// The page a span end stands for in a document of pageCount pages.
int pageNumber(int page, int pageCount)
{
    return page == kLastPage ? pageCount : page;
}

} // namespace

PageListParse parsePageList(const QString& text)
{
    if (text.trimmed().compare(kAllWord, Qt::CaseInsensitive) == 0)
        return { PageList::all(), {} };
    if (text.trimmed().isEmpty())
        return { std::nullopt, QStringLiteral("没有给出页码") };

    PageList list;
    for (const QString& part : text.split(QLatin1Char(','))) {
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

PageNumbers resolvePageList(const PageList& list, int pageCount)
{
    std::vector<int> pages;
    for (const PageSpan& span : list.spans) {
        const int first = pageNumber(span.first, pageCount);
        const int last = pageNumber(span.last, pageCount);
        const int past = std::max(first, last);
        if (past > pageCount)
            return { {}, QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(past).arg(pageCount) };
        if (first > last)
            return { {}, QStringLiteral("页码范围从第 %1 页到第 %2 页，从大到小").arg(first).arg(last) };
        for (int page = first; page <= last; ++page)
            pages.push_back(page);
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return { pages, {} };
}

} // namespace chopmark::stamp
