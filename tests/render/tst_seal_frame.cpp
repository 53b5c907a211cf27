/*
 * Checks the quick ways to a painted seal, SealFrame and the glyph tiles, against painting the
 * same seal from scratch; equality is exact, to the pixel. Layouts come from the first characters
 * of one fixed string or from one character repeated, and cover the lengths, device ratios and
 * image formats in use. A tile may decline to be copied onto a ground that is not paper, but it
 * must then leave the image alone. Device ratios and formats that rule out exact copying must be
 * refused by the frame, the tile and copiesExactly alike.
 */
#include "cp936.h"
#include "glyph_tile.h"
#include "seal_face.h"
#include "seal_frame.h"
#include "seal_layout.h"
#include "tz_text_out.h"

#include <QPainter>
#include <QtTest>

using namespace chopmark;
using namespace chopmark::render;

namespace {

// Eighteen hanzi of many shapes; a seal of n characters takes the first n.
const QString kHanzi = QStringLiteral("龍鑫一乙赵钱孙李周吴郑王冯陈褚卫蒋沈");

std::vector<TSealGlyph> layoutOf(const QString& text)
{
    return computeSealLayout(utf8ToCp936(text.toStdString()));
}

// The reference for the frame tests. The image is larger by the ratio, 320 by 316 at ratio 2, and
// the ratio is set before painting starts, so paintSeal works in the same logical coordinates at
// any ratio.
QImage paintedAfresh(const std::vector<TSealGlyph>& glyphs, qreal dpr, QImage::Format format)
{
    QImage image(kSealFieldSize * dpr, format);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black); // anything left unpainted shows
    QPainter painter(&image);
    paintSeal(painter, classicSealFace(), glyphs, 96);
    return image;
}

// A ground with a different colour at every pixel, so that a copy which
// touched a pixel it should have left alone cannot go unnoticed.
QImage busyGround(QSize size, QImage::Format format)
{
    QImage image(size, format);
    // 5 and 3 are odd, so two columns less than 256 apart differ in red and two such rows differ
    // in green; a pixel never matches its neighbours.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5 % 256, y * 3 % 256, (x * y + 77) % 256));
    return image;
}

} // namespace

class TestSealFrame : public QObject {
    Q_OBJECT

private slots:
    void frameEqualsPaintingAfresh_data();
    void frameEqualsPaintingAfresh();
    void tileEqualsTheCharacterPaintedOnAnyGround_data();
    void tileEqualsTheCharacterPaintedOnAnyGround();
    void changingSealsKeepNothingOfTheLast();
    void rastersThatCannotBeCopiedGiveNoFrame_data();
    void rastersThatCannotBeCopiedGiveNoFrame();
};

void TestSealFrame::frameEqualsPaintingAfresh_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<int>("format");
    // Every length the window accepts, so every angle and anchor it can show.
    for (int n = 0; n <= 18; n = n == 0 ? 2 : n + 1) {
        // The lengths are 0 and 2 to 18, since the step from 0 skips 1. With two ratios and two
        // formats that makes 18 * 2 * 2 = 72 rows.
        for (const qreal dpr : { 1.0, 2.0 }) {
            for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
                QTest::addRow(
                    "%d hanzi, ratio %g, %s", n, dpr, format == QImage::Format_RGB32 ? "RGB32" : "ARGB32 premultiplied")
                    << n << dpr << int(format);
            }
        }
    }
}

void TestSealFrame::frameEqualsPaintingAfresh()
{
    QFETCH(int, length);
    QFETCH(qreal, dpr);
    QFETCH(int, format);
    const auto glyphs = layoutOf(kHanzi.left(length));
    const QImage expected = paintedAfresh(glyphs, dpr, QImage::Format(format));

    SealFrame frames;
    const QImage frame = frames.frame(classicSealFace(), glyphs, 96, dpr, QImage::Format(format));
    QCOMPARE(frame.devicePixelRatio(), dpr);
    QCOMPARE(frame, expected);

    // Drawn as the paint box draws it, on a device of the same ratio.
    QImage shown(expected.size(), QImage::Format(format));
    shown.setDevicePixelRatio(dpr);
    // The frame has to cover all of the green, so it must be opaque also in the format that has
    // alpha.
    shown.fill(Qt::green);
    QPainter painter(&shown);
    // Asks the same object a second time with the same arguments, so a result that was kept has to
    // be as exact as the first one.
    painter.drawImage(QPoint(0, 0), frames.frame(classicSealFace(), glyphs, 96, dpr, QImage::Format(format)));
    painter.end();
    QCOMPARE(shown, expected);
}

void TestSealFrame::tileEqualsTheCharacterPaintedOnAnyGround_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("length"); // of the seal whose places the character takes
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<bool>("busy"); // a ground of every colour rather than paper
    for (const int length : { 2, 7, 18 }) {
        for (const qreal dpr : { 1.0, 2.0 }) {
            for (const bool busy : { false, true }) {
                QTest::addRow("龍 in a seal of %d, ratio %g%s", length, dpr, busy ? ", busy ground" : "")
                    << QStringLiteral("龍") << length << dpr << busy;
            }
        }
    }
    QTest::newRow("一 in a seal of 18") << QStringLiteral("一") << 18 << 1.0 << false;
    QTest::newRow("a Latin letter, busy ground") << QStringLiteral("A") << 5 << 1.0 << true;
}

