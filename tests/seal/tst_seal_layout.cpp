/*
 * Pins down where computeSealLayout puts the characters of a seal text and how it cuts the text
 * into glyphs. The expected values fit a circle of radius 45 around (80, 80), with angles counted
 * clockwise from the top, starting at 215 and running 270 degrees on to 125. Fixed rows check
 * single glyphs, and a loop checks the ends and limits for 2 to 18 characters. Further tests cover
 * odd byte counts, texts that are too short, and roundHalfEven, whose ties decide several of the
 * rows.
 */
#include "seal_layout.h"

#include <QtTest>

#include <string>

using namespace chopmark;

namespace {

// n distinct two-byte hanzi: 啊阿埃挨哎唉... (B0A1, B0A2, ...), so each glyph's
// bytes say which character it is.
std::string hanziText(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        // i = 0 gives B0A1, i = 89 gives B0FA and i = 90 moves on to B1A1, so the trail byte stays
        // between A1 and FA.
        text += char(0xB0 + i / 90);
        text += char(0xA1 + i % 90);
    }
    return text;
}

}  // namespace

class TestSealLayout : public QObject {
    Q_OBJECT

private slots:
    void referenceRows_data();
    void referenceRows();
    void everyCountStartsAndEndsAtTheArcEnds();
    void oddLengths_data();
    void oddLengths();
    void positionsDependOnLengthOnly();
    void tooShortGivesNothing();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
};

// The rows fit an angle of 215 + 270 * c / (n - 1), rounded half to even, modulo 360. For n = 5, c
// = 3 that is 417.5, then 418, then 58. X is 80 + 45 * sin and Y is 80 - 45 * cos of the unrounded
// angle, here 80 + 38 = 118 and 80 - 24 = 56. Using the rounded angle would show at n = 9, c = 3:
// 316 instead of 316.25 turns Y from 47 into 48.
void TestSealLayout::referenceRows_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("angle");

    struct Row { int n, c, x, y, angle; const char* why; };
    const Row rows[] = {
        {2, 0, 54, 117, 215, "lower left"},
        {2, 1, 117, 106, 125, "lower right after wrap"},
        {4, 0, 54, 117, 215, ""},
        {4, 1, 43, 54, 305, ""},
        {4, 2, 106, 43, 35, ""},
        {4, 3, 117, 106, 125, ""},
        {5, 0, 54, 117, 215, ""},
        {5, 1, 36, 70, 282, "tie 282.5"},
        {5, 2, 72, 36, 350, "middle"},
        {5, 3, 118, 56, 58, "tie 417.5"},
        {5, 4, 117, 106, 125, ""},
        {9, 2, 36, 70, 282, "tie 282.5"},
        {9, 3, 49, 47, 316, "sine near boundary"},
        {9, 6, 118, 56, 58, "tie 417.5"},
        {13, 1, 42, 104, 238, "tie 237.5"},
        {13, 3, 36, 70, 282, "tie 282.5"},
        {13, 5, 56, 42, 328, "tie 327.5"},
        {13, 7, 90, 36, 12, "tie 372.5"},
        {13, 9, 118, 56, 58, "tie 417.5"},
        {13, 11, 124, 90, 102, "tie 102.5 after wrap"},
        {14, 7, 80, 35, 0, "360 becomes 0"},
        {17, 4, 36, 70, 282, "tie 282.5"},
        {17, 6, 49, 47, 316, "sine near boundary"},
        {17, 12, 118, 56, 58, "tie 417.5"},
        {18, 0, 54, 117, 215, ""},
        {18, 4, 35, 73, 279, "cosine near boundary"},
        {18, 15, 125, 83, 93, "wrapped"},
        {18, 17, 117, 106, 125, ""},
    };
    for (const Row& r : rows)
        QTest::addRow("n=%d c=%d %s", r.n, r.c, r.why) << r.n << r.c << r.x << r.y << r.angle;
}

void TestSealLayout::referenceRows()
{
    QFETCH(int, n);
    QFETCH(int, c);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, angle);

    const std::string text = hanziText(n);
    const auto glyphs = computeSealLayout(text);
    QCOMPARE(glyphs.size(), size_t(n));
    const TSealGlyph& g = glyphs[size_t(c)];
    QCOMPARE(g.X, x);
    QCOMPARE(g.Y, y);
    QCOMPARE(g.Angle, angle);
    QCOMPARE(g.Text, text.substr(size_t(2 * c), 2));
}

