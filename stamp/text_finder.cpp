#include "text_finder.h"

#include "page_frame.h"
#include "pdf_open.h"
#include "pdf_page_reader.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>


#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace chopmark::stamp {
namespace {

// One character of a page's text and where it lies, points as shown.
struct PlacedChar {
    uint code;
    QRectF box;
};

// Radicals that fonts draw with the same glyph as a whole ideograph, and
// that a document's text map (the font's first code for the glyph) often
// names instead of it: 第3⻚ for 第3页. The compatibility form takes care of
// the Kangxi radicals (⽅ for 方); these have no such form.
constexpr std::pair<uint, uint> kRadicalIdeographs[] = {
    { 0x2E81, 0x5382 }, // ⺁ 厂
    { 0x2E9F, 0x6BCD }, // ⺟ 母
    { 0x2EA0, 0x6C11 }, // ⺠ 民
    { 0x2EA9, 0x738B }, // ⺩ 王
    { 0x2EB0, 0x7E9F }, // ⺰ 纟
    { 0x2EC1, 0x864E }, // ⻁ 虎
    { 0x2EC4, 0x897F }, // ⻄ 西
    { 0x2EC5, 0x89C1 }, // ⻅ 见
    { 0x2EC6, 0x89D2 }, // ⻆ 角
    { 0x2EC8, 0x8BA0 }, // ⻈ 讠
    { 0x2EC9, 0x8D1D }, // ⻉ 贝
    { 0x2ECB, 0x8F66 }, // ⻋ 车
    { 0x2ED0, 0x9485 }, // ⻐ 钅
    { 0x2ED1, 0x9577 }, // ⻑ 長
    { 0x2ED3, 0x957F }, // ⻓ 长
    { 0x2ED4, 0x95E8 }, // ⻔ 门
    { 0x2ED8, 0x9752 }, // ⻘ 青
    { 0x2ED9, 0x97E6 }, // ⻙ 韦
    { 0x2EDA, 0x9875 }, // ⻚ 页
    { 0x2EDB, 0x98CE }, // ⻛ 风
    { 0x2EDC, 0x98DE }, // ⻜ 飞
    { 0x2EDD, 0x98DF }, // ⻝ 食
    { 0x2EE0, 0x9963 }, // ⻠ 饣
    { 0x2EE2, 0x9A6C }, // ⻢ 马
    { 0x2EE3, 0x9AA8 }, // ⻣ 骨
    { 0x2EE4, 0x9B3C }, // ⻤ 鬼
    { 0x2EE5, 0x9C7C }, // ⻥ 鱼
    { 0x2EE6, 0x9E1F }, // ⻦ 鸟
    { 0x2EE7, 0x5364 }, // ⻧ 卤
    { 0x2EE8, 0x9EA6 }, // ⻨ 麦
    { 0x2EE9, 0x9EC4 }, // ⻩ 黄
    { 0x2EEA, 0x9EFE }, // ⻪ 黾
    { 0x2EEB, 0x6589 }, // ⻫ 斉
    { 0x2EEC, 0x9F50 }, // ⻬ 齐
    { 0x2EED, 0x6B6F }, // ⻭ 歯
    { 0x2EEE, 0x9F7F }, // ⻮ 齿
    { 0x2EEF, 0x7ADC }, // ⻯ 竜
    { 0x2EF0, 0x9F99 }, // ⻰ 龙
    { 0x2EF2, 0x4E80 }, // ⻲ 亀
    { 0x2EF3, 0x9F9F }, // ⻳ 龟
};

uint ideographFor(uint code)
{
    const auto* end = std::end(kRadicalIdeographs);
    const auto* at = std::lower_bound(std::begin(kRadicalIdeographs), end, code,
        [](const std::pair<uint, uint>& entry, uint wanted) { return entry.first < wanted; });
    return at != end && at->first == code ? at->second : code;
}

} // namespace

QList<uint> comparableText(const QString& text)
{
    QList<uint> codes;
    for (const uint code : text.normalized(QString::NormalizationForm_KC).toUcs4())
        if (!QChar::isSpace(code))
            codes.push_back(ideographFor(code));
    return codes;
}

