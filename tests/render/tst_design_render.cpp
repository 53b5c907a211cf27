/*
 * Draws seal designs and measures the red ink in the resulting pixels, in millimetres from the
 * seal's centre, against the sizes and places a design promises. A test builds a design from a
 * preset, draws it at 300 dpi and passes the image to inkOf; to measure one row or character, it
 * draws the design again without it and takes the difference. Exported SVG and PDF are searched as
 * bytes, and the SVG is also drawn back to pixels and measured the same way. Further tests compare
 * the name seal with the window's own drawing and expect a null image for designs that cannot be
 * drawn. The tests share helpers and constants but no state, so their order does not matter.
 */
#include "cp936.h"
#include "design_export.h"
#include "design_faces.h"
#include "design_presets.h"
#include "seal_export.h"
#include "seal_face.h"
#include "seal_layout.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace chopmark;
using namespace chopmark::design;
using namespace chopmark::render;

namespace {

constexpr double kDpi = 300;
// About 11.81 pixels to the millimetre, so a tolerance of 0.15 mm below is a little under two
// pixels.
constexpr double kPixelsPerMm = kDpi / 25.4;
const QString kCompany = QStringLiteral("北京示例科技有限公司");
const QString kTaxpayer = QStringLiteral("911101085923662400");
// Takes up a character's place in a row but leaves no ink, so blanking a character this way keeps
// the length of the row.
const QChar kIdeographicSpace(0x3000);

// Strict enough to leave out lightly covered edge pixels: pure red over white has to cover about
// 53% of a pixel before green drops below 120. The alpha test keeps see-through paper from
// counting.
bool isInk(QRgb c)
{
    return qAlpha(c) > 128 && qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120;
}

// Pixels and millimetres about the seal's centre, which is the image's centre.
QPointF toMm(const QImage& image, double x, double y)
{
    // The 0.5 takes the centre of the pixel, not its corner. In an image 520 pixels wide, pixel
    // 260 lies at 0.5 / 11.81 = 0.04 mm and pixel 259 at -0.04 mm, so the two halves mirror each
    // other. y grows downwards, as in the image.
    return { (x + 0.5 - image.width() / 2.0) / kPixelsPerMm, (y + 0.5 - image.height() / 2.0) / kPixelsPerMm };
}

// Ink in a and not in b: what one row or character adds to a seal.
struct Ink {
    QRectF box; // mm
    // The mean of the inked pixels' positions, which for an uneven character is not the middle of
    // its box.
    QPointF centre;
    // Zero means that no ink was found; box and centre then keep their empty defaults.
    int pixels = 0;
};

// Scans the whole image and keeps the extremes and the sums of the ink positions. The image in
// without is read at the same x and y, so it must have the same size as a and differ from it just
// by the part being measured: anything that moved between the two drawings would count as added
// ink.
Ink inkOf(const QImage& a, const QImage* without = nullptr, const QRectF& withinMm = QRectF(-100, -100, 200, 200))
{
    Ink ink;
    double sx = 0, sy = 0;
    // Starting limits beyond any position in an image, so the first ink pixel replaces all four.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!isInk(a.pixel(x, y)) || (without && isInk(without->pixel(x, y))))
                continue;
            const QPointF mm = toMm(a, x, y);
            if (!withinMm.contains(mm))
                continue;
            ++ink.pixels;
            sx += mm.x();
            sy += mm.y();
            left = std::min(left, mm.x());
            right = std::max(right, mm.x());
            top = std::min(top, mm.y());
            bottom = std::max(bottom, mm.y());
        }
    }
    // Without this guard an image with no ink would divide by zero and give a box made of the
    // starting limits.
    if (ink.pixels > 0) {
        // Pixel centres: the ink reaches half a pixel further on each side.
        const double half = 0.5 / kPixelsPerMm;
        ink.box = QRectF(QPointF(left - half, top - half), QPointF(right + half, bottom + half));
        ink.centre = QPointF(sx / ink.pixels, sy / ink.pixels);
    }
    return ink;
}

// The preset name must be one that findPreset knows, as the result is dereferenced at once. The
// serial number is replaced even when none is given, while the row under the centre stays as the
// preset has it.
SealDesign seal(const QString& preset, const QString& main, const QString& serial = QString())
{
    SealDesign design = *findPreset(preset);
    design.main.text = main;
    design.serial.text = serial;
    return design;
}

