// A picture seal painted: at its size in mm, its ink where the picture has
// it, in the design's colour, turned, thinned and worn as asked; and a
// picture that will not decode is named instead of drawn.

#include "design_export.h"
#include "design_json.h"
#include "design_painter.h"
#include "picture_ink.h"
#include "../picture_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

using namespace chopmark;
using namespace chopmark::design;
using namespace chopmark::render;

namespace {

using chopmark::test::pngOf;

// 10 pixels a millimetre, so that places are easy to name.
constexpr double kDpi = 254;
constexpr double kPixelsPerMm = 10;

// 200 × 100 pixels: full ink on the left half, nothing on the right, as
// the extraction gives it (the ink's colour, its shades as alpha).
QByteArray leftHalfInk()
{
    return chopmark::test::leftHalfInk(QSize(200, 100), qRgba(210, 30, 40, 255));
}

SealDesign pictureDesign(const QByteArray& png, double width = 40, double height = 20)
{
    SealDesign design;
    design.kind = SealKind::Picture;
    design.shape = { ShapeType::Rect, width, height, 0 };
    design.color = QStringLiteral("#0000ff");
    design.picture = png;
    return design;
}

bool isBlueInk(QRgb c)
{
    return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
}

// The pixel at a point in mm about the seal's centre, which is the image's.
QRgb at(const QImage& image, double xMm, double yMm)
{
    return image.pixel(static_cast<int>(std::floor(image.width() / 2.0 + xMm * kPixelsPerMm)),
        static_cast<int>(std::floor(image.height() / 2.0 + yMm * kPixelsPerMm)));
}

int inkPixels(const QImage& image, const std::function<bool(QRgb)>& ink = isBlueInk)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += ink(image.pixel(x, y)) ? 1 : 0;
    return count;
}

} // namespace

class PictureRenderTest : public QObject {
    Q_OBJECT

private slots:
    void paintedAtItsSizeInTheDesignsColour()
    {
        const QImage image = renderDesignImage(pictureDesign(leftHalfInk()), kDpi);
        QVERIFY(!image.isNull());
        // 40 × 20 mm and a millimetre of paper around it.
        QCOMPARE(image.size(), QSize(420, 220));
        QCOMPARE(image.dotsPerMeterX(), 10000);
        QVERIFY(isBlueInk(at(image, -10, 0)));
        QVERIFY(isBlueInk(at(image, -19.5, -9.5)));
        QCOMPARE(at(image, 10, 0), qRgb(255, 255, 255));
        QCOMPARE(at(image, 0.5, 5), qRgb(255, 255, 255));
        QCOMPARE(at(image, -20.5, 0), qRgb(255, 255, 255)); // the paper outside it
        // The ink fills its half and no more: 200 × 200 pixels, give or take the edges.
        QVERIFY2(std::abs(inkPixels(image) - 200 * 200) < 600, qPrintable(QString::number(inkPixels(image))));
    }

    // Scaling is smooth: at five times the picture's own pixels the edge
    // between ink and nothing is a ramp, not a step.
    void scaledSmoothly()
    {
        const QImage image = renderDesignImage(pictureDesign(leftHalfInk(), 100, 50), kDpi);
        QCOMPARE(image.size(), QSize(1020, 520));
        const int y = 260;
        int between = 0;
        for (int x = 490; x < 530; ++x) {
            const QRgb c = image.pixel(x, y);
            between += (qRed(c) > 20 && qRed(c) < 235) ? 1 : 0;
        }
        QVERIFY2(between >= 2, qPrintable(QString::number(between)));
    }

    void turnedClockwise()
    {
        SealDesign design = pictureDesign(leftHalfInk());
        design.impression.turn = 90;
        const QImage image = renderDesignImage(design, kDpi);
        // Turned a quarter, the page is 20 × 40 mm and the left half is on top.
        QCOMPARE(image.size(), QSize(220, 420));
        QVERIFY(isBlueInk(at(image, 0, -10)));
        QCOMPARE(at(image, 0, 10), qRgb(255, 255, 255));
        // A slight turn leaves room for the corners.
        design.impression.turn = 10;
        const QImage slight = renderDesignImage(design, kDpi);
        QVERIFY(slight.width() > 420 && slight.height() > 220);
        QCOMPARE(slight.pixel(0, 0), qRgb(255, 255, 255));
    }