namespace {

// The page's characters in Poppler's reading order, as compared.
// Poppler gives words; a word's text may be longer than what it can place
// (a character that stands for several), and then its letters share the
// word's box evenly.
std::vector<PlacedChar> pageCharacters(const std::vector<pdfpages::Word>& words)
{
    std::vector<PlacedChar> characters;
    for (const pdfpages::Word& word : words) {
        const QList<uint> codes = word.text.toUcs4();
        const QRectF& whole = word.box;
        const auto count = static_cast<int>(codes.size());
        bool ownBoxes = word.characterBoxes.size() >= static_cast<std::size_t>(count);
        for (int i = 0; i < count && ownBoxes; ++i)
            ownBoxes = !word.characterBoxes[static_cast<std::size_t>(i)].isNull();
        for (int i = 0; i < count; ++i) {
            const double share = whole.width() / count;
            const QRectF box = ownBoxes ? word.characterBoxes[static_cast<std::size_t>(i)]
                                        : QRectF(whole.left() + share * i, whole.top(), share, whole.height());
            const auto code32 = static_cast<char32_t>(codes[i]);
            for (const uint code : comparableText(QString::fromUcs4(&code32, 1)))
                characters.push_back({ code, box });
        }
    }
    return characters;
}

// Each occurrence of needle among the characters, one after the other
// without overlapping, as the union of its characters' boxes.
std::vector<QRectF> occurrences(const std::vector<PlacedChar>& characters, const QList<uint>& needle)
{
    std::vector<QRectF> found;
    if (needle.isEmpty())
        return found;
    const std::size_t length = static_cast<std::size_t>(needle.size());
    std::size_t start = 0;
    while (start + length <= characters.size()) {
        bool match = true;
        for (std::size_t k = 0; k < length && match; ++k)
            match = characters[start + k].code == needle[static_cast<qsizetype>(k)];
        if (!match) {
            ++start;
            continue;
        }
        QRectF box;
        for (std::size_t k = 0; k < length; ++k)
            box = box.united(characters[start + k].box);
        found.push_back(box);
        start += length;
    }
    return found;
}

QRectF rectangle(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
}

// Each page as a viewer shows it, read as the stamping reads it, so that a
// found place and --at mean the same.
std::vector<PageFrame> pageFrames(QPDF& pdf)
{
    std::vector<PageFrame> frames;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        PageFrame frame;
        const QRectF media = rectangle(page.getMediaBox());
        const QRectF crop = rectangle(page.getCropBox()).intersected(media);
        frame.cropBox = crop.isEmpty() ? media : crop;
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        frame.rotate = rotate.isInteger() ? normalisedRotation(rotate.getIntValue()) : 0;
        QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
        if (unit.isNumber() && unit.getNumericValue() > 0)
            frame.userUnit = unit.getNumericValue();
        frames.push_back(frame);
    }
    return frames;
}

} // namespace

TextSearch findText(
    const QByteArray& pdf, const QByteArray& password, const QString& text, const std::vector<int>& pages)
{
    TextSearch search;
    // qpdf says why a document does not open in the words the rest of the
    // program uses.
    pdf::OpenedPdf opened = pdf::openPdf(pdf, password);
    if (!opened.pdf) {
        search.error = opened.error;
        return search;
    }
    std::vector<PageFrame> frames;
    try {
        frames = pageFrames(*opened.pdf);
    } catch (const std::exception&) {
        search.error = QStringLiteral("PDF 文件已损坏，无法修复");
        return search;
    }
    opened.pdf.reset();

    const pdfpages::OpenedPages document = pdfpages::openPdfPages(pdf, password);
    if (!document.pages) {
        // qpdf opened it: only a missing module says more than that it is damaged.
        search.error = document.moduleMissing ? document.error : QStringLiteral("PDF 文件已损坏，无法修复");
        return search;
    }
    const int pageCount = document.pages->pageCount();
    std::vector<int> chosen = pages;
    if (chosen.empty())
        for (int number = 1; number <= pageCount; ++number)
            chosen.push_back(number);

    const QList<uint> needle = comparableText(text);

    for (const int number : chosen) {
        if (number < 1 || number > pageCount) {
            search.found.clear();
            search.error = QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(number).arg(pageCount);
            return search;
        }
        if (static_cast<std::size_t>(number) > frames.size())
            continue;
        const PageFrame& frame = frames[static_cast<std::size_t>(number - 1)];
        // Poppler reads the page unturned, as its content was laid out: a
        // page shown turned keeps its reading order that way (turned by a
        // quarter the other way, Poppler lets a line's words run into the
        // lines beside it).
        const int unturned = ((360 - frame.rotate) % 360) / 90;
        // Its points run from the crop box's top-left corner, y down: into
        // user space, then into mm as the page is shown.
        const pdf::Affine toUser { 1, 0, 0, -1, frame.cropBox.left(), frame.cropBox.bottom() };
        const pdf::Affine toShown = toUser * frame.shownMmToUser().inverted();
        for (const QRectF& box : occurrences(pageCharacters(document.pages->words(number - 1, unturned)), needle))
            search.found.push_back({ number, toShown.mapRect(box) });
    }
    return search;
}

std::vector<FoundText> chosenOccurrences(const std::vector<FoundText>& found, const Occurrence& which)
{
    switch (which.kind) {
    case Occurrence::Kind::All:
        return found;
    case Occurrence::Kind::Last:
        if (found.empty())
            return {};
        return { found.back() };
    case Occurrence::Kind::Nth:
        if (which.nth < 1 || static_cast<std::size_t>(which.nth) > found.size())
            return {};
        return { found[static_cast<std::size_t>(which.nth - 1)] };
    }
    return {};
}

} // namespace chopmark::stamp
