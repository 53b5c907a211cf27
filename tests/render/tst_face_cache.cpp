/*
 * Checks that a seal face taken from the cache has the same pixels as one painted from nothing.
 * The two helpers ending in Afresh build the reference images with direct painting calls, and the
 * tests compare them with what renderSealImage and blankFaceImage return. Calls are repeated with
 * equal arguments, so that a kept image is compared as well as a new one. Other tests change the
 * face or the paper, paint on a returned image, and ask from two threads at once.
 */
#include "cp936.h"
#include "face_cache.h"
#include "seal_export.h"
#include "seal_face.h"
#include "seal_layout.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <thread>

using namespace chopmark;
using namespace chopmark::render;

namespace {

// About 4.1686: 42 / 25.4 * 300 is 496.06, so 119 units at this scale end a fraction past a whole
// pixel.
constexpr double kPrintScale = 42 / 25.4 * 300 / 119;

// The seal file's pixels as they were made before the face was kept: a
// fresh image filled with paper, the whole seal painted on it.
QImage paintedAfresh(const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options)
{
    QImage image(
        sealImageSize(options.scale), options.transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const QColor paper = options.transparent ? QColor(Qt::transparent) : kSealPaper;
    image.fill(paper);
    QPainter painter(&image);
    painter.scale(options.scale, options.scale);
    paintSeal(painter, classicSealFace(), glyphs, options.ppi, paper);
    return image;
}

// Reference for blankFaceImage: it must apply each raster field itself, or the comparison would
// miss a field the cache ignores. The pixel ratio is set before the painter opens, because the
// painter multiplies it into its own scale.
QImage faceAfresh(const SealFace& face, const FaceRaster& raster)
{
    QImage image(raster.size, raster.format);
    image.setDevicePixelRatio(raster.devicePixelRatio);
    image.fill(raster.paper);
    QPainter painter(&image);
    painter.scale(raster.scale, raster.scale);
    paintSealFace(painter, face, raster.paper);
    return image;
}

// The size is in device pixels and grows with dpr, while scale keeps its default: the enlargement
// comes from the pixel ratio alone.
FaceRaster windowRaster(qreal dpr)
{
    FaceRaster raster;
    raster.size = kSealFieldSize * dpr;
    raster.devicePixelRatio = dpr;
    return raster;
}

} // namespace

class TestFaceCache : public QObject {
    Q_OBJECT

private slots:
    void sealFileAsPaintedAfresh_data();
    void sealFileAsPaintedAfresh();
    void windowFaceAsPaintedAfresh_data();
    void windowFaceAsPaintedAfresh();
    void anotherFaceIsNotTheKeptOne();
    void paintingOnACopyLeavesTheKeptFace();
    void workersGetTheSameFace();
};

void TestFaceCache::sealFileAsPaintedAfresh_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("transparent");
    const QString eighteen = QStringLiteral("欧阳司马上官东方独孤南宫诸葛慕容令狐");
    QTest::newRow("screen size") << QStringLiteral("张三李四王") << 1.0 << false;
    QTest::newRow("four times, 18 hanzi") << eighteen << 4.0 << false;
    QTest::newRow("four times, see-through") << eighteen << 4.0 << true;
    QTest::newRow("print size, a part pixel at the edge") << QStringLiteral("王小明") << kPrintScale << false;
    QTest::newRow("print size, see-through") << QStringLiteral("王小明") << kPrintScale << true;
    QTest::newRow("2.5 times") << QStringLiteral("张三") << 2.5 << false;
    QTest::newRow("blank face") << QString() << 3.0 << false;
}

void TestFaceCache::sealFileAsPaintedAfresh()
{
    QFETCH(QString, text);
    QFETCH(double, scale);
    QFETCH(bool, transparent);
    SealExportOptions options;
    options.scale = scale;
    options.transparent = transparent;
    // toStdString gives UTF-8, which has to become CP936 before the layout reads it.
    const auto glyphs = computeSealLayout(utf8ToCp936(text.toStdString()));
    const QImage expected = paintedAfresh(glyphs, options);
    // The first seal paints the face, the second takes it as kept.
    for (int round = 0; round < 2; ++round) {
        const QImage image = renderSealImage(classicSealFace(), glyphs, options);
        QCOMPARE(image.format(), expected.format());
        QCOMPARE(image, expected);
    }
}

void TestFaceCache::windowFaceAsPaintedAfresh_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("1") << qreal(1);
    QTest::newRow("2") << qreal(2);
    QTest::newRow("3") << qreal(3);
}

void TestFaceCache::windowFaceAsPaintedAfresh()
{
    QFETCH(qreal, dpr);
    const FaceRaster raster = windowRaster(dpr);
    const QImage expected = faceAfresh(classicSealFace(), raster);
    for (int round = 0; round < 2; ++round) {
        const QImage kept = blankFaceImage(classicSealFace(), raster);
        QCOMPARE(kept.devicePixelRatio(), dpr);
        QCOMPARE(kept, expected);
    }
}

void TestFaceCache::anotherFaceIsNotTheKeptOne()
{
    const FaceRaster raster = windowRaster(1);
    const QImage classic = blankFaceImage(classicSealFace(), raster);
    // The changed colour and the changed paper each have to give a new image, though the rest of
    // the request is the same.
    SealFace green = classicSealFace();
    green.shapeCircle.color = Qt::green;
    const QImage other = blankFaceImage(green, raster);
    QCOMPARE(other, faceAfresh(green, raster));
    // Guards the comparison above: if the circle's colour did not show, a wrongly reused face
    // would pass it.
    QVERIFY(other != classic);
    FaceRaster grey = raster;
    grey.paper = Qt::lightGray;
    QCOMPARE(blankFaceImage(classicSealFace(), grey), faceAfresh(classicSealFace(), grey));
    // Asked again after two other faces, the first request must still give its own pixels.
    QCOMPARE(blankFaceImage(classicSealFace(), raster), classic);
}

void TestFaceCache::paintingOnACopyLeavesTheKeptFace()
{
    const FaceRaster raster = windowRaster(1);
    QImage copy = blankFaceImage(classicSealFace(), raster);
    {
        // The painter detaches the copy from any pixels it shares, and the block ends it before
        // the face is asked for again.
        QPainter painter(&copy);
        painter.fillRect(copy.rect(), Qt::black);
    }
    QCOMPARE(blankFaceImage(classicSealFace(), raster), faceAfresh(classicSealFace(), raster));
}

void TestFaceCache::workersGetTheSameFace()
{
    FaceRaster raster;
    raster.scale = 2;
    raster.size = sealImageSize(2);
    const QImage expected = faceAfresh(classicSealFace(), raster);
    QImage first;
    QImage second;
    std::thread a([&] { first = blankFaceImage(classicSealFace(), raster); });
    std::thread b([&] { second = blankFaceImage(classicSealFace(), raster); });
    // Both joins come before the comparisons: a failing QCOMPARE returns at once, and destroying
    // an unjoined thread ends the program.
    a.join();
    b.join();
    QCOMPARE(first, expected);
    QCOMPARE(second, expected);
}

QTEST_MAIN(TestFaceCache)
#include "tst_face_cache.moc"
