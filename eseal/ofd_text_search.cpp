/*
 * Finds text on OFD pages by comparing folded code points and gives each match as a box on its
 * page. The wanted text and each page character go through the same folding, and a parallel list
 * leads from each code point back to its character, whose box is needed. Pages are searched one by
 * one, so a match cannot cross a page break.
 */
#include "ofd_text_search.h"

namespace chopmark::eseal {

stamp::TextSearch findOfdText(
    const ofd::Package& package, const ofd::OfdDocument& document, const QString& text, const std::vector<int>& pages)
{
    stamp::TextSearch search;
    // Compared exactly as a PDF's text is.
    const QList<uint> folded = stamp::comparableText(text);
    const std::vector<uint> wanted(folded.begin(), folded.end());
    // Text that folds to nothing finds nothing and is no error; an empty sequence would otherwise
    // match at each position.
    if (wanted.empty())
        return search;
    std::vector<int> numbers = pages;
    if (numbers.empty())
        for (int i = 1; i <= static_cast<int>(document.pages.size()); ++i)
            numbers.push_back(i);
    for (const int number : numbers) {
        const ofd::PageText page = ofd::pageText(package, document, number - 1);
        if (!page.error.isEmpty()) {
            // One unreadable page voids the matches of earlier pages too, so a partial result is
            // not taken for a full one.
            search.found.clear();
            search.error = page.error;
            return search;
        }
        // Each code point of the page with the character it came from.
        std::vector<uint> codes;
        // One character may fold to several code points or to none, so positions in codes and in
        // page.chars can drift apart.
        std::vector<std::size_t> owner;
        for (std::size_t i = 0; i < page.chars.size(); ++i)
            for (const uint code : stamp::comparableText(page.chars[i].text)) {
                codes.push_back(code);
                owner.push_back(i);
            }
        for (std::size_t at = 0; at + wanted.size() <= codes.size();) {
            if (!std::equal(wanted.begin(), wanted.end(), codes.begin() + static_cast<std::ptrdiff_t>(at))) {
                ++at;
                continue;
            }
            QRectF box;
            // Runs over characters, not code points, so those between that folded to nothing are
            // boxed too.
            for (std::size_t k = owner[at]; k <= owner[at + wanted.size() - 1]; ++k)
                box = box.united(page.chars[k].boxMm);
            const QRectF pageBox = document.pages[static_cast<std::size_t>(number - 1)].physicalBoxMm;
            // Made relative to the page's corner, the origin that placeOnOfd expects of a centre.
            search.found.push_back({ number, box.translated(-pageBox.topLeft()) });
            // Matches do not overlap: "aa" is found once in "aaa".
            at += wanted.size();
        }
    }
    return search;
}

} // namespace chopmark::eseal