void TestSealFrame::tileEqualsTheCharacterPaintedOnAnyGround()
{
    QFETCH(QString, character);
    QFETCH(int, length);
    QFETCH(qreal, dpr);
    QFETCH(bool, busy);
    QImage ground(kSealFieldSize * dpr, QImage::Format_RGB32);
    if (busy)
        ground = busyGround(ground.size(), QImage::Format_RGB32);
    else
        ground.fill(kSealPaper);
    // Set once the ground is filled, because the size and the loops of busyGround count device
    // pixels.
    ground.setDevicePixelRatio(dpr);

    // The character in every place of a seal of that length.
    int copied = 0;
    // The repeated character is there for its places only: the layout supplies angle and position,
    // and the text is then replaced in a copy of each glyph.
    for (TSealGlyph glyph : layoutOf(QString(length, QChar(0x5F20)))) {
        glyph.Text = utf8ToCp936(character.toStdString());
        // Each place starts from a clean ground, so the characters do not pile up and a difference
        // belongs to one glyph.
        QImage expected = ground;
        {
            QPainter painter(&expected);
            // The same paper colour goes to the tile below, so both sides smooth the ink against
            // the same background.
            painter.setBrush(kSealPaper);
            TzTextOut(painter, glyph.Angle, glyph.X, glyph.Y, glyph.Text, 96);
        }
        const auto tile = makeGlyphTile(glyph, 96, dpr, QImage::Format_RGB32, kSealPaper);
        QVERIFY(tile.has_value());
        QVERIFY(!tile->bounds.isEmpty());
        QImage image = ground;
        // A copy has two permitted outcomes. Either the result equals direct painting, or the
        // function returns false and the image is as it was; a partial copy fails in both
        // branches.
        if (copyGlyphTile(*tile, image, kSealPaper)) {
            QCOMPARE(image, expected);
            ++copied;
        } else {
            QVERIFY(busy); // only ink smoothed onto something other than paper refuses
            QCOMPARE(image, ground);
        }
    }
    // Refusal is no way out on plain paper: all places must have been copied there.
    if (!busy)
        QCOMPARE(copied, length);
}

// One SealFrame serves all seals in turn. Going from 18 characters to 2, and at last to none,
// would expose strokes left over from the seal before, and returning to the first text checks that
// an earlier seal comes back right.
void TestSealFrame::changingSealsKeepNothingOfTheLast()
{
    SealFrame frames;
    const std::vector<QString> texts { kHanzi, QStringLiteral("张三"), kHanzi, kHanzi.left(7), QString() };
    for (const QString& text : texts) {
        const auto glyphs = layoutOf(text);
        QCOMPARE(frames.frame(classicSealFace(), glyphs, 96, 1, QImage::Format_RGB32),
            paintedAfresh(glyphs, 1, QImage::Format_RGB32));
    }
    // Another type size is another set of characters.
    const auto glyphs = layoutOf(kHanzi.left(5));
    QImage expected(kSealFieldSize, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        paintSeal(painter, classicSealFace(), glyphs, 120);
    }
    (void)frames.frame(classicSealFace(), glyphs, 96, 1, QImage::Format_RGB32);
    // The glyphs are the same as in the call before and only the type size differs, so the size
    // must be part of what decides whether earlier work can be used again.
    QCOMPARE(frames.frame(classicSealFace(), glyphs, 120, 1, QImage::Format_RGB32), expected);
}

// Each row spoils one condition and keeps the other good: a fractional ratio with a format that
// works at 1 and 2, or ratio 1 with an unsuitable format.
void TestSealFrame::rastersThatCannotBeCopiedGiveNoFrame_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<int>("format");
    QTest::newRow("ratio 1.5") << 1.5 << int(QImage::Format_RGB32);
    QTest::newRow("ratio 1.25") << 1.25 << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("16-bit colour") << 1.0 << int(QImage::Format_RGB16);
    QTest::newRow("straight alpha") << 1.0 << int(QImage::Format_ARGB32);
}

// The three entry points must agree. If one accepted what another refuses, a caller that asks
// copiesExactly first could still end up with a null frame or no tile.
void TestSealFrame::rastersThatCannotBeCopiedGiveNoFrame()
{
    QFETCH(qreal, dpr);
    QFETCH(int, format);
    SealFrame frames;
    QVERIFY(frames.frame(classicSealFace(), layoutOf(kHanzi), 96, dpr, QImage::Format(format)).isNull());
    QVERIFY(!makeGlyphTile(layoutOf(kHanzi).front(), 96, dpr, QImage::Format(format), kSealPaper));
    QVERIFY(!copiesExactly(dpr, QImage::Format(format)));
}

QTEST_MAIN(TestSealFrame)
#include "tst_seal_frame.moc"
