/*
 * Checks the blank face of the seal, that is the ring, the star and the paper, along with the
 * bevel around the panel and the fonts of the characters. The geometry is tested twice, as numbers
 * from SealRing and as pixels of a face painted on black, where an unpainted spot stands out. The
 * pixel tests each paint a fresh face through blankFace and share nothing. The font tests ask what
 * the system actually supplies, so they depend on the installed fonts.
 */
#include "pixels.h"
#include "seal_face.h"
#include "seal_fonts.h"

#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QtTest>

#include <cmath>

using namespace chopmark;
using namespace chopmark::render;
using namespace chopmark::test;

class TestSealFace : public QObject {
    Q_OBJECT

private slots:
    void ringSquare_data();
    void ringSquare();
    void ringEdges_data();
    void ringEdges();
    void nothingRedOutsideTheRing();
    void starIsCentredOnItsCell();
    void bevelCorners();
    void sealTypeSize_data();
    void sealTypeSize();
    void facesHaveHanziWhateverTheLocale();

private:
    static QImage blankFace();
};

QImage TestSealFace::blankFace()
{
    QImage image(kSealFieldSize, QImage::Format_RGB32);
    image.fill(Qt::black);  // anything the face leaves unpainted shows up black
    QPainter painter(&image);
    paintSealFace(painter, classicSealFace());
    return image;
}

void TestSealFace::ringSquare_data()
{
    QTest::addColumn<QRect>("shape");
    QTest::addColumn<int>("pen");
    QTest::addColumn<QRect>("square");
    // A pen of 2 moves the corner in by 1 and leaves 120 - 2 + 1 = 119 pixels. In the next row the
    // shorter side rules: 100 - 1 = 99, with the 20 columns left over split evenly, so the left
    // edge is 20 + 10 = 30.
    QTest::newRow("the seal's ring") << QRect(19, 20, 120, 120) << 2 << QRect(20, 21, 119, 119);
    QTest::newRow("wider than high, centred across") << QRect(19, 20, 120, 100) << 2 << QRect(30, 21, 99, 99);
    QTest::newRow("pen 0 keeps the whole shape") << QRect(19, 20, 120, 120) << 0 << QRect(19, 20, 120, 120);
    QTest::newRow("pen 4") << QRect(19, 20, 120, 120) << 4 << QRect(21, 22, 117, 117);
}

void TestSealFace::ringSquare()
{
    QFETCH(QRect, shape);
    QFETCH(int, pen);
    QFETCH(QRect, square);
    SealRing ring;
    ring.shape = shape;
    ring.penWidth = pen;
    QCOMPARE(ring.square(), square);
}

void TestSealFace::ringEdges_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<bool>("red");
    // Outer edge 119 across: columns 20 to 138, rows 21 to 139; inner 115 across.
    QTest::newRow("left outer edge") << QPoint(20, 80) << true;
    QTest::newRow("left of the ring") << QPoint(19, 80) << false;
    // The ring is two pixels thick, so columns 20 and 21 are red and 22 is paper again. The other
    // sides repeat this pattern of pixels just in and just out.
    QTest::newRow("left inner edge") << QPoint(21, 80) << true;
    QTest::newRow("inside the left edge") << QPoint(22, 80) << false;
    QTest::newRow("right outer edge") << QPoint(138, 80) << true;
    QTest::newRow("right of the ring") << QPoint(139, 80) << false;
    QTest::newRow("right inside") << QPoint(136, 80) << false;
    QTest::newRow("top outer edge") << QPoint(79, 21) << true;
    QTest::newRow("above the ring") << QPoint(79, 20) << false;
    QTest::newRow("top inner edge") << QPoint(79, 22) << true;
    QTest::newRow("inside the top edge") << QPoint(79, 23) << false;
    QTest::newRow("bottom outer edge") << QPoint(79, 139) << true;
    QTest::newRow("below the ring") << QPoint(79, 140) << false;
}

void TestSealFace::ringEdges()
{
    QFETCH(QPoint, pixel);
    QFETCH(bool, red);
    const QImage face = blankFace();
    QCOMPARE(isRed(face.pixel(pixel)), red);
    // Not being red is not enough: black would mean a spot left unpainted, and a pink tone would
    // mean a smoothed edge.
    if (!red)
        QVERIFY(isWhite(face.pixel(pixel)));
}

void TestSealFace::nothingRedOutsideTheRing()
{
    const QImage face = blankFace();
    // The middle of the ring's square: 20 + 119 / 2 = 79.5 across and 21 + 119 / 2 = 80.5 down.
    // Distances are taken from pixel centres, hence the 0.5 added to x and y.
    const QPointF centre(79.5, 80.5);
    int ringPixels = 0;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            const qreal d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            const QRgb c = face.pixel(x, y);
            // A circle drawn from Bezier arcs may stray a hundredth of a pixel out.
            if (d > 59.55)
                QVERIFY2(isWhite(c), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            else if (d >= 57.5)
                ringPixels += isRed(c) ? 1 : 0;
        }
    }
    // The band between radius 57.5 and 59.5 holds about 2 * pi * 58.5 * 2 pixels.
    QVERIFY(ringPixels > 700 && ringPixels < 770);
}

