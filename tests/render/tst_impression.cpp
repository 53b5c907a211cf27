#include "design_export.h"
#include "design_impression.h"
#include "design_json.h"
#include "design_presets.h"
#include "design_painter.h"
#include "impression.h"
#include "seal_export.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cmath>
#include <functional>
#include <numbers>

using namespace chopmark;
using namespace chopmark::design;
using namespace chopmark::render;

namespace {

constexpr double kDpi = 300;
constexpr double kPixelsPerMm = kDpi / 25.4;
const QString kCompany = QStringLiteral("北京示例科技有限公司");

SealDesign seal(const QString& preset, const QString& main = kCompany, const QString& serial = QString())
{
    SealDesign design = *findPreset(preset);
    design.main.text = main;
    design.serial.text = serial;
    return design;
}

SealDesign aged(SealDesign design)
{
    design.impression = agedImpression(design);
    return design;
}

QByteArray written(SealFileFormat format, const SealDesign& design)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writeDesign(buffer, format, design, kDpi))
        return {};
    return buffer.data();
}

QImage draw(const SealDesign& design)
{
    return renderDesignImage(design, kDpi).convertToFormat(QImage::Format_ARGB32);
}

// How much red ink lies on white paper: how far each pixel's green has
// fallen from the paper's, so that thinner ink counts for less, as it looks.
double inkAmount(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            sum += 255 - qGreen(line[x]);
    }
    return sum / 255;
}

// The same, in the ring between two distances from the image's centre, in mm.
double inkAmountBetween(const QImage& image, double inner, double outer)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double r = std::hypot(x + 0.5 - image.width() / 2.0, y + 0.5 - image.height() / 2.0) / kPixelsPerMm;
            if (r >= inner && r < outer)
                sum += qAlpha(image.pixel(x, y));
        }
    }
    return sum / 255;
}

int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++count;
        }
    }
    return count;
}

double alphaAt(const QImage& image, double x, double y)
{
    // Bilinear between pixel centres, so that an edge is found to a fraction of a pixel.
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    const auto a = [&](int px, int py) { return double(qAlpha(image.pixel(px, py))); };
    return (a(x0, y0) * (1 - tx) + a(x0 + 1, y0) * tx) * (1 - ty)
        + (a(x0, y0 + 1) * (1 - tx) + a(x0 + 1, y0 + 1) * tx) * ty;
}

// Where the outer edge of a round seal's border lies, in mm from the centre,
// looking outward from inside the border along the given direction: the
// first distance at which the ink has half gone.
double outerEdge(const QImage& image, double degrees, double from)
{
    const double c = std::cos(degrees * std::numbers::pi / 180);
    const double s = std::sin(degrees * std::numbers::pi / 180);
    const double step = 0.05 / kPixelsPerMm;
    for (double r = from; r < from + 3; r += step) {
        if (alphaAt(image, image.width() / 2.0 + r * c * kPixelsPerMm, image.height() / 2.0 + r * s * kPixelsPerMm)
            < 127.5)
            return r;
    }
    return from + 3;
}

// A widget that paints what it is given, at a fixed size.
class SealWidget : public QWidget {
public:
    SealWidget(const QSize& size, std::function<void(QPainter&)> paint)
        : m_paint(std::move(paint))
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_paint)
            return;
        QPainter painter(this);
        m_paint(painter);
    }

private:
    std::function<void(QPainter&)> m_paint;
};

} // namespace

