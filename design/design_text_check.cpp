/*
 * Finds what keeps a design's texts from being set, in two stages: first the characters and their
 * count, then, if those raise no problem, whether the laid-out rows fit. Name seals go to a
 * separate check that works in CP936, and picture seals pass unchecked.
 */
#include "design_text_check.h"

#include "cp936.h"
#include "design_fields.h"
#include "design_geometry.h"
#include "seal_text.h"

#include <string>
#include <string_view>

namespace chopmark::design {
namespace {

// Ties a row's text to its layout through member pointers, so both loops below share one label per
// row.
struct NamedRow {
    const char* label;
    const TextRow SealDesign::*row;
    const RowLayout DesignLayout::*layout;
};

constexpr NamedRow kRows[] = {
    { "主文字", &SealDesign::main, &DesignLayout::main },
    { "下排文字", &SealDesign::under, &DesignLayout::under },
    { "编码", &SealDesign::serial, &DesignLayout::serial },
    { "标题", &SealDesign::title, &DesignLayout::title },
};

// Controls (tabs, line breaks, the C1 range), and surrogates without their
// pair, which no face can draw and no file can keep.
bool hasBadCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Format characters, such as the zero width space, are refused along with controls.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Steps over the low half, which would otherwise look like a surrogate without its
            // pair on the next round.
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

QStringList checkNameSeal(const SealDesign& design)
{
    std::string_view refusal;
    const std::string cp936 = utf8ToCp936(design.main.text.toStdString());
    // A true result means accepted. Otherwise the callback has kept the message, which is in CP936
    // and is converted back for Qt.
    if (checkInput(cp936, [&](std::string_view message, std::string_view) { refusal = message; }))
        return {};
    return { QString::fromStdString(cp936ToUtf8(refusal)) };
}

} // namespace

QStringList checkDesignTexts(const SealDesign& design)
{
    if (design.kind == SealKind::Name)
        return checkNameSeal(design);
    if (design.kind == SealKind::Picture)
        return {}; // its characters are in its picture; its main text is only its name
    QStringList problems;
    if (design.main.text.trimmed().isEmpty())
        problems << QStringLiteral("主文字不能为空");
    for (const NamedRow& named : kRows)
        if (hasBadCharacter((design.*named.row).text))
            problems << QStringLiteral("%1含有控制字符或无效字符").arg(QString::fromUtf8(named.label));
    const int mainCount = static_cast<int>(glyphTexts(design.main.text).size());
    // A count of 0 is skipped because the empty text has its own line already.
    if (design.shape.type == ShapeType::Rect && mainCount > 0 && (mainCount < 2 || mainCount > 4))
        problems << QStringLiteral("方形印章的主文字应为 2 到 4 个字，现有 %1 个").arg(mainCount);
    // Rows are laid out only once the texts are in order, so a row that is too long shows up after
    // the other problems are solved.
    if (!problems.isEmpty())
        return problems;
    const DesignLayout layout = layoutDesign(design);
    for (const NamedRow& named : kRows)
        if (!(layout.*named.layout).fits)
            problems << QStringLiteral("%1太长：即使把字压窄到 %2 倍，这个大小的印章也排不下")
                            .arg(QString::fromUtf8(named.label), numberText(kMinWidthFactor));
    return problems;
}

} // namespace chopmark::design
