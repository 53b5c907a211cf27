/*
 * Checks that outlines traced from a picture's ink fill back to the same ink. Each drawing is
 * traced to a path, the path is painted on a clear image of the same size, and both images are
 * reduced to masks that must match pixel for pixel. Curved strokes, lone pixels, ink at the
 * border, holes and images with no ink are covered. The program has its own main because the
 * platform must be chosen before the application object exists.
 */
#include "ink_tracing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

using namespace chopmark;

namespace {

// Pixels at least half opaque.
std::vector<bool> inkOf(const QImage& image)
{
    // Row by row, so equal vectors mean equal pixels when the images share a size.
    std::vector<bool> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink.push_back(qAlpha(image.pixel(x, y)) >= 128);
    return ink;
}

// Painted without antialiasing, so a pixel comes out either fully red or fully clear, with no
// half-covered edges to blur the comparison.
QImage filled(const QPainterPath& path, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillPath(path, Qt::red);
    return image;
}

} // namespace

class TestInkTracing : public QObject {
    Q_OBJECT
private slots:
    void tracedInkFillsAsTheInk_data();
    void tracedInkFillsAsTheInk();
    void holesStayHoles();
    void nothingToTrace();
};

void TestInkTracing::tracedInkFillsAsTheInk_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("a ring and characters") << 0;
    QTest::newRow("pixels touching at corners only") << 1;
    QTest::newRow("ink at the image's edges") << 2;
}

void TestInkTracing::tracedInkFillsAsTheInk()
{
    QFETCH(int, what);
    QImage ink(160, 120, QImage::Format_ARGB32);
    ink.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is traced.
        QPainter painter(&ink);
        if (what == 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::red, 5));
            painter.drawEllipse(QPointF(80, 60), 50, 50);
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(28);
            painter.setFont(font);
            painter.drawText(QRectF(0, 0, 160, 120), Qt::AlignCenter, QStringLiteral("印章"));
        } else if (what == 1) {
            // A diagonal: each pixel meets the next at a corner and shares no side with it.
            for (int i = 0; i < 40; ++i)
                ink.setPixel(20 + i, 20 + i, qRgba(255, 0, 0, 255));
            // Every second pixel of a row, x = 100, 102 up to 138, so each stands alone with a
            // clear one between.
            for (int i = 0; i < 40; i += 2)
                ink.setPixel(100 + i, 30, qRgba(255, 0, 0, 255));
        } else {
            // Bars on rows 0 to 2 and columns 157 to 159: their outlines run along the image's own
            // border.
            painter.fillRect(QRect(0, 0, 160, 3), Qt::red);
            painter.fillRect(QRect(157, 0, 3, 120), Qt::red);
        }
    }
    const QPainterPath path = extract::traceInk(ink);
    // Pixel centres lie at least half a pixel inside or outside every
    // staircase, so the outlines, smoothed by less, fill exactly the ink.
    QCOMPARE(inkOf(filled(path, ink.size())), inkOf(ink));
}

void TestInkTracing::holesStayHoles()
{
    QImage ink(60, 60, QImage::Format_ARGB32);
    ink.fill(Qt::transparent);
    {
        QPainter painter(&ink);
        painter.fillRect(QRect(10, 10, 40, 40), Qt::red);
        // Clear mode erases to alpha 0; painting transparent in the default mode would leave the
        // red as it was. What remains is a frame 10 pixels thick.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(QRect(20, 20, 20, 20), Qt::transparent);
    }
    const QImage back = filled(extract::traceInk(ink), ink.size());
    // (30, 30) lies in the hole, (15, 30) in the frame's left side.
    QCOMPARE(qAlpha(back.pixel(30, 30)), 0);
    QCOMPARE(qAlpha(back.pixel(15, 30)), 255);
    QCOMPARE(inkOf(back), inkOf(ink));
}

void TestInkTracing::nothingToTrace()
{
    QImage clear(30, 30, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QVERIFY(extract::traceInk(clear).isEmpty());
    // A null image must give an empty path too, just like a clear one.
    QVERIFY(extract::traceInk(QImage()).isEmpty());
}

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which picks its platform when constructed; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestInkTracing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ink_tracing.moc"
