/*
 * Checks how the text of a page selection is read, resolved to page numbers and written back. Each
 * test takes its rows from the _data method of the same name, which Qt Test runs just before it.
 * The text goes to parsePageList, which yields a list or an error, and the list then goes to
 * resolvePageList together with a page count. Mistakes in the writing are therefore expected from
 * the first call, and pages the document lacks from the second.
 */
#include "page_list.h"

#include <QtTest>

using chopmark::stamp::PageList;
using chopmark::stamp::parsePageList;
using chopmark::stamp::resolvePageList;

class PageListTest : public QObject {
    Q_OBJECT

private slots:
    void pagesOfADocument_data();
    void pagesOfADocument();
    void refusedWhenWritten_data();
    void refusedWhenWritten();
    void refusedAgainstTheDocument_data();
    void refusedAgainstTheDocument();
    void writtenBack_data();
    void writtenBack();
};

void PageListTest::pagesOfADocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<std::vector<int>>("pages");

    QTest::newRow("one page") << "3" << 5 << std::vector<int> { 3 };
    QTest::newRow("list and range") << "1,3-5" << 5 << std::vector<int> { 1, 3, 4, 5 };
    QTest::newRow("last") << "last" << 7 << std::vector<int> { 7 };
    QTest::newRow("last in capitals") << "LAST" << 2 << std::vector<int> { 2 };
    QTest::newRow("all") << "all" << 3 << std::vector<int> { 1, 2, 3 };
    QTest::newRow("all of one page") << "All" << 1 << std::vector<int> { 1 };
    QTest::newRow("range to the last") << " 2 - last " << 4 << std::vector<int> { 2, 3, 4 };
    // The parts name 5, 1, 1, 2 and 5; the expected result is ascending and holds each page once.
    QTest::newRow("repeats and disorder") << "5,1,1-2,last" << 5 << std::vector<int> { 1, 2, 5 };
    QTest::newRow("one-page range") << "4-4" << 4 << std::vector<int> { 4 };
    QTest::newRow("odd") << "odd" << 7 << std::vector<int> { 1, 3, 5, 7 };
    QTest::newRow("even") << "even" << 7 << std::vector<int> { 2, 4, 6 };
    QTest::newRow("even of an even count") << "EVEN" << 6 << std::vector<int> { 2, 4, 6 };
    QTest::newRow("odd in any case") << " Odd " << 2 << std::vector<int> { 1 };
    QTest::newRow("first and the evens") << "1,even" << 6 << std::vector<int> { 1, 2, 4, 6 };
    // Even gives 2, 4, 6 and 8, the range adds 3 and 5, and page 4, named by both, counts once.
    QTest::newRow("evens and a range") << "even, 3-5" << 8 << std::vector<int> { 2, 3, 4, 5, 6, 8 };
    QTest::newRow("odd and even") << "odd,even" << 3 << std::vector<int> { 1, 2, 3 };
    QTest::newRow("odd and the last") << "odd,last" << 4 << std::vector<int> { 1, 3, 4 };
    QTest::newRow("all among parts") << "2,all" << 3 << std::vector<int> { 1, 2, 3 };
}

void PageListTest::pagesOfADocument()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(std::vector<int>, pages);

    const auto parsed = parsePageList(text);
    // QVERIFY2 leaves the method on failure, so the optional is dereferenced below only when it
    // holds a list.
    QVERIFY2(parsed.list.has_value(), qPrintable(parsed.error));
    const auto resolved = resolvePageList(*parsed.list, pageCount);
    QVERIFY2(resolved.error.isEmpty(), qPrintable(resolved.error));
    QCOMPARE(resolved.pages, pages);
}