void TestSealFace::starIsCentredOnItsCell()
{
    const QImage face = blankFace();
    const QRect cell = classicSealFace().Label_Wx.cell();
    // The cell covers columns 64 to 92 and rows 65 to 93, so its middle pixel is (78, 79), one off
    // the ring's (79, 80).
    QCOMPARE(cell.topLeft(), QPoint(64, 65));
    QCOMPARE(cell.size(), QSize(29, 29));

    QRect ink;
    // The window keeps clear of the ring: its farthest corner pixel, (119, 40), is 56.6 from the
    // centre, inside the inner radius of 57.5. Red found here is therefore the star's.
    for (int y = 40; y < 120; ++y)
        for (int x = 40; x < 120; ++x)
            if (isRed(face.pixel(x, y)))
                ink |= QRect(x, y, 1, 1);
    // An empty rectangle is not contained in the cell, so a missing star fails here.
    QVERIFY(cell.contains(ink));
    QVERIFY(ink.width() > 20 && ink.height() > 20);
    // The star's middle is the cell's, which is the ring's within a pixel.
    QVERIFY(std::abs(ink.center().x() - 78) <= 1);
    QVERIFY(std::abs(ink.center().y() - 79) <= 1);
}

// The shadow runs along the top and left, the highlight along the right and bottom. At the two
// corners where they meet, (161, 0) and (0, 159), the highlight wins, and the green one pixel
// further in shows that the lines are one pixel wide.
void TestSealFace::bevelCorners()
{
    const QColor shadow(128, 128, 128);
    const QColor highlight(255, 255, 255);
    QImage panel(162, 160, QImage::Format_RGB32);
    panel.fill(Qt::green);
    QPainter painter(&panel);
    paintLoweredBevel(painter, panel.rect(), shadow, highlight);
    painter.end();

    QCOMPARE(QColor(panel.pixel(0, 0)), shadow);
    QCOMPARE(QColor(panel.pixel(160, 0)), shadow);
    QCOMPARE(QColor(panel.pixel(0, 158)), shadow);
    QCOMPARE(QColor(panel.pixel(161, 0)), highlight);
    QCOMPARE(QColor(panel.pixel(0, 159)), highlight);
    QCOMPARE(QColor(panel.pixel(161, 159)), highlight);
    QCOMPARE(QColor(panel.pixel(1, 1)), QColor(Qt::green));
    QCOMPARE(QColor(panel.pixel(160, 158)), QColor(Qt::green));
}

// The rows follow ppi * 10 / 72: 96 gives 13.33 and so 13, 120 gives 16.67 and so 17. The two ties
// tell the rounding rules apart, since rounding half to even would give 12 and 2.
void TestSealFace::sealTypeSize_data()
{
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("96") << 96 << 13;
    QTest::newRow("120") << 120 << 17;
    QTest::newRow("144") << 144 << 20;
    QTest::newRow("72") << 72 << 10;
    QTest::newRow("90 is 12.5, half away from zero") << 90 << 13;
    QTest::newRow("18 is 2.5, half away from zero") << 18 << 3;
}

void TestSealFace::sealTypeSize()
{
    QFETCH(int, ppi);
    QFETCH(int, pixels);
    QCOMPARE(sealFontPixelHeight(ppi), pixels);
    const QFont font = sealGlyphFont(ppi);
    QCOMPARE(font.pixelSize(), pixels);
    // This is the weight asked for; whether a bold face was found is tested with the raw font
    // further down.
    QCOMPARE(font.weight(), QFont::Bold);
}

void TestSealFace::facesHaveHanziWhateverTheLocale()
{
    // The fallback of fontconfig under LANG=C is DejaVu, which has no hanzi:
    // the faces must come from the family lists themselves.
    // Under a Chinese locale fontconfig names LXGW WenKai by its Chinese name.
    const QStringList brush{QStringLiteral("华文行楷"), QStringLiteral("STXingkai"), QStringLiteral("LXGW WenKai"),
                            QStringLiteral("霞鹜文楷")};
    const QStringList song{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")};
    const struct {
        QFont font;
        QStringList allowed;
    } cases[] = {{sealGlyphFont(96), brush}, {brushScriptFont(13), brush}, {songFont(29), song}};
    for (const auto& c : cases) {
        // QFontInfo reports the family that was matched, whereas the QFont would only repeat the
        // request.
        const QFontInfo info(c.font);
        QVERIFY2(c.allowed.contains(info.family()), qPrintable(info.family()));
        // A raw font is one physical face without fallback, so a character counts as supported
        // only if this face has it. The pair covers a simplified and a traditional form.
        const QRawFont raw = QRawFont::fromFont(c.font);
        QVERIFY(raw.supportsCharacter(QChar(0x5F20)));  // 张
        QVERIFY(raw.supportsCharacter(QChar(0x9F8D)));  // 龍
    }
    QVERIFY(QRawFont::fromFont(songFont(29)).supportsCharacter(QChar(0x2605)));  // ★
    // A real bold face, not a regular one thickened by the rasteriser.
    QCOMPARE(QRawFont::fromFont(sealGlyphFont(96)).weight(), int(QFont::Bold));
}

QTEST_MAIN(TestSealFace)
#include "tst_seal_face.moc"
