// The stamping code's own matrix against QTransform, whose conventions it
// keeps: every composition, point, rectangle and inverse is compared with
// what QTransform makes of the same steps.
#include "affine.h"

#include <QTransform>
#include <QtTest>

#include <functional>

using chopmark::pdf::Affine;

namespace {

bool near(double x, double y)
{
    return std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(y));
}

bool same(const Affine& ours, const QTransform& theirs)
{
    return near(ours.a, theirs.m11()) && near(ours.b, theirs.m12()) && near(ours.c, theirs.m21())
        && near(ours.d, theirs.m22()) && near(ours.e, theirs.dx()) && near(ours.f, theirs.dy());
}

QByteArray shown(const Affine& m)
{
    return QByteArray::number(m.a) + ' ' + QByteArray::number(m.b) + ' ' + QByteArray::number(m.c) + ' '
        + QByteArray::number(m.d) + ' ' + QByteArray::number(m.e) + ' ' + QByteArray::number(m.f);
}

struct Steps {
    std::function<Affine()> ours;
    std::function<QTransform()> theirs;
};

} // namespace

class TestAffine : public QObject {
    Q_OBJECT

private slots:
    void composedAsQTransform_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        QTest::addColumn<QPointF>("move");
        for (const double degrees : { 0.0, 90.0, 180.0, 270.0, -90.0, -270.0, 450.0, 3.5, -7.25, 123.0 }) {
            QTest::addRow("%g° mirrored", degrees) << degrees << 1 / 2.8346 << -1 / 2.8346 << QPointF(10, 20);
            QTest::addRow("%g° scaled", degrees) << degrees << 2.0 << 3.0 << QPointF(-5.5, 0.25);
        }
    }

    // The chain that places a seal: centre to origin, scale, turn, move.
    void composedAsQTransform()
    {
        QFETCH(double, degrees);
        QFETCH(double, sx);
        QFETCH(double, sy);
        QFETCH(QPointF, move);
        const Affine ours = Affine::translation(-40, -40) * Affine::scaling(sx, sy) * Affine::rotation(degrees)
            * Affine::translation(move.x(), move.y());
        const QTransform theirs = QTransform::fromTranslate(-40, -40) * QTransform::fromScale(sx, sy)
            * QTransform().rotate(degrees) * QTransform::fromTranslate(move.x(), move.y());
        QVERIFY2(same(ours, theirs), shown(ours));

        for (const QPointF p : { QPointF(0, 0), QPointF(40, 40), QPointF(-3, 17.5), QPointF(1e4, -2e3) }) {
            const QPointF a = ours.map(p);
            const QPointF b = theirs.map(p);
            QVERIFY2(
                near(a.x(), b.x()) && near(a.y(), b.y()), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        const QRectF box(-12.5, 3, 80, 44);
        const QRectF a = ours.mapRect(box);
        const QRectF b = theirs.mapRect(box);
        QVERIFY(near(a.left(), b.left()) && near(a.top(), b.top()));
        QVERIFY(near(a.right(), b.right()) && near(a.bottom(), b.bottom()));

        const Affine back = ours.inverted();
        QVERIFY2(same(back, theirs.inverted()), shown(back));
        QVERIFY(same(ours * back, QTransform()));
    }

    // Quarter turns hold whole numbers: a page turned by /Rotate gets a
    // matrix of 0 and ±1, not 6e-17.
    void quarterTurnsExact_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("cosine");
        QTest::addColumn<double>("sine");
        QTest::newRow("90") << 90.0 << 0.0 << 1.0;
        QTest::newRow("180") << 180.0 << -1.0 << 0.0;
        QTest::newRow("270") << 270.0 << 0.0 << -1.0;
        QTest::newRow("-90") << -90.0 << 0.0 << -1.0;
        QTest::newRow("360") << 360.0 << 1.0 << 0.0;
    }

    void quarterTurnsExact()
    {
        QFETCH(double, degrees);
        QFETCH(double, cosine);
        QFETCH(double, sine);
        const Affine turn = Affine::rotation(degrees);
        QCOMPARE(turn.a, cosine);
        QCOMPARE(turn.b, sine);
        QCOMPARE(turn.c, -sine);
        QCOMPARE(turn.d, cosine);
    }

    // A matrix that flattens the plane has no inverse: the identity, as
    // QTransform gives, never infinities written into a document.
    void flatHasNoInverse()
    {
        const Affine flat { 1, 2, 2, 4, 5, 6 };
        QVERIFY(same(flat.inverted(), QTransform(1, 2, 2, 4, 5, 6).inverted()));
        QCOMPARE(flat.inverted(), Affine {});
    }
};

QTEST_APPLESS_MAIN(TestAffine)
#include "tst_affine.moc"