void PageListTest::refusedWhenWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");

    QTest::newRow("nothing") << ""
                             << "没有给出页码";
    QTest::newRow("spaces") << "  "
                            << "没有给出页码";
    QTest::newRow("page zero") << "0"
                               << "“0”无法识别";
    QTest::newRow("a word") << "first"
                            << "“first”无法识别";
    QTest::newRow("empty part") << "1,,2"
                                << "“”无法识别";
    QTest::newRow("backwards range") << "3-1"
                                     << "应写作 1-3";
    QTest::newRow("two dashes") << "1-2-3"
                                << "“1-2-3”无法识别";
    QTest::newRow("open start") << "-2"
                                << "“-2”无法识别";
    QTest::newRow("open end") << "2-"
                              << "“2-”无法识别";
    QTest::newRow("fraction") << "1.5"
                              << "“1.5”无法识别";
    // Unicode counts this character as a decimal digit, so a reader that takes any digit would
    // read page 2 here.
    QTest::newRow("full-width digit") << "２"
                                      << "“２”无法识别";
    // Larger than 2147483647, the most a 32-bit int holds, so the number must be refused rather
    // than wrapped.
    QTest::newRow("past int") << "99999999999"
                              << "无法识别";
    QTest::newRow("odd in a range") << "odd-5"
                                    << "“odd-5”无法识别";
    QTest::newRow("odd with a number") << "odd 3"
                                       << "“odd 3”无法识别";
    QTest::newRow("a word like even") << "evens"
                                      << "“evens”无法识别";
}

void PageListTest::refusedWhenWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, says);

    const auto parsed = parsePageList(text);
    QVERIFY(!parsed.list.has_value());
    QVERIFY2(parsed.error.contains(says), qPrintable(parsed.error));
}

void PageListTest::refusedAgainstTheDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("says");

    QTest::newRow("page past the end") << "7" << 5 << "第 7 页不存在：文档只有 5 页";
    QTest::newRow("range past the end") << "2-9" << 4 << "第 9 页不存在：文档只有 4 页";
    QTest::newRow("one good, one past") << "1,6" << 5 << "第 6 页不存在：文档只有 5 页";
    // The text alone cannot be refused, because "last" has no number until the page count is
    // known; with 5 pages the range runs from 5 down to 2.
    QTest::newRow("from the last backwards") << "last-2" << 5 << "从第 5 页到第 2 页";
    // A list that is well written but selects nothing counts as an error, not as an empty success.
    QTest::newRow("even of one page") << "even" << 1 << "文档只有 1 页，其中没有要盖章的页";
}

void PageListTest::refusedAgainstTheDocument()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(QString, says);

    const auto parsed = parsePageList(text);
    QVERIFY2(parsed.list.has_value(), qPrintable(parsed.error));
    const auto resolved = resolvePageList(*parsed.list, pageCount);
    // One missing page refuses the whole list: "1,6" on 5 pages does not yield even page 1.
    QVERIFY(resolved.pages.empty());
    QVERIFY2(resolved.error.contains(says), qPrintable(resolved.error));
}

void PageListTest::writtenBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("one page") << "3"
                              << "3";
    // Spaces go and keywords become lower case, but the parts keep their order and are not merged,
    // although 3-5 and 2-last overlap in a longer document.
    QTest::newRow("ranges and last") << "1, 3-5 ,2-LAST"
                                     << "1,3-5,2-last";
    QTest::newRow("all") << "All"
                         << "all";
    QTest::newRow("odd and even among pages") << "1,Even,odd"
                                              << "1,even,odd";
}

void PageListTest::writtenBack()
{
    QFETCH(QString, text);
    QFETCH(QString, written);

    const auto parsed = parsePageList(text);
    QVERIFY2(parsed.list.has_value(), qPrintable(parsed.error));
    QCOMPARE(chopmark::stamp::pageListText(*parsed.list), written);
    // Read again, it names the same pages of any document.
    const auto again = parsePageList(written);
    QVERIFY(again.list.has_value());
    // Five pages are the fewest for which 3-5 exists. Trying 6 as well gives one odd and one even
    // count, so that "last", "odd" and "even" each resolve differently.
    for (int pageCount = 5; pageCount <= 6; ++pageCount)
        QCOMPARE(resolvePageList(*again.list, pageCount).pages, resolvePageList(*parsed.list, pageCount).pages);
}

// Only strings and numbers are handled, so no application object is needed.
QTEST_APPLESS_MAIN(PageListTest)
#include "tst_page_list.moc"
