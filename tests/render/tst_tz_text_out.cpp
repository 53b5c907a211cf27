#include "pixels.h"
#include "tz_text_out.h"

#include <QPainter>
#include <QtTest>

#include <string>

using namespace chopmark::render;
using namespace chopmark::test;

namespace {

const QColor kGround(200, 200, 200);  // neither the cell's white nor the ink's blue
const QPoint kAnchor(100, 100);
const std::string kZhang = "\xD5\xC5";  // 张

QImage draw(const std::function<void(QPainter&)>& paint, Qt::BrushStyle brush = Qt::SolidPattern)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(kGround);
    QPainter painter(&image);
    painter.setBrush(QBrush(Qt::white, brush));
    paint(painter);
    return image;
}

QImage drawOne(int angle, const std::string& text = kZhang, Qt::BrushStyle brush = Qt::SolidPattern)
{
    return draw([&](QPainter& p) { TzTextOut(p, angle, kAnchor.x(), kAnchor.y(), text, 96); }, brush);
}

// The four quadrants around the anchor, leaving out a pixel either side of its
// axes, where the edge of a turned cell may fall.
QRect quadrant(int right, int down)
{
    const int margin = 2;
    const QRect r(right > 0 ? kAnchor.x() + margin : 0, down > 0 ? kAnchor.y() + margin : 0, kAnchor.x() - margin,
                  kAnchor.y() - margin);
    return r;
}

}  // namespace

class TestTzTextOut : public QObject {
    Q_OBJECT

private slots:
    void cellLiesOnTheTurnedSide_data();
    void cellLiesOnTheTurnedSide();
    void equivalentAngles();
    void laterCharacterCoversEarlier();
    void emptyTextChangesNothing();
    void hollowBrushLeavesTheGround();
    void widerTextHasWiderCell();
};

void TestTzTextOut::cellLiesOnTheTurnedSide_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("right");  // +1 the cell lies right of the anchor, -1 left
    QTest::addColumn<int>("down");   // +1 below the anchor, -1 above
    QTest::newRow("0: right and down") << 0 << 1 << 1;
    QTest::newRow("90: down and left") << 90 << -1 << 1;
    QTest::newRow("180: left and up") << 180 << -1 << -1;
    QTest::newRow("270: up and right") << 270 << 1 << -1;
}

void TestTzTextOut::cellLiesOnTheTurnedSide()
{
    QFETCH(int, angle);
    QFETCH(int, right);
    QFETCH(int, down);
    const QImage image = drawOne(angle);

    for (int qx : {-1, 1}) {
        for (int qy : {-1, 1}) {
            const QRect area = quadrant(qx, qy);
            const int white = countPixels(image, area, isWhite);
            const int ink = countPixels(image, area, isBlueInk);
            if (qx == right && qy == down) {
                QVERIFY2(white > 60, qPrintable(QString::number(white)));  // the opaque cell
                QVERIFY2(ink > 15, qPrintable(QString::number(ink)));      // the character
            } else {
                QCOMPARE(white, 0);
                QCOMPARE(ink, 0);
            }
        }
    }
}

void TestTzTextOut::equivalentAngles()
{
    QCOMPARE(drawOne(360), drawOne(0));
    QCOMPARE(drawOne(-90), drawOne(270));
    QVERIFY(drawOne(90) != drawOne(0));
}

void TestTzTextOut::laterCharacterCoversEarlier()
{
    // Two upright characters 6 pixels apart: the second one's cell overlaps
    // the right part of the first, and there only the second one shows.
    const std::string san = "\xC8\xFD";  // 三
    const QImage both = draw([&](QPainter& p) {
        TzTextOut(p, 0, 100, 100, kZhang, 96);
        TzTextOut(p, 0, 106, 100, san, 96);
    });
    const QImage secondOnly = draw([&](QPainter& p) { TzTextOut(p, 0, 106, 100, san, 96); });
    const QImage firstOnly = draw([&](QPainter& p) { TzTextOut(p, 0, 100, 100, kZhang, 96); });

    const QRect overlap(106, 100, 7, 12);
    int differsFromFirst = 0;
    for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
        for (int x = overlap.left(); x <= overlap.right(); ++x) {
            QCOMPARE(both.pixel(x, y), secondOnly.pixel(x, y));
            differsFromFirst += both.pixel(x, y) != firstOnly.pixel(x, y) ? 1 : 0;
        }
    }
    QVERIFY(differsFromFirst > 0);  // the first character did have ink there
    // Left of the second cell the first character is untouched.
    QCOMPARE(both.copy(100, 100, 6, 12), firstOnly.copy(100, 100, 6, 12));
}

void TestTzTextOut::emptyTextChangesNothing()
{
    QImage untouched(200, 200, QImage::Format_RGB32);
    untouched.fill(kGround);
    QCOMPARE(drawOne(0, ""), untouched);
    QCOMPARE(drawOne(45, ""), untouched);
}

void TestTzTextOut::hollowBrushLeavesTheGround()
{
    const QImage image = drawOne(0, kZhang, Qt::NoBrush);
    QCOMPARE(countPixels(image, image.rect(), isWhite), 0);
    QVERIFY(countPixels(image, quadrant(1, 1), isBlueInk) > 15);
}

void TestTzTextOut::widerTextHasWiderCell()
{
    // One byte, one narrow character; two hanzi as one run on one cell.
    const auto cellWidth = [](const QImage& image) {
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            if (isWhite(image.pixel(x, kAnchor.y() + 3)))
                right = x;
        return right - kAnchor.x() + 1;
    };
    const int one = cellWidth(drawOne(0, kZhang));
    const int letter = cellWidth(drawOne(0, "A"));
    const int two = cellWidth(drawOne(0, kZhang + "\xC8\xFD"));
    QVERIFY(one >= 12 && one <= 14);  // one em of a 13-pixel type
    QVERIFY(letter > 0 && letter < one);
    QCOMPARE(two, 2 * one);
}

QTEST_MAIN(TestTzTextOut)
#include "tst_tz_text_out.moc"
