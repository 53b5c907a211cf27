/*
 * Tests how an aged impression is derived from a design. seedFromTexts reduces the four texts to a
 * seed, and agedImpression returns that seed with fixed middle strengths and a small turn. As no
 * outside chance enters, the same texts give the same impression again, and the tests check this
 * as well as the spread over different names.
 */
#include "design_impression.h"

#include <QSet>
#include <QtTest>

#include <cmath>

using namespace chopmark::design;

namespace {

// The four texts are all plain strings, so a swapped pair still compiles; the order is title,
// main, under, serial. Everything else keeps its default.
SealDesign withTexts(const QString& title, const QString& main, const QString& under, const QString& serial)
{
    SealDesign design;
    design.title.text = title;
    design.main.text = main;
    design.under.text = under;
    design.serial.text = serial;
    return design;
}

} // namespace

class DesignImpressionTest : public QObject {
    Q_OBJECT

private slots:
    void agedIsTheMiddleSettingWithASmallTurn()
    {
        const SealDesign design = withTexts({}, QStringLiteral("北京示例科技有限公司"), {}, {});
        const Impression aged = agedImpression(design);
        QCOMPARE(aged.wear, 0.5);
        QCOMPARE(aged.ink, 0.5);
        QCOMPARE(aged.rough, 0.5);
        QCOMPARE(aged.seed, seedFromTexts(design));
        QVERIFY2(std::abs(aged.turn) <= 3, qPrintable(QString::number(aged.turn)));
        // The turn comes in whole tenths of a degree: 1.7 survives this rounding, while 1.74 would
        // come back as 1.7 and fail.
        QCOMPARE(std::round(aged.turn * 10) / 10, aged.turn);
    }

    // Only the texts decide: a design drawn again with another colour or size
    // keeps its impression.
    void seedComesFromTheTextsAlone()
    {
        SealDesign a = withTexts(QStringLiteral("第一分公司"), QStringLiteral("示例商贸有限公司"),
            QStringLiteral("合同专用章"), QStringLiteral("1101080001"));
        SealDesign b = a;
        b.color = QStringLiteral("#0000ff");
        b.shape.width = b.shape.height = 38;
        // A seed already stored in the design must not feed into the new one, or ageing a design
        // twice would change its look.
        b.impression.seed = 99;
        QCOMPARE(seedFromTexts(a), seedFromTexts(b));
        QCOMPARE(agedImpression(a), agedImpression(b));
    }

    void differentTextsGiveDifferentSeeds_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("serial");
        QTest::newRow("one character changed") << ""
                                               << "示例商贸有限公司"
                                               << ""
                                               << "";
        QTest::newRow("a character moved to the next row") << ""
                                                           << "示例商贸有限"
                                                           << "公司"
                                                           << "";
        QTest::newRow("the same text in another row") << "示例商贸有限公司"
                                                      << ""
                                                      << ""
                                                      << "";
        // The main text equals the reference below, so the single digit in the serial row has to
        // change the seed by itself.
        QTest::newRow("a serial added") << ""
                                        << "示例商贸有限责任公司"
                                        << ""
                                        << "1";
    }
    void differentTextsGiveDifferentSeeds()
    {
        QFETCH(QString, title);
        QFETCH(QString, main);
        QFETCH(QString, under);
        QFETCH(QString, serial);
        const SealDesign reference = withTexts({}, QStringLiteral("示例商贸有限责任公司"), {}, {});
        QVERIFY(seedFromTexts(withTexts(title, main, under, serial)) != seedFromTexts(reference));
    }

    // A batch of names gives each seal its own impression: seeds all
    // different, turns spread over the whole range.
    void aBatchIsNotStampedAlike()
    {
        QSet<std::uint32_t> seeds;
        QSet<int> tenths;
        const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周");
        const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋");
        // Ten surnames with ten given names make 100 different two-character texts.
        for (const QChar s : surnames) {
            for (const QChar g : given) {
                const Impression aged = agedImpression(withTexts({}, QString(s) + g, {}, {}));
                seeds.insert(aged.seed);
                // Whole tenths are kept as integers, so equal turns fall together in the set
                // without floating-point noise.
                tenths.insert(static_cast<int>(std::lround(aged.turn * 10)));
            }
        }
        // A set drops duplicates, so a size of 100 means that no two names share a seed.
        QCOMPARE(seeds.size(), 100);
        // From -3.0 to 3.0 in steps of 0.1 there are 61 possible turns, and the batch must use at
        // least 30 of them.
        QVERIFY2(tenths.size() >= 30, qPrintable(QString::number(tenths.size())));
        // In tenths, so -20 is -2 °. Together with the next line this demands turns well to both
        // sides, which a count of different values would not show.
        QVERIFY(*std::min_element(tenths.begin(), tenths.end()) <= -20);
        QVERIFY(*std::max_element(tenths.begin(), tenths.end()) >= 20);
    }
};

QTEST_GUILESS_MAIN(DesignImpressionTest)
#include "tst_design_impression.moc"
