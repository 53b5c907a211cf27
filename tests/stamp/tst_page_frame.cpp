#include "page_frame.h"

#include <QtTest>

using chopmark::stamp::PageFrame;

namespace {

constexpr double kPt = 72 / 25.4; // points per mm

} // namespace

class PageFrameTest : public QObject {
    Q_OBJECT

private slots:
    void shownPointInUserSpace_data();
    void shownPointInUserSpace();
    void sealUprightAtTrueSize_data();
    void sealUprightAtTrueSize();
    void rotationFolded_data();
    void rotationFolded();
};

void PageFrameTest::shownPointInUserSpace_data()
{
    QTest::addColumn<QRectF>("crop");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<double>("userUnit");
    QTest::addColumn<QSizeF>("shownMm");
    QTest::addColumn<QPointF>("user"); // of the point 10 mm right, 20 mm down as shown

    // An A4 page, 210 x 297 mm, and a crop box 100..400 x 50..700 points.
    const QRectF a4(0, 0, 210 * kPt, 297 * kPt);
    const QRectF cropped(QPointF(100, 50), QPointF(400, 700));
    const QSizeF a4Mm(210, 297);
    const QSizeF croppedMm(300 / kPt, 650 / kPt);

    QTest::newRow("upright") << a4 << 0 << 1.0 << a4Mm << QPointF(10 * kPt, (297 - 20) * kPt);
    // Turned clockwise: the left edge is on top, the bottom edge on the left.
    QTest::newRow("quarter turn") << a4 << 90 << 1.0 << a4Mm.transposed() << QPointF(20 * kPt, 10 * kPt);
    QTest::newRow("half turn") << a4 << 180 << 1.0 << a4Mm << QPointF((210 - 10) * kPt, 20 * kPt);
    QTest::newRow("three quarters") << a4 << 270 << 1.0 << a4Mm.transposed()
                                    << QPointF((210 - 20) * kPt, (297 - 10) * kPt);
    QTest::newRow("cropped upright") << cropped << 0 << 1.0 << croppedMm << QPointF(100 + 10 * kPt, 700 - 20 * kPt);
    QTest::newRow("cropped quarter turn")
        << cropped << 90 << 1.0 << croppedMm.transposed() << QPointF(100 + 20 * kPt, 50 + 10 * kPt);
    QTest::newRow("cropped half turn") << cropped << 180 << 1.0 << croppedMm << QPointF(400 - 10 * kPt, 50 + 20 * kPt);
    QTest::newRow("cropped three quarters")
        << cropped << 270 << 1.0 << croppedMm.transposed() << QPointF(400 - 20 * kPt, 700 - 10 * kPt);
    // Each unit two points long: the page is twice as large in mm.
    QTest::newRow("user unit 2") << a4 << 0 << 2.0 << a4Mm * 2 << QPointF(5 * kPt, (297 - 10) * kPt);
}

void PageFrameTest::shownPointInUserSpace()
{
    QFETCH(QRectF, crop);
    QFETCH(int, rotate);
    QFETCH(double, userUnit);
    QFETCH(QSizeF, shownMm);
    QFETCH(QPointF, user);

    const PageFrame frame { crop, rotate, userUnit };
    QCOMPARE(frame.shownSizeMm().width(), shownMm.width());
    QCOMPARE(frame.shownSizeMm().height(), shownMm.height());
    const QPointF mapped = frame.shownMmToUser().map(QPointF(10, 20));
    QCOMPARE(mapped.x(), user.x());
    QCOMPARE(mapped.y(), user.y());
    QVERIFY(frame.containsShown(QPointF(0, 0)));
    QVERIFY(frame.containsShown(QPointF(shownMm.width(), shownMm.height())));
    QVERIFY(!frame.containsShown(QPointF(-0.1, 1)));
    QVERIFY(!frame.containsShown(QPointF(1, shownMm.height() + 0.1)));
}

void PageFrameTest::sealUprightAtTrueSize_data()
{
    QTest::addColumn<int>("rotate");
    // Where the seal's "up" (form +y) points in user space, so that the
    // viewer's turn brings it upright.
    QTest::addColumn<QPointF>("upInUser");

    QTest::newRow("upright") << 0 << QPointF(0, 1);
    QTest::newRow("quarter turn") << 90 << QPointF(-1, 0);
    QTest::newRow("half turn") << 180 << QPointF(0, -1);
    QTest::newRow("three quarters") << 270 << QPointF(1, 0);
}

void PageFrameTest::sealUprightAtTrueSize()
{
    QFETCH(int, rotate);
    QFETCH(QPointF, upInUser);

    const PageFrame frame { QRectF(30, 40, 500, 700), rotate, 1 };
    const QPointF formCentre(60, 60);
    const chopmark::pdf::Affine m = chopmark::stamp::sealPlacement(frame, formCentre, QPointF(50, 70));
    const QPointF centre = m.map(formCentre);
    const QPointF wanted = frame.shownMmToUser().map(QPointF(50, 70));
    QCOMPARE(centre.x(), wanted.x());
    QCOMPARE(centre.y(), wanted.y());
    // A point one point above the centre lies one point away in the up
    // direction: true size, not mirrored, turned against the page.
    const QPointF up = m.map(formCentre + QPointF(0, 1)) - centre;
    QCOMPARE(up.x() + 1, upInUser.x() + 1);
    QCOMPARE(up.y() + 1, upInUser.y() + 1);
    QCOMPARE(m.a * m.d - m.b * m.c, 1.0);
}

void PageFrameTest::rotationFolded_data()
{
    QTest::addColumn<long long>("rotate");
    QTest::addColumn<int>("folded");

    QTest::newRow("none") << 0LL << 0;
    QTest::newRow("quarter") << 90LL << 90;
    QTest::newRow("full turn and a quarter") << 450LL << 90;
    QTest::newRow("negative quarter") << -90LL << 270;
    QTest::newRow("negative half") << -180LL << 180;
    QTest::newRow("off the quarters") << 100LL << 90;
    QTest::newRow("full turn") << 360LL << 0;
}

void PageFrameTest::rotationFolded()
{
    QFETCH(long long, rotate);
    QFETCH(int, folded);
    QCOMPARE(chopmark::stamp::normalisedRotation(rotate), folded);
}

QTEST_APPLESS_MAIN(PageFrameTest)
#include "tst_page_frame.moc"
