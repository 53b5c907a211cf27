#include "design_geometry.h"
#include "design_presets.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace chopmark::design;

namespace {

// The polar angle of a point in degrees, anticlockwise from the right, with y pointing up.
double polar(const QPointF& p)
{
    return std::atan2(-p.y(), p.x()) * 180 / std::numbers::pi;
}

// Clockwise from straight up, in degrees: -90 on the left, 90 on the right.
double fromTop(const QPointF& p)
{
    return std::atan2(p.x(), -p.y()) * 180 / std::numbers::pi;
}

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

SealDesign withMain(const char* preset, const QString& text)
{
    SealDesign design = *findPreset(QString::fromUtf8(preset));
    design.main.text = text;
    return design;
}

} // namespace

class DesignGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void circleFromLeftOverTheTop()
    {
        const auto places = placeAlongCircle(3, 10, 180, 0, true);
        QCOMPARE(places.size(), 3u);
        QVERIFY(distance(places[0].centre, QPointF(-10, 0)) < 1e-6);
        QVERIFY(distance(places[1].centre, QPointF(0, -10)) < 1e-6);
        QVERIFY(distance(places[2].centre, QPointF(10, 0)) < 1e-6);
        // Tops outward: the left one lies on its side turned anticlockwise.
        QCOMPARE(std::lround(places[0].angle), -90L);
        QCOMPARE(std::lround(places[1].angle), 0L);
        QCOMPARE(std::lround(places[2].angle), 90L);
    }

    void bottomArcReadsLeftToRightTopsInward()
    {
        const auto places = placeAlongCircle(3, 10, 225, 315, false);
        QVERIFY(places[0].centre.x() < 0 && places[0].centre.y() > 0);
        QVERIFY(distance(places[1].centre, QPointF(0, 10)) < 1e-6);
        QVERIFY(places[2].centre.x() > 0 && places[2].centre.y() > 0);
        QCOMPARE(std::lround(places[0].angle), 45L);
        QCOMPARE(std::lround(places[1].angle), 0L);
        QCOMPARE(std::lround(places[2].angle), -45L);
    }

    // On an oval the glyphs keep equal distances along the curve, so the angle
    // between neighbours seen from the centre changes from the sides to the top.
    void ovalIsEvenByArcLengthNotByAngle()
    {
        const double a = 20, b = 10;
        const auto places = placeAlongEllipse(41, a, b, 180, 0, true);
        QCOMPARE(places.size(), 41u);
        double shortest = 1e9, longest = 0, narrowestAngle = 1e9, widestAngle = 0;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const QPointF p = places[i].centre;
            QVERIFY(std::abs((p.x() / a) * (p.x() / a) + (p.y() / b) * (p.y() / b) - 1) < 1e-6);
            if (i == 0)
                continue;
            const double step = distance(p, places[i - 1].centre);
            shortest = std::min(shortest, step);
            longest = std::max(longest, step);
            const double angle = polar(places[i - 1].centre) - polar(p);
            narrowestAngle = std::min(narrowestAngle, angle);
            widestAngle = std::max(widestAngle, angle);
        }
        QVERIFY2(longest / shortest < 1.01, qPrintable(QStringLiteral("%1 to %2").arg(shortest).arg(longest)));
        QVERIFY(widestAngle / narrowestAngle > 1.5);
        // Each glyph stands across the curve: its top is along the normal.
        const GlyphPlace& side = places[2];
        const double normal
            = std::atan2(a * (-side.centre.y() / b), b * (side.centre.x() / a)) * 180 / std::numbers::pi;
        QVERIFY(std::abs(side.angle - (90 - normal)) < 1e-6);
    }

    void automaticSpanAndWidthFollowTheLength_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("factor");
        QTest::newRow("8") << 8 << 214.0 << 0.86;
        QTest::newRow("10") << 10 << 224.0 << 0.775;
        QTest::newRow("13") << 13 << 240.0 << 0.6475;
        QTest::newRow("16") << 16 << 254.0 << 0.52;
    }
    void automaticSpanAndWidthFollowTheLength()
    {
        QFETCH(int, count);
        QFETCH(double, span);
        QFETCH(double, factor);
        QCOMPARE(automaticArcSpan(count), span);
        QVERIFY(std::abs(automaticWidthFactor(count) - factor) < 1e-9);
    }

    void officialMainRowSpansItsArcClockwise()
    {
        const DesignLayout layout = layoutDesign(withMain("公章", QStringLiteral("北京示例科技有限公司")));
        const auto& glyphs = layout.main.glyphs;
        QCOMPARE(glyphs.size(), 10u);
        QCOMPARE(glyphs.front().text, QStringLiteral("北"));
        // Ten characters: 224° from the first centre to the last, even about the top.
        QVERIFY(std::abs(fromTop(glyphs.front().place.centre) + 112) < 0.01);
        QVERIFY(std::abs(fromTop(glyphs.back().place.centre) - 112) < 0.01);
        for (std::size_t i = 1; i < glyphs.size(); ++i)
            QVERIFY(fromTop(glyphs[i].place.centre) > fromTop(glyphs[i - 1].place.centre));
        // 42 mm, 1.2 mm border, 0.6 mm gap, 6.5 mm glyphs: centres 15.95 mm out.
        for (const PlacedGlyph& g : glyphs)
            QVERIFY(std::abs(distance(g.place.centre, QPointF()) - 15.95) < 1e-6);
    }

    // A serial on the bottom arc keeps its own spacing: 13 digits 2.4 mm high at
    // 0.65 with 0.3 mm between them, on a circle of 18 mm, span 12 × 1.86 / 18 rad.
    void serialArcSpansWhatItsSpacingNeeds()
    {
        SealDesign design = *findPreset(QStringLiteral("official"));
        design.serial.text = QStringLiteral("1101080012345");
        const RowLayout serial = layoutDesign(design).serial;
        const double expected = 12 * (2.4 * 0.65 + 0.3) / 18 * 180 / std::numbers::pi;
        QVERIFY2(std::abs(serial.arcSpan - expected) < 0.05, qPrintable(QString::number(serial.arcSpan)));
        QVERIFY(serial.glyphs.front().place.centre.x() < 0); // read from the left
        QVERIFY(serial.glyphs.front().place.centre.y() > 0); // below the centre
        QCOMPARE(std::lround(serial.glyphs[6].place.angle), 0L); // the middle digit upright at the bottom
    }

    void invoiceNumberIsTwentySixMillimetresAcross()
    {
        SealDesign design = *findPreset(QStringLiteral("invoice"));
        design.serial.text = QStringLiteral("91110000MA01ABCD2X");
        const auto& glyphs = layoutDesign(design).serial.glyphs;
        QCOMPARE(glyphs.size(), 18u);
        const double left = glyphs.front().place.centre.x() - glyphs.front().width / 2;
        const double right = glyphs.back().place.centre.x() + glyphs.back().width / 2;
        QVERIFY2(std::abs(right - left - 26) < 0.01, qPrintable(QString::number(right - left)));
        QVERIFY(std::abs(glyphs.front().width - 1.3) < 0.01);
        QCOMPARE(glyphs.front().place.centre.y(), 0.0);
    }

    void personalNameIsFilledToFour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("grid");
        QTest::newRow("two") << "张三" << QStringList { "张", "三", "之", "印" };
        QTest::newRow("three") << "王小明" << QStringList { "王", "小", "明", "印" };
        QTest::newRow("four") << "欧阳小明" << QStringList { "欧", "阳", "小", "明" };
        QTest::newRow("beyond the basic plane") << "𠀋三" << QStringList { "𠀋", "三", "之", "印" };
    }
    void personalNameIsFilledToFour()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, grid);
        QCOMPARE(personalGridText(name), grid);
    }

    // Read in columns from the right: right top, right bottom, left top, left bottom.
    void personalGridReadsInColumnsFromTheRight()
    {
        const auto& glyphs = layoutDesign(withMain("私章", QStringLiteral("张三"))).main.glyphs;
        QCOMPARE(glyphs.size(), 4u);
        const QPointF rightTop = glyphs[0].place.centre, rightBottom = glyphs[1].place.centre;
        const QPointF leftTop = glyphs[2].place.centre, leftBottom = glyphs[3].place.centre;
        QVERIFY(rightTop.x() > 0 && rightTop.y() < 0);
        QVERIFY(rightBottom.x() > 0 && rightBottom.y() > 0);
        QVERIFY(leftTop.x() < 0 && leftTop.y() < 0);
        QVERIFY(leftBottom.x() < 0 && leftBottom.y() > 0);
        // 20 mm, 1 mm border, 0.5 mm gap: cells 8.5 mm, centres 4.25 mm out.
        QCOMPARE(rightTop, QPointF(4.25, -4.25));
    }
};

QTEST_GUILESS_MAIN(DesignGeometryTest)
#include "tst_design_geometry.moc"