class ImpressionTest : public QObject {
    Q_OBJECT

private slots:
    void sameSeedGivesTheSameFile_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("serial");
        QTest::newRow("official") << "official"
                                  << "";
        QTest::newRow("invoice, oval") << "invoice"
                                       << "911101085923662400";
        QTest::newRow("personal, square") << "personal"
                                          << "";
    }
    // Drawn twice, and again from the design file it was saved in: the
    // same bytes every time.
    void sameSeedGivesTheSameFile()
    {
        QFETCH(QString, preset);
        QFETCH(QString, serial);
        const SealDesign design
            = aged(seal(preset, preset == QLatin1String("personal") ? QStringLiteral("欧阳小明") : kCompany, serial));
        const QByteArray first = written(SealFileFormat::Png, design);
        QVERIFY(!first.isEmpty());
        QCOMPARE(written(SealFileFormat::Png, design), first);
        const DesignLoad reloaded = loadDesignJson(saveDesignJson(design), QStringLiteral("aged.json"));
        QVERIFY2(reloaded.design, qPrintable(reloaded.error));
        QVERIFY(written(SealFileFormat::Png, *reloaded.design) == first);
        QCOMPARE(written(SealFileFormat::Svg, *reloaded.design), written(SealFileFormat::Svg, design));
    }

    void differentSeedsGiveDifferentPixels_data()
    {
        QTest::addColumn<double>("wear");
        QTest::addColumn<double>("ink");
        QTest::addColumn<double>("rough");
        QTest::newRow("all at the middle") << 0.5 << 0.5 << 0.5;
        QTest::newRow("wear alone") << 0.5 << 0.0 << 0.0;
        QTest::newRow("uneven ink alone") << 0.0 << 0.5 << 0.0;
        QTest::newRow("rough edges alone") << 0.0 << 0.0 << 0.5;
    }
    void differentSeedsGiveDifferentPixels()
    {
        QFETCH(double, wear);
        QFETCH(double, ink);
        QFETCH(double, rough);
        SealDesign one = seal(QStringLiteral("official"));
        one.impression = { wear, ink, rough, 0, 1 };
        SealDesign two = one;
        two.impression.seed = 2;
        const QImage a = draw(one);
        const QImage b = draw(two);
        QCOMPARE(a.size(), b.size());
        // More than edge noise: hundreds of pixels clearly apart.
        const int apart = differingPixels(a, b, 40);
        QVERIFY2(apart > 300, qPrintable(QString::number(apart)));
    }

    void zeroAmountsAreTheUnwornSeal_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("format");
        QTest::newRow("official PNG") << "official" << int(SealFileFormat::Png);
        QTest::newRow("official SVG") << "official" << int(SealFileFormat::Svg);
        QTest::newRow("invoice PNG") << "invoice" << int(SealFileFormat::Png);
        QTest::newRow("personal SVG") << "personal" << int(SealFileFormat::Svg);
    }
    void zeroAmountsAreTheUnwornSeal()
    {
        QFETCH(QString, preset);
        QFETCH(int, format);
        const SealDesign unworn = seal(preset, QStringLiteral("欧阳小明"));
        SealDesign seeded = unworn;
        seeded.impression.seed = 123456789;
        const QByteArray expected = written(SealFileFormat(format), unworn);
        QVERIFY(!expected.isEmpty());
        QVERIFY(written(SealFileFormat(format), seeded) == expected);
    }

    // The stamp's gaps belong to its wear alone: without wear nothing is
    // cut, and more wear cuts more.
    void wearAmountDecidesTheGaps()
    {
        const SealShape round;
        QVERIFY(StampWear(round, { 0, 0.5, 1, 3, 7 }).gaps().isEmpty());
        const QRectF light = StampWear(round, { 0.2, 0, 0, 0, 7 }).gaps().boundingRect();
        QVERIFY(!light.isEmpty());
        QVERIFY(QRectF(-21.5, -21.5, 43, 43).contains(light));
        const QImage unworn = draw(seal(QStringLiteral("official")));
        double previous = inkAmount(unworn);
        for (const double wear : { 0.25, 0.5, 1.0 }) {
            SealDesign design = seal(QStringLiteral("official"));
            design.impression = { wear, 0, 0, 0, 7 };
            const double ink = inkAmount(draw(design));
            QVERIFY2(ink < previous, qPrintable(QStringLiteral("%1: %2 after %3").arg(wear).arg(ink).arg(previous)));
            previous = ink;
        }
    }

    void middleSettingKeepsMostOfTheInk_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("main");
        QTest::newRow("official") << "official" << kCompany;
        QTest::newRow("contract") << "contract" << kCompany;
        QTest::newRow("invoice") << "invoice" << kCompany;
        QTest::newRow("personal") << "personal"
                                  << "欧阳小明";
    }
    void middleSettingKeepsMostOfTheInk()
    {
        QFETCH(QString, preset);
        QFETCH(QString, main);
        const SealDesign unworn = seal(preset, main);
        const double full = inkAmount(draw(unworn));
        const double kept = inkAmount(draw(aged(unworn))) / full;
        QVERIFY2(kept >= 0.70 && kept <= 0.97, qPrintable(QString::number(kept)));
    }

    // The border meets the paper first: wear takes a larger share of its ink
    // than of the characters' inside it.
    void wearTakesMoreFromTheBorder()
    {
        SealDesign unworn = seal(QStringLiteral("official"));
        unworn.paper = Paper::Transparent;
        SealDesign worn = unworn;
        worn.impression = { 0.5, 0, 0, 0, 2024 };
        const QImage a = draw(unworn);
        const QImage b = draw(worn);
        const double borderKept = inkAmountBetween(b, 19.6, 21.5) / inkAmountBetween(a, 19.6, 21.5);
        const double innerKept = inkAmountBetween(b, 0, 19) / inkAmountBetween(a, 0, 19);
        QVERIFY2(borderKept < innerKept && innerKept < 1,
            qPrintable(QStringLiteral("border %1, inside %2").arg(borderKept).arg(innerKept)));
    }

    // Rough edges wander, but only by the roughness: the border's outer edge
    // measured all round.
    void roughEdgesWanderALittle()
    {
        const auto spread = [](double rough) {
            SealDesign design = seal(QStringLiteral("official"));
            design.paper = Paper::Transparent;
            design.impression = { 0, 0, rough, 0, 99 };
            const QImage image = draw(design);
            double least = 1e9, most = -1e9;
            for (int k = 0; k < 720; ++k) {
                const double r = outerEdge(image, k * 0.5, 20.4);
                least = std::min(least, r);
                most = std::max(most, r);
            }
            return std::pair(least, most);
        };
        const auto [cleanLeast, cleanMost] = spread(0);
        // A clean circle, found to about a third of a pixel either way.
        QVERIFY2(cleanMost - cleanLeast < 0.08, qPrintable(QString::number(cleanMost - cleanLeast)));
        const auto [roughLeast, roughMost] = spread(1);
        const double pixel = 1 / kPixelsPerMm;
        QVERIFY2(roughMost - roughLeast > 2 * (cleanMost - cleanLeast) + 0.05,
            qPrintable(QStringLiteral("%1 against %2").arg(roughMost - roughLeast).arg(cleanMost - cleanLeast)));
        QVERIFY(roughLeast > 21 - StampWear::kMaxRoughness - pixel);
        QVERIFY(roughMost < 21 + StampWear::kMaxRoughness + pixel);
    }

    // The uneven ink is lighter on one side, and the seed says which.
    void unevenInkFadesAcrossTheSeal()
    {
        SealDesign design = seal(QStringLiteral("official"));
        design.impression = { 0, 1, 0, 0, 5 };
        const QImage image = draw(design);
        int lightest = 0, darkest = 255;
        double darkestAt = 0;
        for (int k = 0; k < 360; k += 5) {
            const double t = k * std::numbers::pi / 180;
            // The middle of the border, 20.4 mm out.
            const int x = static_cast<int>(image.width() / 2.0 + 20.4 * std::cos(t) * kPixelsPerMm);
            const int y = static_cast<int>(image.height() / 2.0 + 20.4 * std::sin(t) * kPixelsPerMm);
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(qRed(pixel) >= 250 && qGreen(pixel) == qBlue(pixel));
            lightest = std::max(lightest, qGreen(pixel));
            if (qGreen(pixel) < darkest) {
                darkest = qGreen(pixel);
                darkestAt = k;
            }
        }
        // Full strength on one side, thinned to 40 % at the far end of the seal.
        QVERIFY2(darkest <= 10, qPrintable(QString::number(darkest)));
        QVERIFY2(lightest >= 140 && lightest <= 160, qPrintable(QString::number(lightest)));

        design.impression.seed = 6;
        const QImage other = draw(design);
        const double t = darkestAt * std::numbers::pi / 180;
        const int x = static_cast<int>(image.width() / 2.0 + 20.4 * std::cos(t) * kPixelsPerMm);
        const int y = static_cast<int>(image.height() / 2.0 + 20.4 * std::sin(t) * kPixelsPerMm);
        QVERIFY(qGreen(other.pixel(x, y)) != darkest);
    }

    // Images take a quicker way to the uneven ink than vector files (solid
    // ink thinned once); a painter at twice the pixel ratio takes the vector
    // files' way on the same pixels. Both must give the same seal, on a
    // background of their own that only the ink may cover.
    void unevenInkIsTheSameEitherWay_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("seeThrough");
        QTest::addColumn<bool>("logo");
        QTest::addColumn<double>("dpi");
        QTest::newRow("white paper") << QStringLiteral("official") << false << false << kDpi;
        QTest::newRow("see-through oval") << QStringLiteral("invoice") << true << false << kDpi;
        QTest::newRow("logo between the ink") << QStringLiteral("official") << true << true << kDpi;
        // Fine enough that the roughest edge wanders many pixels past the shape.
        QTest::newRow("rough edges at 1200 dpi") << QStringLiteral("personal") << false << false << 1200.0;
    }

    void unevenInkIsTheSameEitherWay()
    {
        QFETCH(QString, preset);
        QFETCH(bool, seeThrough);
        QFETCH(bool, logo);
        QFETCH(double, dpi);
        const double pixelsPerMm = dpi / 25.4;
        SealDesign design = aged(seal(preset, kCompany, QStringLiteral("1101080001234")));
        design.impression.ink = 1;
        design.impression.rough = 1;
        design.impression.turn = 7;
        design.paper = seeThrough ? Paper::Transparent : Paper::White;
        QTemporaryDir dir;
        if (logo) {
            // A blue square over the star's place and the border, painted
            // after the border and before the characters: the border stays
            // under it and neither is thinned by the other's way.
            QImage square(20, 20, QImage::Format_ARGB32);
            square.fill(QColor(0, 0, 255));
            design.mark.type = MarkType::Image;
            design.mark.image = dir.filePath(QStringLiteral("logo.png"));
            design.mark.size = 40;
            QVERIFY(square.save(design.mark.image));
        }

        const QRectF page = designPageRect(design);
        QImage checker((page.size() * pixelsPerMm).toSize(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < checker.height(); ++y)
            for (int x = 0; x < checker.width(); ++x)
                checker.setPixel(x, y, (x / 8 + y / 8) % 2 ? qRgb(200, 230, 200) : qRgb(90, 90, 140));
        const auto paintSeal = [&](QPainter& painter, qreal ratio) {
            painter.scale(pixelsPerMm / ratio, pixelsPerMm / ratio);
            painter.translate(-page.topLeft());
            paintDesign(painter, design);
        };
        const auto paint = [&](qreal ratio) {
            QImage image = checker;
            image.setDevicePixelRatio(ratio);
            QPainter painter(&image);
            paintSeal(painter, ratio);
            painter.end();
            return image.convertToFormat(QImage::Format_ARGB32);
        };
        const QImage quick = paint(1);
        const QImage vectorWay = paint(2);
        QCOMPARE(quick.size(), vectorWay.size());
        QCOMPARE(differingPixels(quick, vectorWay, 3), 0);

        // A widget paints into its window's buffer at its own place there.
        SealWidget window(checker.size() + QSize(80, 60), {});
        SealWidget seal(checker.size(), [&](QPainter& painter) {
            painter.drawImage(0, 0, checker);
            paintSeal(painter, 1);
        });
        seal.setParent(&window);
        seal.move(37, 53);
        const QImage onScreen = window.grab().toImage().copy(QRect(QPoint(37, 53), checker.size()));
        QCOMPARE(differingPixels(onScreen.convertToFormat(QImage::Format_ARGB32), quick, 3), 0);
        if (logo) {
            const QRgb centre = quick.pixel(quick.width() / 2, quick.height() / 2);
            QCOMPARE(centre, qRgb(0, 0, 255));
        }
    }

    void turnIsClockwiseAboutTheCentre()
    {
        SealDesign upright = seal(QStringLiteral("official"));
        SealDesign turned = upright;
        turned.impression.turn = 90;
        // 10 pixels to the mm: the seal's centre falls on a pixel corner,
        // about which the image turns exactly.
        const QImage a = renderDesignImage(upright, 254);
        const QImage b = renderDesignImage(turned, 254);
        QCOMPARE(b.size(), a.size());
        const QImage expected = a.transformed(QTransform().rotate(90));
        QCOMPARE(expected.size(), a.size());
        const int apart = differingPixels(b, expected, 64);
        QVERIFY2(apart < a.width() * a.height() / 1000, qPrintable(QString::number(apart)));
    }

    // A turned oval needs a larger page; nothing of it is cut off.
    void turnedOvalGetsALargerPage()
    {
        SealDesign oval = seal(QStringLiteral("invoice"), kCompany, QStringLiteral("911101085923662400"));
        QCOMPARE(designPageSizeMm(oval), QSizeF(42, 32));
        oval.impression.turn = -90;
        const QSizeF turned = designPageSizeMm(oval);
        QVERIFY(std::abs(turned.width() - 32) < 1e-9 && std::abs(turned.height() - 42) < 1e-9);
        oval.impression.turn = 30;
        oval.paper = Paper::Transparent;
        const QImage image = draw(oval);
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(qAlpha(image.pixel(x, 0)) == 0 && qAlpha(image.pixel(x, image.height() - 1)) == 0);
        for (int y = 0; y < image.height(); ++y)
            QVERIFY(qAlpha(image.pixel(0, y)) == 0 && qAlpha(image.pixel(image.width() - 1, y)) == 0);
    }

    void vectorFilesStayVectors_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("official") << "official";
        QTest::newRow("invoice") << "invoice";
    }
    void vectorFilesStayVectors()
    {
        QFETCH(QString, preset);
        const SealDesign unworn = seal(preset);
        const SealDesign worn = aged(unworn);
        const QByteArray svg = written(SealFileFormat::Svg, worn);
        QVERIFY(!svg.isEmpty());
        QVERIFY(!svg.contains("<image"));
        QVERIFY(svg.contains("<linearGradient"));
        QVERIFY(svg != written(SealFileFormat::Svg, unworn));
        const QByteArray pdf = written(SealFileFormat::Pdf, worn);
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(!pdf.contains("/Subtype /Image"));
        QVERIFY(!pdf.contains("/Subtype/Image"));
    }

    // The PDF drawn at the PNG's dpi by another program shows the same
    // impression: colours agree everywhere but along the antialiased edges.
    void pdfMatchesThePngApartFromEdges()
    {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        QVERIFY2(!pdftoppm.isEmpty(), "pdftoppm (poppler-utils) is missing: scripts/install-deps.sh installs it");
        const SealDesign design = aged(seal(QStringLiteral("official")));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("seal.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(writeDesign(file, SealFileFormat::Pdf, design, kDpi));
        file.close();
        QProcess process;
        process.start(pdftoppm,
            { QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                file.fileName(), dir.filePath(QStringLiteral("page")) });
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QImage fromPdf(dir.filePath(QStringLiteral("page.png")));
        QVERIFY(!fromPdf.isNull());
        fromPdf = fromPdf.convertToFormat(QImage::Format_ARGB32);
        const QImage png = draw(design);
        // PDF pages come in whole points: a pixel more or less at the right and bottom.
        QVERIFY2(std::abs(fromPdf.width() - png.width()) <= 2 && std::abs(fromPdf.height() - png.height()) <= 2,
            qPrintable(QStringLiteral("%1x%2").arg(fromPdf.width()).arg(fromPdf.height())));

        // Inside a flat area of the PNG (all 5 × 5 neighbours alike) the two agree.
        const int w = std::min(png.width(), fromPdf.width());
        const int h = std::min(png.height(), fromPdf.height());
        int flat = 0, apart = 0;
        for (int y = 2; y < h - 2; ++y) {
            for (int x = 2; x < w - 2; ++x) {
                const QRgb p = png.pixel(x, y);
                bool alike = true;
                for (int dy = -2; dy <= 2 && alike; ++dy)
                    for (int dx = -2; dx <= 2 && alike; ++dx)
                        alike = std::abs(qGreen(png.pixel(x + dx, y + dy)) - qGreen(p)) <= 6;
                if (!alike)
                    continue;
                ++flat;
                const QRgb q = fromPdf.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 12 || std::abs(qGreen(p) - qGreen(q)) > 12
                    || std::abs(qBlue(p) - qBlue(q)) > 12)
                    ++apart;
            }
        }
        QVERIFY(flat > w * h / 2);
        QVERIFY2(apart <= flat / 2000, qPrintable(QStringLiteral("%1 of %2").arg(apart).arg(flat)));
        // And they are not both blank: the worn ink is there in both.
        QVERIFY(differingPixels(png, draw(seal(QStringLiteral("official"))), 40) > 300);
    }

    // The 姓名章 is the window's seal, which has no impression.
    void nameSealIsNotAffected()
    {
        const SealDesign name = seal(QStringLiteral("name"), QStringLiteral("张三李四"));
        QCOMPARE(renderDesignImage(aged(name), kDpi), renderDesignImage(name, kDpi));
        QCOMPARE(designPageSizeMm(aged(name)), designPageSizeMm(name));
    }
};

QTEST_MAIN(ImpressionTest)
#include "tst_impression.moc"
