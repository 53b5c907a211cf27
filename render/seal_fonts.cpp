#include "seal_fonts.h"

#include <QStringList>

namespace chopmark::render {
namespace {

constexpr int kSealPointSize = 10;
constexpr int kPointsPerInch = 72;

// The common free faces with every hanzi, for a machine that lacks the
// designed face and its stand-in: each list takes the nearest in style first
// (kai for the brush script, ming for 宋体), so the seal keeps its look as
// far as the machine allows.
const QString kUKai = QStringLiteral("AR PL UKai CN");
const QString kUMing = QStringLiteral("AR PL UMing CN");
const QString kNotoSans = QStringLiteral("Noto Sans CJK SC");
const QString kZenHei = QStringLiteral("WenQuanYi Zen Hei");

QFont fontFromFamilies(const QStringList& families, int pixelHeight)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace

QFont brushScriptFont(int pixelHeight)
{
    return fontFromFamilies({ QStringLiteral("华文行楷"), QStringLiteral("STXingkai"), QStringLiteral("LXGW WenKai"),
                                kUKai, kNotoSans, kZenHei, kUMing },
        pixelHeight);
}

QFont songFont(int pixelHeight)
{
    return fontFromFamilies({ QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                                kUMing, kNotoSans, kZenHei, kUKai },
        pixelHeight);
}

int sealFontPixelHeight(int ppi)
{
    // Multiply, then divide, rounding halves away from zero.
    const long long product = static_cast<long long>(kSealPointSize) * ppi;
    const long long half = kPointsPerInch / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kPointsPerInch : (product - half) / kPointsPerInch);
}

QFont sealGlyphFont(int ppi)
{
    QFont font = brushScriptFont(sealFontPixelHeight(ppi));
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace chopmark::render
