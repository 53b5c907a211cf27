/*
 * Tests the table that gives design values a name, a label, a type and a range. Text goes in
 * through setFieldFromText, which either stores the value and returns an empty string or returns a
 * message and stores nothing. The value is read back through the getter of the entry that
 * findDesignField returns. Both data-driven tests start each row from a default SealDesign and
 * compare with another one to see whether anything was written.
 */
#include "design_fields.h"

#include <QSet>
#include <QtTest>

using namespace chopmark::design;

class DesignFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void everyFieldIsNamedOnceAndLabelled()
    {
        QSet<QString> names;
        for (const DesignField& field : designFields()) {
            QVERIFY2(!names.contains(field.name), qPrintable(field.name));
            names.insert(field.name);
            QVERIFY2(!field.label.isEmpty(), qPrintable(field.name));
            // Compares addresses, so the loop and findDesignField must reach the same stored
            // table; a copy with equal contents would fail.
            QCOMPARE(findDesignField(field.name), &field);
            if (field.type == FieldType::Number)
                QVERIFY2(field.minimum < field.maximum, qPrintable(field.name));
        }
        QCOMPARE(findDesignField(u"main.size"), nullptr);
    }

    // Setting each field to its own value through the table and reading it
    // back must reach the model, not a copy.
    void setThenGetReachesTheModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // A QVariant because the getters return different types: numbers, the seed included, come
        // back as double, choices and colours as strings.
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("diameter") << "shape.width"
                                  << "40" << QVariant(40.0);
        QTest::newRow("oval") << "shape.type"
                              << "oval" << QVariant(QStringLiteral("oval"));
        // Spaces around the number are ignored.
        QTest::newRow("main height") << "main.height"
                                     << " 4.2 " << QVariant(4.2);
        // 0 lies outside the range of 0.3 to 2 but is accepted, as it stands for automatic.
        QTest::newRow("automatic width factor") << "main.widthFactor"
                                                << "0" << QVariant(0.0);
        QTest::newRow("serial as a line") << "serial.layout"
                                          << "line" << QVariant(QStringLiteral("line"));
        QTest::newRow("title text") << "title.text"
                                    << "第一分公司" << QVariant(QStringLiteral("第一分公司"));
        // Decimal parts become two hex digits each: 0 is 00, 32 is 20 and 255 is ff. Spaces around
        // the parts do no harm.
        QTest::newRow("colour as numbers") << "color"
                                           << "0, 32,255" << QVariant(QStringLiteral("#0020ff"));
        // Colours are stored in lower case, so two spellings of one colour compare equal.
        QTest::newRow("colour in capitals") << "color"
                                            << "#C00000" << QVariant(QStringLiteral("#c00000"));
        QTest::newRow("see-through") << "paper"
                                     << "transparent" << QVariant(QStringLiteral("transparent"));
        QTest::newRow("wear") << "impression.wear"
                              << "0.35" << QVariant(0.35);
        QTest::newRow("turned against the clock") << "impression.turn"
                                                  << "-2.5" << QVariant(-2.5);
        // The largest 32-bit value, 2^32 - 1. A double holds it exactly, so the comparison loses
        // nothing.
        QTest::newRow("largest seed") << "impression.seed"
                                      << "4294967295" << QVariant(4294967295.0);
        // The seed must be whole in value, not in spelling: 1e3 is 1000 and passes, while 12.5 is
        // refused below.
        QTest::newRow("seed written with an exponent") << "impression.seed"
                                                       << "1e3" << QVariant(1000.0);
    }
    void setThenGetReachesTheModel()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        SealDesign design;
        QCOMPARE(setFieldFromText(design, name, text), QString());
        QCOMPARE(findDesignField(name)->get(design), expected);
        // Works in both directions: a value other than the default must make the design differ
        // from a fresh one, and the default must leave it equal. It also ties the table's
        // defaultValue to what SealDesign starts with.
        QCOMPARE(design == SealDesign {}, expected == findDesignField(name)->defaultValue);
    }

    void refusedTextLeavesTheDesignAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // A decimal comma is refused as a whole, not read as 4 or 42.
        QTest::newRow("not a number") << "main.height"
                                      << "4,2"
                                      << "主文字字高（main.height）：“4,2”不是数字";
        QTest::newRow("too small") << "shape.width"
                                   << "2"
                                   << "宽度或直径（shape.width）：2 超出范围 5–300 mm";
        // Falls in the gap between the automatic 0 and the least factor 0.3, so the message has to
        // mention both.
        QTest::newRow("width factor between 0 and the least")
            << "main.widthFactor"
            << "0.1"
            << "主文字字宽比例（main.widthFactor）：0.1 超出范围 0.3–2，或 0 表示自动";
        QTest::newRow("span too wide") << "main.arcSpan"
                                       << "360"
                                       << "主文字弧度范围（main.arcSpan）：360 超出范围 5–330 °，或 0 表示自动";
        QTest::newRow("unknown shape") << "shape.type"
                                       << "triangle"
                                       << "形状（shape.type）：“triangle”不是可选值（可选：round、oval、rect）";
        QTest::newRow("colour out of range") << "color"
                                             << "256,0,0"
                                             << "印色（color）：“256,0,0”不是颜色（应写作 #rrggbb 或 红,绿,蓝）";
        QTest::newRow("wear above one") << "impression.wear"
                                        << "1.2"
                                        << "磨损程度（impression.wear）：1.2 超出范围 0–1";
        QTest::newRow("negative rough") << "impression.rough"
                                        << "-0.1"
                                        << "边缘粗糙（impression.rough）：-0.1 超出范围 0–1";
        // An angle past the limit is refused, not turned into the equivalent -160.
        QTest::newRow("turned past half round") << "impression.turn"
                                                << "200"
                                                << "旋转角度（impression.turn）：200 超出范围 -180–180 °";
        QTest::newRow("seed with a fraction") << "impression.seed"
                                              << "12.5"
                                              << "随机种子（impression.seed）：12.5 不是整数";
        // One more than the largest seed; kept in 32 bits it would wrap round to 0, so the range
        // has to be checked before the value is narrowed.
        QTest::newRow("seed past 32 bits") << "impression.seed"
                                           << "4294967296"
                                           << "随机种子（impression.seed）：4294967296 超出范围 0–4294967295";
        QTest::newRow("negative seed") << "impression.seed"
                                       << "-1"
                                       << "随机种子（impression.seed）：-1 超出范围 0–4294967295";
        // With no table entry there is no label to show, so this message has a form of its own.
        QTest::newRow("no such field") << "main.size"
                                       << "3"
                                       << "没有名为“main.size”的设计字段";
    }
    void refusedTextLeavesTheDesignAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, message);
        SealDesign design;
        QCOMPARE(setFieldFromText(design, name, text), message);
        // The message alone does not prove that nothing was stored, hence the comparison with a
        // fresh design.
        QVERIFY(design == SealDesign {});
    }
};

QTEST_GUILESS_MAIN(DesignFieldsTest)
#include "tst_design_fields.moc"
