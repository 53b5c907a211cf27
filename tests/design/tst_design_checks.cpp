/*
 * Runs the text check and the standard-measures check over designs built from the shipped presets.
 * A row takes a preset, makes the change it wants to test and states the messages it expects, with
 * an empty list for nothing to report. The lists are compared whole, so the wording, order and
 * number of messages all count.
 */
#include "design_measures.h"
#include "design_presets.h"
#include "design_text_check.h"

#include <QtTest>

using namespace chopmark::design;

namespace {

// Ten characters, enough for the main row of the invoice preset to span between 210 and 260 °,
// which the four of 示例公司 further down do not reach.
const QString kCompany = QStringLiteral("北京示例科技有限公司");
const QString kTaxpayer = QStringLiteral("91110000MA01ABCD2X");

SealDesign preset(const QString& name, const QString& main)
{
    // Takes a copy, so a row can change its design without touching the shipped one. The name must
    // be known to findPreset, as the result is dereferenced at once.
    SealDesign design = *findPreset(name);
    design.main.text = main;
    return design;
}

} // namespace

// Ahead of the tables that hold designs: declared after its first use, it is refused by optimised builds.
Q_DECLARE_METATYPE(chopmark::design::SealDesign)

class DesignChecksTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<SealDesign>("design");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("a company name") << preset("公章", kCompany) << QStringList {};
        QTest::newRow("letters and digits are Unicode too")
            << preset("合同专用章", "ACME 中国 2024 有限公司") << QStringList {};
        QTest::newRow("empty") << preset("公章", "") << QStringList { "主文字不能为空" };
        // A full-width space followed by an ordinary one: text made up of white space counts as
        // empty.
        QTest::newRow("blank") << preset("公章", "　 ") << QStringList { "主文字不能为空" };
        QTest::newRow("tab") << preset("公章", "示例\t公司") << QStringList { "主文字含有控制字符或无效字符" };
        // 0xD800 is the first half of a surrogate pair with no second half after it, so the string
        // is not valid UTF-16. It gets the same message as a control character.
        QTest::newRow("broken surrogate")
            << preset("公章", QString("示例") + QChar(0xD800)) << QStringList { "主文字含有控制字符或无效字符" };
        SealDesign underBreak = preset("财务专用章", kCompany);
        underBreak.under.text = "财务\n专用章";
        QTest::newRow("line break below") << underBreak << QStringList { "下排文字含有控制字符或无效字符" };
        QTest::newRow("personal of five")
            << preset("私章", "欧阳司马明") << QStringList { "方形印章的主文字应为 2 到 4 个字，现有 5 个" };
        QTest::newRow("personal of one") << preset("私章", "明")
                                         << QStringList { "方形印章的主文字应为 2 到 4 个字，现有 1 个" };
        // At 0.3 of their 6.5 mm height, 60 glyphs take 117 mm, while the circle through their
        // centres, 15.95 mm in radius, is about 100 mm round.
        QTest::newRow("too long for 42 mm") << preset("公章",
            QString(60, QChar(0x56FD))) << QStringList { "主文字太长：即使把字压窄到 0.3 倍，这个大小的印章也排不下" };
        SealDesign wideNumber = preset("发票专用章", kCompany);
        wideNumber.serial.text = kTaxpayer + kTaxpayer;
        QTest::newRow("number wider than the oval")
            << wideNumber << QStringList { "编码太长：即使把字压窄到 0.3 倍，这个大小的印章也排不下" };
        QTest::newRow("name seal keeps the window's rule")
            << preset("姓名章", "张") << QStringList { "请输入2-18个之内的汉字！" };
        QTest::newRow("name seal refuses letters") << preset("姓名章", "张三ab") << QStringList { "不是有效的汉字！" };
        QTest::newRow("name seal") << preset("姓名章", "张三李四") << QStringList {};
    }
    void texts()
    {
        QFETCH(SealDesign, design);
        QFETCH(QStringList, problems);
        QCOMPARE(checkDesignTexts(design), problems);
    }

    void measures_data()
    {
        QTest::addColumn<SealDesign>("design");
        QTest::addColumn<QStringList>("differences");
        for (const PresetName& p : presetNames()) {
            SealDesign design = preset(p.chinese, p.kind == SealKind::Personal ? QStringLiteral("张三") : kCompany);
            // 18 characters, the length the check expects; the 15-character number further down is
            // reported.
            if (p.kind == SealKind::Invoice)
                design.serial.text = kTaxpayer;
            QTest::newRow(qPrintable(p.alias + " as shipped")) << design << QStringList {};
        }
        SealDesign wide = preset("发票专用章", kCompany);
        wide.shape.width = 42;
        QTest::newRow("invoice 42 mm wide")
            << wide << QStringList { "发票专用章应为 40 × 30 mm 的椭圆，此设计为 42 × 30 mm" };
        SealDesign round = preset("发票专用章", kCompany);
        round.shape = { ShapeType::Round, 40, 40, 0 };
        QTest::newRow("invoice round") << round
                                       << QStringList {
                                              "发票专用章应为 40 × 30 mm 的椭圆，此设计为 40 × 40 mm，且不是椭圆"
                                          };
        SealDesign shortNumber = preset("发票专用章", kCompany);
        shortNumber.serial.text = kTaxpayer.left(15);
        QTest::newRow("15-digit number") << shortNumber
                                         << QStringList { "发票专用章的纳税人识别号应为 18 位，此设计为 15 位" };
        // The preset's own measures are untouched: the span depends on the number of characters,
        // so a short name is enough to take it out of range.
        QTest::newRow("invoice of four characters spans too little") << preset("发票专用章",
            "示例公司") << QStringList { "发票专用章的主文字弧度范围应在 210 到 260 °之间，此设计为 91.714 °" };
        SealDesign smallStar = preset("公章", kCompany);
        // The star is changed before the border, yet the border is reported first: the order is
        // the checker's, not that of the changes.
        smallStar.mark.size = 12;
        smallStar.borderWidth = 1;
        QTest::newRow("official with a small star and a thin border")
            << smallStar
            << QStringList { "公章的边框宽度应为 1.2 mm，此设计为 1 mm", "公章的五角星大小应为 14 mm，此设计为 12 mm" };
        SealDesign contract = preset("合同专用章", kCompany);
        contract.under.text = "财务专用章";
        QTest::newRow("contract seal saying finance")
            << contract << QStringList { "合同专用章的星下文字应为“合同专用章”，此设计为“财务专用章”" };
        SealDesign personal = preset("私章", "张三");
        personal.shape.width = 25;
        QTest::newRow("personal 25 mm wide") << personal << QStringList { "私章的宽度应为 20 mm，此设计为 25 mm" };
        SealDesign custom = wide;
        // Still 42 mm wide, which is reported for the invoice kind above, so it is the kind that
        // decides whether a standard applies.
        custom.kind = SealKind::Custom;
        QTest::newRow("custom has no standard") << custom << QStringList {};
    }
    void measures()
    {
        QFETCH(SealDesign, design);
        QFETCH(QStringList, differences);
        QCOMPARE(checkStandardMeasures(design), differences);
    }
};

QTEST_GUILESS_MAIN(DesignChecksTest)
#include "tst_design_checks.moc"
