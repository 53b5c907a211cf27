// The icons that the build paints for the icon theme: every size a desktop
// asks for, each the real drawing (a pencil lying from lower left to upper
// right across a sheet of paper, on a transparent ground), and an SVG that
// any SVG reader takes and that shows the same picture.
//
// The places looked at are in the drawing's own 32 x 32 grid: the paper
// spans x 5..28 and y 2..30; the pencil's axis is the line x + y = 32 and it
// is 6 wide.

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

const QString kRoot = QStringLiteral(CHOPMARK_ICON_ROOT);
const QString kName = QStringLiteral(CHOPMARK_ICON_NAME);

QString pngPath(int side)
{
    return QStringLiteral("%1/%2x%2/apps/%3.png").arg(kRoot).arg(side).arg(kName);
}

QString svgPath()
{
    return QStringLiteral("%1/scalable/apps/%2.svg").arg(kRoot, kName);
}

// The pixel of an image of the given side under a point of the 32 grid.
QColor at(const QImage& image, qreal gridX, qreal gridY)
{
    const qreal scale = image.width() / 32.0;
    return image.pixelColor(static_cast<int>(gridX * scale), static_cast<int>(gridY * scale));
}

bool isPaper(const QColor& c)
{
    return c.alpha() == 255 && c.red() > 225 && c.green() > 225 && c.blue() > 225;
}

// The painted wood of the pencil: yellow, much more red and green than blue.
bool isPencilWood(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 180 && c.green() > 120 && c.blue() < 110 && c.red() - c.blue() > 100;
}

QImage renderSvg(int side)
{
    QSvgRenderer renderer(svgPath());
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestPackagingIcons : public QObject {
    Q_OBJECT

private slots:
    void pngHasItsSize_data()
    {
        QTest::addColumn<int>("side");
        for (const int side : {16, 32, 48, 64, 128, 256})
            QTest::addRow("%dpx", side) << side;
    }

    void pngHasItsSize()
    {
        QFETCH(int, side);
        QImage image;
        QVERIFY2(image.load(pngPath(side), "PNG"), qPrintable(pngPath(side)));
        QCOMPARE(image.size(), QSize(side, side));
        QVERIFY(image.hasAlphaChannel());
    }

    void pngShowsPencilOnPaper_data() { pngHasItsSize_data(); }

    void pngShowsPencilOnPaper()
    {
        QFETCH(int, side);
        const QImage image = QImage(pngPath(side)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        // Outside the sheet the ground shows through: a theme puts the icon on any colour.
        QCOMPARE(at(image, 0, 0).alpha(), 0);
        QCOMPARE(at(image, 31, 31).alpha(), 0);
        QCOMPARE(at(image, 30.5, 20).alpha(), 0);
        // Paper on both sides of the pencil, away from the ruled lines.
        QVERIFY2(isPaper(at(image, 10, 8)), "upper left of the sheet is not paper");
        QVERIFY2(isPaper(at(image, 24, 27)), "lower right of the sheet is not paper");
        // The wood on the diagonal, halfway along.
        QVERIFY2(isPencilWood(at(image, 18, 14)), "no pencil halfway along the diagonal");
        QVERIFY2(isPencilWood(at(image, 14, 18)), "no pencil on the lower half of the diagonal");
    }

    void svgIsAnSvgDocument()
    {
        QFile file(svgPath());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(svgPath()));
        QXmlStreamReader xml(&file);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QLatin1String("svg"));
        QCOMPARE(xml.namespaceUri(), QLatin1String("http://www.w3.org/2000/svg"));
        const QStringList viewBox = xml.attributes().value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
        QCOMPARE(viewBox.size(), 4);
        QCOMPARE(viewBox.at(2), viewBox.at(3));  // square, as a theme icon must be
        QVERIFY(viewBox.at(2).toDouble() > 0);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

        QSvgRenderer renderer(svgPath());
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBoxF().width(), renderer.viewBoxF().height());
    }

    void svgShowsTheSamePictureAsThePngs_data()
    {
        QTest::addColumn<int>("side");
        for (const int side : {48, 256})
            QTest::addRow("%dpx", side) << side;
    }

    // The SVG is drawn by a different engine from the PNGs; only the edges
    // of shapes may come out differently.
    void svgShowsTheSamePictureAsThePngs()
    {
        QFETCH(int, side);
        const QImage png = QImage(pngPath(side)).convertToFormat(QImage::Format_ARGB32);
        const QImage svg = renderSvg(side);
        QCOMPARE(svg.size(), png.size());
        QVERIFY2(isPencilWood(at(svg, 18, 14)), "the SVG has no pencil halfway along the diagonal");
        QVERIFY2(isPaper(at(svg, 10, 8)), "the SVG has no paper at the upper left");
        QCOMPARE(at(svg, 0, 0).alpha(), 0);

        int differing = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor a = png.pixelColor(x, y);
                const QColor b = svg.pixelColor(x, y);
                const int worst = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                            std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
                if (worst > 64)
                    ++differing;
            }
        }
        QVERIFY2(differing < side * side / 50,
                 qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(side * side)));
    }
};

QTEST_MAIN(TestPackagingIcons)
#include "tst_packaging_icons.moc"