// A refused design comes back as a null image, with the reasons logged. inkOf finds no pixels in a
// null image, so a size check that follows fails rather than crashes.
QImage draw(const SealDesign& design)
{
    const QImage image = renderDesignImage(design, kDpi);
    if (image.isNull())
        qWarning() << checkDesignForDrawing(design);
    return image;
}

// Where each character of the main row lands: the ink it adds to a seal
// whose other characters are blank.
std::vector<QPointF> mainCharacterCentres(const SealDesign& design)
{
    // Counts UTF-16 units, which equal characters for the texts used here; a character outside the
    // basic plane would be split in two. The text must not be empty, since its first place is
    // written to below.
    const qsizetype count = design.main.text.size();
    SealDesign blank = design;
    blank.main.text = QString(count, kIdeographicSpace);
    // Never empty, and with a hanzi, so that every probe sets its row to the same reference size.
    blank.main.text[0] = QChar(0x4E00); // 一
    // Holds the border, the centre mark, the other rows and the 一, which all cancel out when a
    // probe is compared with it. For ten characters the seal is drawn eleven times.
    const QImage base = draw(blank);
    std::vector<QPointF> centres;
    for (qsizetype k = 0; k < count; ++k) {
        SealDesign one = blank;
        // At k = 0 the real character takes the place of the 一, so ink that the two have in common
        // is missing from its centre. The later probes keep the 一, and it cancels out.
        one.main.text[k] = design.main.text[k];
        const QImage image = draw(one);
        centres.push_back(inkOf(image, &base).centre);
    }
    return centres;
}

// Degrees clockwise from the top, from -180 to 180. With y growing downwards, (0, -1) gives 0, (1,
// 0) gives 90 and (-1, 1) gives -135. The jump from 180 to -180 is at the very bottom, so angles
// can be compared in reading order as long as a row does not cross it.
double fromTop(const QPointF& p)
{
    return std::atan2(p.x(), -p.y()) * 180 / std::numbers::pi;
}

double length(const QPointF& p)
{
    return std::hypot(p.x(), p.y());
}

// Gives an empty array when writing fails, which the callers notice as a missing file header or an
// image that does not load.
QByteArray written(SealFileFormat format, const SealDesign& design)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writeDesign(buffer, format, design, kDpi))
        return {};
    return buffer.data();
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after.
class DesignRenderTest : public QObject {
    Q_OBJECT

private slots:
    void presetsAtTrueSize_data()
    {
        // Column names and types must match the QFETCH calls in the test, and the values in a row
        // follow the order of these columns. Lengths are in millimetres; a star of 0 means that
        // the seal has none and its check is skipped.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("border");
        QTest::addColumn<double>("star");
        QTest::newRow("official") << "公章" << kCompany << "" << 42.0 << 42.0 << 1.2 << 14.0;
        QTest::newRow("contract") << "合同专用章" << kCompany << "" << 40.0 << 40.0 << 1.2 << 14.0;
        QTest::newRow("finance") << "财务专用章" << kCompany << "" << 40.0 << 40.0 << 1.2 << 14.0;
        QTest::newRow("invoice") << "发票专用章" << kCompany << kTaxpayer << 40.0 << 30.0 << 1.0 << 0.0;
        QTest::newRow("personal") << "私章"
                                  << "欧阳小明"
                                  << "" << 20.0 << 20.0 << 1.0 << 0.0;
    }
    void presetsAtTrueSize()
    {
        QFETCH(QString, preset);
        QFETCH(QString, main);
        QFETCH(QString, serial);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, border);
        QFETCH(double, star);
        const SealDesign design = seal(preset, main, serial);
        const QImage image = draw(design);
        QVERIFY(!image.isNull());
        // 300 dpi is 300 / 0.0254 = 11811.02 dots per metre, which QImage holds as a whole number.
        QCOMPARE(image.dotsPerMeterX(), 11811);

        const Ink all = inkOf(image);
        QVERIFY2(std::abs(all.box.width() - width) < 0.15, qPrintable(QString::number(all.box.width())));
        QVERIFY2(std::abs(all.box.height() - height) < 0.15, qPrintable(QString::number(all.box.height())));

        // The border, crossed from the left along the centre line.
        const int y = image.height() / 2;
        // On the centre line the left side of a circle, oval or square runs straight up and down,
        // so the run of ink is the true border width: 1.2 mm is about 14 pixels. If no ink is met,
        // x stops at the image's edge, the run is 0 and the check fails.
        int x = 0;
        while (x < image.width() && !isInk(image.pixel(x, y)))
            ++x;
        int run = 0;
        while (x + run < image.width() && isInk(image.pixel(x + run, y)))
            ++run;
        QVERIFY2(std::abs(run / kPixelsPerMm - border) < 0.15, qPrintable(QString::number(run / kPixelsPerMm)));