    // A plain scan, no alpha: its white paper leaves no ink.
    void scanWithoutAlphaLeavesItsPaperOut()
    {
        QImage scan(100, 100, QImage::Format_RGB32);
        scan.fill(Qt::white);
        for (int y = 40; y < 60; ++y)
            for (int x = 40; x < 60; ++x)
                scan.setPixel(x, y, qRgb(180, 20, 20));
        SealDesign design = pictureDesign(pngOf(scan), 20, 20);
        design.paper = Paper::Transparent;
        const QImage image = renderDesignImage(design, kDpi);
        QCOMPARE(image.size(), QSize(220, 220));
        QVERIFY(isBlueInk(at(image, 0, 0)));
        QCOMPARE(qAlpha(at(image, -7, -7)), 0);
        QCOMPARE(qAlpha(at(image, 7, 7)), 0);
        QVERIFY(std::abs(inkPixels(image) - 40 * 40) < 300);
    }

    void wornAndThinnedAsAsked()
    {
        const SealDesign clean = pictureDesign(leftHalfInk(), 40, 40);
        const int full = inkPixels(renderDesignImage(clean, kDpi));
        SealDesign worn = clean;
        worn.impression.wear = 1;
        worn.impression.seed = 7;
        const int left = inkPixels(renderDesignImage(worn, kDpi));
        QVERIFY2(left < full * 0.98 && left > full / 2, qPrintable(QStringLiteral("%1 of %2").arg(left).arg(full)));

        SealDesign uneven = clean;
        uneven.impression.ink = 1;
        uneven.impression.seed = 3;
        const QImage image = renderDesignImage(uneven, kDpi);
        // Somewhere in the ink is lighter than the full colour.
        int lightest = 0;
        for (int y = 20; y < 400; y += 5)
            for (int x = 20; x < 200; x += 5)
                lightest = std::max(lightest, qRed(image.pixel(x, y)));
        QVERIFY2(lightest > 80, qPrintable(QString::number(lightest)));
    }

    void undecodablePictureIsNamed()
    {
        QByteArray broken = leftHalfInk();
        broken.truncate(40); // the header is there, the pixels are not
        const SealDesign design = pictureDesign(broken);
        const QStringList problems = checkDesignForDrawing(design);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(
            problems.first().contains(QStringLiteral("印章图片（picture）无法解码")), qPrintable(problems.first()));
        QVERIFY(renderDesignImage(design, kDpi).isNull());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!writeDesign(buffer, SealFileFormat::Pdf, design));
        QVERIFY(checkDesignForDrawing(pictureDesign(QByteArray("not a png"))).first().contains("不是 PNG"));
    }

    // No text is needed: the picture is the seal.
    void noTextNeeded() { QCOMPARE(checkDesignForDrawing(pictureDesign(leftHalfInk())), QStringList()); }

    // The SVG carries the picture as one image of the seal's size in mm.
    void svgEmbedsThePictureAtTrueSize()
    {
        QByteArray svg;
        QBuffer buffer(&svg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(writeDesign(buffer, SealFileFormat::Svg, pictureDesign(leftHalfInk())));
        const QString text = QString::fromUtf8(svg);
        QVERIFY(text.contains(QStringLiteral("width=\"42mm\""))
            || text.contains(QStringLiteral("viewBox=\"-21 -11 42 22\"")));
        const QRegularExpression image(QStringLiteral("<image[^>]*width=\"([0-9.]+)\"[^>]*height=\"([0-9.]+)\""));
        const QRegularExpressionMatch match = image.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text.left(2000)));
        QCOMPARE(match.captured(1).toDouble(), 40.0);
        QCOMPARE(match.captured(2).toDouble(), 20.0);
    }
};

QTEST_MAIN(PictureRenderTest)
#include "tst_picture_render.moc"
