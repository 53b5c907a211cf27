/*
 * Compares a design with fixed measures for its kind and words each difference as a line for the
 * user. The switch on the kind picks a checking function, which feeds a Comparison that gathers
 * lines in the order of the checks. Unlike loading, it does not stop at the first difference, and
 * it changes nothing in the design. Widths and arcs that a design may leave automatic are taken
 * from the computed layout.
 */
#include "design_measures.h"

#include "design_fields.h"
#include "design_geometry.h"

#include <cmath>

namespace chopmark::design {
namespace {

// Serves for millimetres and for the degrees of an arc alike: against 42, an actual 42.04 agrees
// and 42.06 is reported.
constexpr double kTolerance = 0.05;

// Each check adds a line when it fails and stays silent when it passes, so an empty list means the
// design agrees. The kind's name starts every line.
class Comparison {
public:
    explicit Comparison(QString kindName)
        : m_kind(std::move(kindName))
    {
    }

    void length(const QString& what, double actual, double standard)
    {
        if (std::abs(actual - standard) > kTolerance)
            m_lines << QStringLiteral("%1的%2应为 %3 mm，此设计为 %4 mm")
                           .arg(m_kind, what, numberText(standard), numberText(actual));
    }

    void range(const QString& what, double actual, double low, double high, const QString& unit)
    {
        // The tolerance widens both ends, so 210 to 260 accepts 209.95 to 260.05.
        if (actual < low - kTolerance || actual > high + kTolerance)
            m_lines << QStringLiteral("%1的%2应在 %3 到 %4 %5之间，此设计为 %6 %5")
                           .arg(m_kind, what, numberText(low), numberText(high), unit, numberText(actual));
    }

    void text(const QString& what, const QString& actual, const QString& standard)
    {
        if (actual != standard)
            m_lines << QStringLiteral("%1的%2应为“%3”，此设计为“%4”").arg(m_kind, what, standard, actual);
    }

    void require(bool ok, const QString& line)
    {
        if (!ok)
            m_lines << m_kind + line;
    }

    QStringList lines() const { return m_lines; }

private:
    QString m_kind;
    QStringList m_lines;
};

void roundSeal(Comparison& c, const SealDesign& d, double diameter)
{
    c.require(d.shape.type == ShapeType::Round, QStringLiteral("应为圆形"));
    // Only the width is compared; that a round seal's height equals it is a matter for
    // designConsistencyProblem.
    c.length(QStringLiteral("直径"), d.shape.width, diameter);
    c.length(QStringLiteral("边框宽度"), d.borderWidth, 1.2);
    c.require(d.mark.type == MarkType::Star, QStringLiteral("中心应为五角星"));
    // Without a star the size would describe something else, and the missing star has been
    // reported already.
    if (d.mark.type == MarkType::Star)
        c.length(QStringLiteral("五角星大小"), d.mark.size, 14);
}

void invoiceSeal(Comparison& c, const SealDesign& d)
{
    const bool oval = d.shape.type == ShapeType::Oval;
    // Shape and both sides are tested together so that a wrong outline gives one line, not three.
    if (!oval || std::abs(d.shape.width - 40) > kTolerance || std::abs(d.shape.height - 30) > kTolerance)
        c.require(false,
            QStringLiteral("应为 40 × 30 mm 的椭圆，此设计为 %1 × %2 mm%3")
                .arg(numberText(d.shape.width), numberText(d.shape.height),
                    oval ? QString() : QStringLiteral("，且不是椭圆")));
    c.length(QStringLiteral("边框宽度"), d.borderWidth, 1);
    c.require(d.mark.type != MarkType::Star, QStringLiteral("中心不应有五角星"));
    c.length(QStringLiteral("主文字字高"), d.main.height, 4.2);
    const DesignLayout layout = layoutDesign(d);
    // The span runs from the first glyph's centre to the last's, so it takes two glyphs to have
    // one.
    if (layout.main.glyphs.size() > 1)
        c.range(QStringLiteral("主文字弧度范围"), layout.main.arcSpan, 210, 260, QStringLiteral("°"));
    c.text(QStringLiteral("下排文字"), d.under.text, QStringLiteral("发票专用章"));
    c.length(QStringLiteral("“发票专用章”字高"), d.under.height, 4.6);
    // The factor comes from the layout because 0 in the design means automatic. At a height of 4.6
    // mm, a width of 3 mm needs a factor of about 0.652.
    c.length(QStringLiteral("“发票专用章”字宽"), d.under.height * layout.under.widthFactor, 3);
    // The offset is measured to the row's centre, so half the height is taken off to reach its top
    // edge: 6.5 - 2.3 = 4.2.
    c.length(QStringLiteral("“发票专用章”顶边到中线的距离"), d.under.offset - d.under.height / 2, 4.2);
    c.require(d.serialLayout == SerialLayout::Line, QStringLiteral("的纳税人识别号应横排在中间"));
    // An invoice seal without a number yet is not reported for it.
    if (!d.serial.text.isEmpty()) {
        const qsizetype count = glyphTexts(d.serial.text).size();
        c.require(count == 18, QStringLiteral("的纳税人识别号应为 18 位，此设计为 %1 位").arg(count));
        c.length(QStringLiteral("纳税人识别号字高"), d.serial.height, 3.7);
        c.length(QStringLiteral("纳税人识别号字宽"), d.serial.height * layout.serial.widthFactor, 1.3);
        if (count == 18) {
            // There is one gap fewer than glyphs: 18 × 1.3 = 23.4 mm leaves 2.6 mm for 17 gaps,
            // about 0.15 mm each. The total is compared only for 18 characters, as 26 mm assumes
            // that count.
            const double width = count * d.serial.height * layout.serial.widthFactor + (count - 1) * d.serial.spacing;
            c.length(QStringLiteral("纳税人识别号总宽"), width, 26);
        }
    }
}

void personalSeal(Comparison& c, const SealDesign& d)
{
    c.require(d.shape.type == ShapeType::Rect, QStringLiteral("应为方形"));
    c.length(QStringLiteral("宽度"), d.shape.width, 20);
    c.length(QStringLiteral("高度"), d.shape.height, 20);
    c.length(QStringLiteral("边框宽度"), d.borderWidth, 1);
    const qsizetype count = glyphTexts(d.main.text).size();
    // Counts glyphs of the main text, so an empty text is reported as 0 characters.
    c.require(count >= 2 && count <= 4, QStringLiteral("应为 2 到 4 个字，此设计为 %1 个").arg(count));
}

} // namespace

QStringList checkStandardMeasures(const SealDesign& design)
{
    switch (design.kind) {
    case SealKind::Official: {
        Comparison c(QStringLiteral("公章"));
        roundSeal(c, design, 42);
        return c.lines();
    }
    case SealKind::Contract:
    case SealKind::Finance: {
        const QString name
            = design.kind == SealKind::Contract ? QStringLiteral("合同专用章") : QStringLiteral("财务专用章");
        Comparison c(name);
        roundSeal(c, design, 40);
        // The kind's name is also the text that must stand under the star, so one string serves
        // both.
        c.text(QStringLiteral("星下文字"), design.under.text, name);
        return c.lines();
    }
    case SealKind::Invoice: {
        Comparison c(QStringLiteral("发票专用章"));
        invoiceSeal(c, design);
        return c.lines();
    }
    case SealKind::Personal: {
        Comparison c(QStringLiteral("私章"));
        personalSeal(c, design);
        return c.lines();
    }
    case SealKind::Custom:
    case SealKind::Name:
    case SealKind::Picture: // a seal taken from paper is as it was made
        break;
    }
    return {};
}

} // namespace chopmark::design