        if (star > 0) {
            // Tips on a circle of diameter star: 2R sin 72° across, R (1 + cos 36°) high. The
            // side tips are sharp, and their last pixels are too lightly covered to count as ink.
            const Ink mark = inkOf(image, nullptr, QRectF(-7.5, -7.5, 15, 15));
            // For the 14 mm star r is 7, which makes the mark 13.31 mm wide and 12.66 mm high. The
            // 15 mm window above leaves out the border and the row along it.
            const double r = star / 2;
            QVERIFY2(std::abs(mark.box.width() - 2 * r * std::sin(72 * std::numbers::pi / 180)) < 0.35,
                qPrintable(QString::number(mark.box.width())));
            QVERIFY2(std::abs(mark.box.height() - r * (1 + std::cos(36 * std::numbers::pi / 180))) < 0.35,
                qPrintable(QString::number(mark.box.height())));
        }

        // The characters in reading order, where a reader finds them.
        const std::vector<QPointF> centres = mainCharacterCentres(design);
        // A square seal is read down the right column and then down the left, so the checks along
        // the arc do not apply and the test ends here.
        if (design.shape.type == ShapeType::Rect) {
            QVERIFY(centres[0].x() > 1 && centres[0].y() < -1); // right column, top
            QVERIFY(centres[1].x() > 1 && centres[1].y() > 1); // right column, bottom
            QVERIFY(centres[2].x() < -1 && centres[2].y() < -1); // left column, top
            QVERIFY(centres[3].x() < -1 && centres[3].y() > 1); // left column, bottom
            return;
        }
        QVERIFY(fromTop(centres.front()) < -90); // starts on the left, below the middle
        QVERIFY(fromTop(centres.back()) > 90); // ends on the right
        for (std::size_t k = 1; k < centres.size(); ++k)
            QVERIFY2(fromTop(centres[k]) > fromTop(centres[k - 1]), qPrintable(QString::number(k)));
        // Along the top arc, close inside the border.
        const double a = width / 2 - border - design.main.inset - design.main.height / 2;
        const double b = height / 2 - border - design.main.inset - design.main.height / 2;
        for (const QPointF& c : centres) {
            // 1 on the curve, less inside it and more outside. The 6% leaves room for characters
            // whose ink is not centred in their square.
            const double onCurve = std::hypot(c.x() / a, c.y() / b);
            QVERIFY2(std::abs(onCurve - 1) < 0.06, qPrintable(QString::number(onCurve)));
        }
        // Even along the curve, on the oval as on the circle: measured on one
        // character over and over, whose ink sits alike in every place.
        SealDesign same = design;
        same.main.text = QString(design.main.text.size(), QChar(0x56FD)); // 国
        const std::vector<QPointF> even = mainCharacterCentres(same);
        double shortest = 1e9, longest = 0;
        for (std::size_t k = 1; k < even.size(); ++k) {
            // Ten characters give nine steps; comparing the longest with the shortest needs no
            // knowledge of the intended spacing.
            const double step = length(even[k] - even[k - 1]);
            shortest = std::min(shortest, step);
            longest = std::max(longest, step);
        }
        // Straight distances fall short of the curve where it bends most (the
        // oval's ends) by a few per cent; spacing by angle would differ by a third.
        QVERIFY2(longest / shortest < 1.05, qPrintable(QStringLiteral("%1 to %2").arg(shortest).arg(longest)));
    }

    // Finds a row by drawing the seal with and without it. This works because clearing one row's
    // text leaves the rest of the seal where it was.
    void rowsWhereTheyBelong()
    {
        // 合同专用章 under the star, centred.
        const SealDesign contract = seal(QStringLiteral("contract"), kCompany);
        SealDesign noUnder = contract;
        noUnder.under.text.clear();
        const QImage withoutUnder = draw(noUnder);
        const Ink under = inkOf(draw(contract), &withoutUnder);
        QVERIFY(std::abs(under.box.center().x()) < 0.3);
        QVERIFY2(std::abs(under.box.center().y() - 11) < 0.4, qPrintable(QString::number(under.box.center().y())));
        // The lower tips of a star of radius 7 mm are 7 cos 36° = 5.66 mm below the centre.
        QVERIFY(under.box.top() > 7 * std::cos(36 * std::numbers::pi / 180)); // below the star's lowest tips

        // The invoice: the number across the middle, 26 × 3.7 mm; 发票专用章 with its top 4.2 mm below.
        const SealDesign invoice = seal(QStringLiteral("invoice"), kCompany, kTaxpayer);
        SealDesign noNumber = invoice;
        noNumber.serial.text.clear();
        // Drawn once and compared with two seals, one lacking the number and one lacking the
        // words.
        const QImage full = draw(invoice);
        const QImage withoutNumber = draw(noNumber);
        const Ink number = inkOf(full, &withoutNumber);
        QVERIFY2(std::abs(number.box.width() - 26) < 0.3, qPrintable(QString::number(number.box.width())));
        QVERIFY2(std::abs(number.box.height() - 3.7) < 0.2, qPrintable(QString::number(number.box.height())));
        QVERIFY(std::abs(number.box.center().y()) < 0.2);
        SealDesign noWords = invoice;
        noWords.under.text.clear();
        const QImage withoutWords = draw(noWords);
        const Ink words = inkOf(full, &withoutWords);
        QVERIFY2(std::abs(words.box.top() - 4.2) < 0.4, qPrintable(QString::number(words.box.top())));
        QVERIFY2(std::abs(words.box.height() - 4.6) < 0.4, qPrintable(QString::number(words.box.height())));
    }

    void vectorFilesAtTrueSizeWithoutRasterOrFonts()
    {
        const SealDesign design = seal(QStringLiteral("official"), kCompany);
        const QByteArray svg = written(SealFileFormat::Svg, design);
        QVERIFY(!svg.isEmpty());
        // Characters have to be written as outlines: an embedded picture would lose sharpness when
        // enlarged, and text elements would depend on the fonts of the machine that opens the
        // file.
        QVERIFY(!svg.contains("<image"));
        QVERIFY(!svg.contains("<text"));
        QXmlStreamReader xml(svg);
        // Stops on the root element, whose attributes are read next. Broken XML ends the loop too,
        // and the width is then empty and fails the check for mm.
        while (!xml.atEnd() && !(xml.isStartElement() && xml.name() == QLatin1String("svg")))
            xml.readNext();
        const QString svgWidth = xml.attributes().value("width").toString();
        QVERIFY2(svgWidth.endsWith("mm"), qPrintable(svgWidth));
        QVERIFY2(std::abs(svgWidth.chopped(2).toDouble() - 44) < 0.01, qPrintable(svgWidth)); // 42 mm and its paper

        // Drawn from the SVG at 300 dpi, the seal is as large as in the PNG.
        QSvgRenderer renderer(svg);
        const QImage png = draw(design);
        QImage fromSvg(png.size(), QImage::Format_ARGB32_Premultiplied);
        fromSvg.fill(Qt::white);
        QPainter painter(&fromSvg);
        // 44 mm is 519.7 pixels and the image is 520 wide, so the target is given in fractions:
        // stretching to the full image would change the scale slightly.
        renderer.render(&painter, QRectF(0, 0, 44 * kPixelsPerMm, 44 * kPixelsPerMm));
        painter.end();
        const QRectF a = inkOf(png).box, b = inkOf(fromSvg).box;
        QVERIFY2(std::abs(a.width() - b.width()) < 0.2 && std::abs(a.height() - b.height()) < 0.2,
            qPrintable(QStringLiteral("%1 %2").arg(b.width()).arg(b.height())));

        const QByteArray pdf = written(SealFileFormat::Pdf, design);
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(!pdf.contains("/Subtype /Image"));
        QVERIFY(!pdf.contains("/FontFile"));
        // Latin-1 turns each byte into one character, so the binary parts of the PDF cannot upset
        // the search. 44 mm is 124.72 points: a MediaBox of 125 passes and one of 124 does not.
        const QRegularExpressionMatch box
            = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                  .match(QString::fromLatin1(pdf));
        QVERIFY(box.hasMatch());
        // PDF pages come in whole points.
        QVERIFY2(std::abs(box.captured(1).toDouble() - 44 / 25.4 * 72) <= 0.5, qPrintable(box.captured(1)));
    }

    void pngKeepsDpiAndSeeThroughPaper()
    {
        SealDesign design = seal(QStringLiteral("personal"), QStringLiteral("张三"));
        design.paper = Paper::Transparent;
        QImage image;
        // Loaded back from the written bytes, so the density and the transparency are checked as
        // the file stores them.
        QVERIFY(image.loadFromData(written(SealFileFormat::Png, design), "PNG"));
        QCOMPARE(image.dotsPerMeterX(), 11811);
        QCOMPARE(image.size(), QSize(260, 260)); // 22 mm at 300 dpi, rounded up
        // About 0.2 mm from the corner, within the 1 mm of paper around the seal.
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
        // Row 14 lies at (14.5 - 130) / 11.81 = -9.78 mm, inside the border that runs from -10 to
        // -9 mm.
        QVERIFY(isInk(image.pixel(image.width() / 2, 14))); // the top border
    }

    // The 姓名章 is the window's seal at print size, drawn by the window's code.
    void nameSealIsTheWindowsSeal()
    {
        const SealDesign design = seal(QStringLiteral("姓名章"), QStringLiteral("张三李四"));
        const QImage expected = renderSealImage(classicSealFace(), computeSealLayout(utf8ToCp936("张三李四")),
            printSealOptions(classicSealFace().shapeCircle));
        // QImage compares size and pixels exactly, so a difference of one pixel in layout, face or
        // options fails here.
        QCOMPARE(renderDesignImage(design, kPrintDpi), expected);
        // A name seal refuses Latin letters, and the refusal shows as a null image.
        QVERIFY(renderDesignImage(seal(QStringLiteral("name"), QStringLiteral("abc")), kPrintDpi).isNull());
    }

    void imageMarkAtItsSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logo.svg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"><rect width=\"20\" height=\"10\" "
                   "fill=\"#ff0000\"/></svg>");
        // Closing flushes the file, so the drawing code that opens it by path finds the whole
        // picture.
        file.close();
        SealDesign design = seal(QStringLiteral("official"), kCompany);
        // The size of 10 is the width here: the picture is twice as wide as high, so 5 mm of
        // height is expected. Its red fill is what lets isInk count it.
        design.mark = { MarkType::Image, 10, path };
        const Ink mark = inkOf(draw(design), nullptr, QRectF(-7, -7, 14, 14));
        QVERIFY2(std::abs(mark.box.width() - 10) < 0.15, qPrintable(QString::number(mark.box.width())));
        QVERIFY2(std::abs(mark.box.height() - 5) < 0.15, qPrintable(QString::number(mark.box.height())));
    }

    void facesThatCannotDrawAreRefused_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("fontFile");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("drawable") << ""
                                  << "" << kCompany << "" << QStringList {};
        // A family named by the design is not quietly replaced by another: the name is reported
        // and nothing is drawn.
        QTest::newRow("family not installed")
            << "NoSuchFace"
            << "" << kCompany << "" << QStringList { "主文字的字体都没有安装：NoSuchFace" };
        QTest::newRow("face file missing") << ""
                                           << "/nonexistent/seal.ttf" << kCompany << ""
                                           << QStringList { "主文字的字体文件 /nonexistent/seal.ttf 无法读取" };
        // U+13000 takes two UTF-16 units in a QString, so this row also checks that the message
        // shows the whole character and not half of it. With no font named, the message lists the
        // faces that were tried.
        QTest::newRow("character no face has")
            << ""
            << ""
            << "示例\U00013000公司"
            << "" << QStringList { "主文字中的“\U00013000”没有字体可以显示（宋体、SimSun、Noto Serif CJK SC）" };
        QTest::newRow("mark image missing")
            << ""
            << "" << kCompany << "/nonexistent/logo.png" << QStringList { "中心图片 /nonexistent/logo.png 无法读取" };
    }
    void facesThatCannotDrawAreRefused()
    {
        QFETCH(QString, font);
        QFETCH(QString, fontFile);
        QFETCH(QString, text);
        QFETCH(QString, image);
        QFETCH(QStringList, problems);
        SealDesign design = seal(QStringLiteral("official"), text);
        // Set even when empty, so a row without a font or file tests the default faces, whatever
        // the preset names.
        design.main.font = font;
        design.main.fontFile = fontFile;
        // An empty path keeps the preset's own mark, so rows about fonts are not mixed up with
        // picture problems.
        if (!image.isEmpty())
            design.mark = { MarkType::Image, 10, image };
        QCOMPARE(checkDesignFaces(design), problems);
        // The check and the drawing must agree: an image comes out exactly when no problem is
        // reported.
        QCOMPARE(renderDesignImage(design, kDpi).isNull(), !problems.isEmpty());
    }
};

// Supplies main with the Qt application object that font handling needs. The moc output is
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(DesignRenderTest)
#include "tst_design_render.moc"