void TestSealLayout::everyCountStartsAndEndsAtTheArcEnds()
{
    for (int n = 2; n <= 18; ++n) {
        const auto glyphs = computeSealLayout(hanziText(n));
        QCOMPARE(glyphs.size(), size_t(n));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(glyphs.front(), (TSealGlyph{hanziText(1), 54, 117, 215}));
        QCOMPARE(glyphs.back().X, 117);
        QCOMPARE(glyphs.back().Y, 106);
        QCOMPARE(glyphs.back().Angle, 125);
        if (n % 2 == 1) {  // the middle of the arc, 10 degrees left of the top
            const TSealGlyph& middle = glyphs[size_t(n / 2)];
            QCOMPARE(middle.X, 72);
            QCOMPARE(middle.Y, 36);
            QCOMPARE(middle.Angle, 350);
        }
        for (const TSealGlyph& g : glyphs) {
            QVERIFY(g.X >= 35 && g.X <= 125);
            // The arc is open at the bottom, so Y ends at 117, the height of the first glyph,
            // while X may span the full 80 - 45 to 80 + 45.
            QVERIFY(g.Y >= 35 && g.Y <= 117);
            QVERIFY(g.Angle >= 0 && g.Angle <= 359);
        }
    }
}

void TestSealLayout::oddLengths_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("glyphTexts");

    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    // The glyph count is half the byte count, rounded half to even: 5 bytes give 2.5 and so 2, 7
    // give 3.5 and so 4, 9 give 4.5 and so 4.
    QTest::newRow("L=5: the lone fifth byte is placed nowhere")
        << hex("d5c5c8fdd5") << QByteArrayList{hex("d5c5"), hex("c8fd")};
    QTest::newRow("L=7: the last glyph is the lone seventh byte")
        << hex("d5c5c8fdcbc4d5") << QByteArrayList{hex("d5c5"), hex("c8fd"), hex("cbc4"), hex("d5")};
    QTest::newRow("L=9: four glyphs, the ninth byte left out")
        << hex("d5c5c8fdcbc4cee5d5") << QByteArrayList{hex("d5c5"), hex("c8fd"), hex("cbc4"), hex("cee5")};
}

void TestSealLayout::oddLengths()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, glyphTexts);

    const auto glyphs = computeSealLayout(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(glyphs.size(), size_t(glyphTexts.size()));
    // Positions must follow the number of glyphs, not of bytes: seven bytes make four glyphs,
    // placed like those of an eight-byte text.
    const auto evenLayout = computeSealLayout(hanziText(int(glyphs.size())));
    for (size_t i = 0; i < glyphs.size(); ++i) {
        QCOMPARE(QByteArray::fromStdString(glyphs[i].Text), glyphTexts[qsizetype(i)]);
        QCOMPARE(glyphs[i].X, evenLayout[i].X);
        QCOMPARE(glyphs[i].Y, evenLayout[i].Y);
        QCOMPARE(glyphs[i].Angle, evenLayout[i].Angle);
    }
}

void TestSealLayout::positionsDependOnLengthOnly()
{
    const std::string a = "\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5\xCE\xE5";  // 张三李四王五
    // As long as a, but with trail bytes in the ASCII range (40 and 66) and with B0A1 used twice.
    const std::string b = "\xB0\xA1\xFD\x88\xB0\x40\xD5\x66\xF7\xFE\xB0\xA1";
    const auto la = computeSealLayout(a);
    const auto lb = computeSealLayout(b);
    QCOMPARE(la.size(), size_t(6));
    QCOMPARE(lb.size(), la.size());
    for (size_t i = 0; i < la.size(); ++i) {
        QCOMPARE(lb[i].X, la[i].X);
        QCOMPARE(lb[i].Y, la[i].Y);
        QCOMPARE(lb[i].Angle, la[i].Angle);
        QVERIFY(lb[i].Text != la[i].Text);
    }
}

void TestSealLayout::tooShortGivesNothing()
{
    QVERIFY(computeSealLayout("").empty());
    QVERIFY(computeSealLayout("\xD5").empty());
    QVERIFY(computeSealLayout("\xD5\xC5").empty());
    QVERIFY(computeSealLayout("\xD5\xC5\xC8").empty());  // would round to two glyphs
}

void TestSealLayout::roundsHalfToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("3.5") << 3.5 << qint64(4);
    // This tie and the next are angles from referenceRows. Rounding half away from zero would give
    // 283 here.
    QTest::newRow("282.5") << 282.5 << qint64(282);
    QTest::newRow("417.5") << 417.5 << qint64(418);
    QTest::newRow("-0.5") << -0.5 << qint64(0);
    QTest::newRow("-1.5") << -1.5 << qint64(-2);
    // Offsets from the centre that only just pass a half: -45 gives X = 35 at n = 18, c = 4, and
    // the 33 below gives Y = 47 at n = 9, c = 3.
    QTest::newRow("-44.5023") << -44.5023 << qint64(-45);
    QTest::newRow("32.5064") << 32.5064 << qint64(33);
}

void TestSealLayout::roundsHalfToEven()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(roundHalfEven(value), rounded);
}

QTEST_APPLESS_MAIN(TestSealLayout)
#include "tst_seal_layout.moc"
