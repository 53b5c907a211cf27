// The icons that the build paints for the icon theme: every size a desktop
// asks for, each the real drawing (what the program makes: a round seal, a
// red ring on white paper with a red star and a blue character, on a
// transparent ground), and an SVG that any SVG reader takes and that shows the
// same picture.
//
// The places looked at are in the drawing's own 32 x 32 grid: the ring is
// centred on (16, 16) and 13.5 across its middle line; the star is centred on
// (16, 19.5); the character stands on the middle line x = 16, y 5.5..11.5.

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

// The seal's red: the ring and the star.
bool isSealRed(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100;
}

// The characters' blue ink, allowing for a small icon's blur into the paper.
bool isBlueInk(const QColor& c)
{
    return c.alpha() > 200 && c.blue() > 200 && c.red() < 170 && c.blue() - c.red() > 80;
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

    void pngShowsTheSeal_data() { pngHasItsSize_data(); }

    void pngShowsTheSeal()
    {
        QFETCH(int, side);
        const QImage image = QImage(pngPath(side)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        // Outside the ring the ground shows through: a theme puts the icon on any colour.
        QCOMPARE(at(image, 0, 0).alpha(), 0);
        QCOMPARE(at(image, 31, 31).alpha(), 0);
        QCOMPARE(at(image, 31, 0).alpha(), 0);
        // The ring on all four sides.
        QVERIFY2(isSealRed(at(image, 16, 2.5)), "no ring at the top");
        QVERIFY2(isSealRed(at(image, 16, 29.5)), "no ring at the bottom");
        QVERIFY2(isSealRed(at(image, 2.5, 16)), "no ring on the left");
        QVERIFY2(isSealRed(at(image, 29.5, 16)), "no ring on the right");
        // Paper inside it, beside the star; the star and the character in their places.
        QVERIFY2(isPaper(at(image, 7, 21)), "no paper inside the ring");
        QVERIFY2(isSealRed(at(image, 16, 19.5)), "no star at the centre");
        QVERIFY2(isBlueInk(at(image, 16, 8.5)), "no blue character above the star");
        QVERIFY2(!isBlueInk(at(image, 16, 22)), "blue where the star is");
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
        QVERIFY2(isSealRed(at(svg, 16, 19.5)), "the SVG has no star at the centre");
        QVERIFY2(isBlueInk(at(svg, 16, 8.5)), "the SVG has no character");
        QVERIFY2(isPaper(at(svg, 7, 21)), "the SVG has no paper inside the ring");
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
