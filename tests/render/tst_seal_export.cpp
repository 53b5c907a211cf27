/*
 * Checks what a seal looks like once it is exported to PNG, SVG and PDF, and what happens when the
 * options or the target path are bad. A name in UTF-8 becomes CP936 and then a glyph layout, which
 * goes with the classic face and a set of options through the writer into a memory buffer; the
 * bytes are then decoded or parsed and measured. The PNG is held against direct painting pixel by
 * pixel, and the SVG against the PNG by overlap. The tests that save to disk each work in a
 * temporary folder of their own, so their directory listings show exactly what the save left
 * behind.
 */
#include "cp936.h"
#include "seal_export.h"
#include "seal_face.h"
#include "seal_file.h"
#include "seal_layout.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <functional>
#include <string>

using namespace chopmark;
using namespace chopmark::render;

namespace {

const char* const kFive = "张三李四王";
// The longest seal used here. Its neighbouring cells overlap, so one character's background must
// not wipe out part of the next.
const char* const kEighteen = "欧阳司马上官东方独孤南宫诸葛慕容令狐";

// The layout works on CP936 bytes, so the text is converted first. An empty string is allowed and
// stands for the blank face.
std::vector<TSealGlyph> layoutOf(const char* utf8)
{
    return computeSealLayout(utf8ToCp936(utf8));
}

// The buffer has to be open for writing before the writer gets it. When the writer refuses, the
// result is an empty array whatever the buffer holds by then, so callers read empty as failure.
QByteArray encode(SealFileFormat format, const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options = {})
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writeSeal(buffer, format, classicSealFace(), glyphs, options))
        return {};
    return buffer.data();
}

// Bytes that cannot be decoded leave a null image of size 0 by 0, so a test that compares sizes
// first stops there and does not go on to read pixels.
QImage decodePng(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image;
}

// Accepts solid red only. A half covered pixel of pure red on white, about (255, 128, 128), is out
// because its green is not below 90, and on a transparent ground a smoothed pixel is out by its
// alpha.
bool isRed(QRgb c)
{
    return qAlpha(c) == 255 && qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
}
// Looser than isRed and blind to alpha, so strokes darkened or lightened a little by smoothing
// still count. White fails on its red and green, and whatever isRed accepts fails on its blue.
bool isBlueInk(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 150 && qGreen(c) < 150;
}

// The share of pixels marked in either image that are marked in both.
double overlap(const QImage& a, const QImage& b, const std::function<bool(QRgb)>& marked)
{
    int both = 0;
    int either = 0;
    // The loop runs over a's size, so b must be at least as large.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = marked(a.pixel(x, y));
            const bool inB = marked(b.pixel(x, y));
            both += inA && inB ? 1 : 0;
            either += inA || inB ? 1 : 0;
        }
    }
    // With 70 pixels marked in both and 100 in either, the result is 0.7. No marked pixel in
    // either image gives 0 and not 1, so two drawings that both lack the ink fail the caller's
    // threshold.
    return either == 0 ? 0 : double(both) / either;
}

// The SVG's element names in document order, or an empty list if it is not well formed.
QStringList svgElements(const QByteArray& svg)
{
    QStringList names;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            names << reader.name().toString();
    }
    // An error may turn up after many good elements, as in a file cut short, so it is looked at
    // once the loop has ended, and the names gathered until then are dropped.
    return reader.hasError() ? QStringList() : names;
}

// The /MediaBox of a one-page PDF, in points.
QRectF mediaBox(const QByteArray& pdf)
{
    // Latin-1 turns each byte into one character, so binary streams in the file do not disturb the
    // search. Without a match the rectangle is empty, and its width of 0 is far outside the
    // tolerance of the page size test.
    static const QRegularExpression box(
        QStringLiteral(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
    if (!m.hasMatch())
        return {};
    // The four numbers are two opposite corners, not a corner and a size.
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has set up;
// slots without such a partner run once.
class TestSealExport : public QObject {
    Q_OBJECT

private slots:
    void scaleOneEqualsThePaintBox_data();
    void scaleOneEqualsThePaintBox();
    void scaledImageSizeAndDpi_data();
    void scaledImageSizeAndDpi();
    void printSizeRingIs42mm();
    void ringDiameterHelpers_data();
    void ringDiameterHelpers();
    void svgIsWellFormedVectorOutlines();
    void svgDrawsWhatThePngShows();
    void pdfIsWellFormedVector_data();
    void pdfIsWellFormedVector();
    void transparentLeavesOnlyTheInk();
    void savesAtomically_data();
    void savesAtomically();
    void unwritableTargetIsReported_data();
    void unwritableTargetIsReported();
    void invalidOptionsWriteNothing_data();
    void invalidOptionsWriteNothing();
    void formatFromPath_data();
    void formatFromPath();
};

void TestSealExport::scaleOneEqualsThePaintBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("two") << QStringLiteral("张三");
    QTest::newRow("five") << QString::fromUtf8(kFive);
    QTest::newRow("eighteen, overlapping cells") << QString::fromUtf8(kEighteen);
    QTest::newRow("blank face") << QString();
}

// Exporting with default options has to give the very pixels that paintSeal puts on an opaque
// image at 96 dpi, down to the smoothing of the characters.
void TestSealExport::scaleOneEqualsThePaintBox()
{
    QFETCH(QString, text);
    const auto glyphs = layoutOf(text.toUtf8().constData());

    // What the paint box does on its opaque backing store.
    QImage expected(kSealFieldSize, QImage::Format_RGB32);
    // Black is a colour that the finished seal should not show as background, so a pixel left
    // unpainted on this side makes the comparison fail.
    expected.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter painter(&expected);
        paintSeal(painter, classicSealFace(), glyphs, 96);
    }

    const QImage image = decodePng(encode(SealFileFormat::Png, glyphs));
    QCOMPARE(image.size(), kSealFieldSize);
    // Images of different formats do not compare equal, so the decoded PNG is first brought to the
    // format of the painted one.
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32), expected);
}

void TestSealExport::scaledImageSizeAndDpi_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("dotsPerMetre");

    // 96 dpi is 96 / 0.0254 = 3779.5 dots a metre, and so on.
    QTest::newRow("screen") << 1.0 << 96.0 << QSize(160, 158) << 3780;
    // Scale and dpi grow by the same factor, so the print stays the same: 640 / 384 and 160 / 96
    // are both 1.667 inches.
    QTest::newRow("four times, same printed size") << 4.0 << 384.0 << QSize(640, 632) << 15118;
    QTest::newRow("half, rounded up") << 0.5 << 48.0 << QSize(80, 79) << 1890;
    // 42 / 25.4 * 300 / 119 = 4.16860...: 666.98 by 658.6 pixels.
    QTest::newRow("print") << 42 / 25.4 * 300 / 119 << 300.0 << QSize(667, 659) << 11811;
}

// The size is checked both from sealImageSize and from the decoded PNG, so the helper and the
// writer cannot drift apart. PNG stores its resolution as whole dots a metre, which is why the
// expected values are rounded integers.
void TestSealExport::scaledImageSizeAndDpi()
{
    QFETCH(double, scale);
    QFETCH(double, dpi);
    QFETCH(QSize, size);
    QFETCH(int, dotsPerMetre);

    SealExportOptions options;
    options.scale = scale;
    options.dpi = dpi;
    QCOMPARE(sealImageSize(scale), size);
    const QImage image = decodePng(encode(SealFileFormat::Png, layoutOf(kFive), options));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.dotsPerMeterX(), dotsPerMetre);
    QCOMPARE(image.dotsPerMeterY(), dotsPerMetre);
}

// Measures the printed diameter from the pixels themselves, without relying on the scale that
// printSealOptions worked out. 42 mm at 300 dpi is 42 / 25.4 * 300 = 496.06 pixels.
void TestSealExport::printSizeRingIs42mm()
{
    const SealExportOptions options = printSealOptions(classicSealFace().shapeCircle);
    QCOMPARE(options.dpi, 300.0);
    const QImage image = decodePng(encode(SealFileFormat::Png, layoutOf(kFive), options));
    QVERIFY(!image.isNull());

    // Measure the ring's outer edge across the row through its centre.
    const int row = image.height() / 2;
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        // The first red pixel fixes the left edge and each later one moves the right edge, so red
        // from the star in between does not matter.
        if (isRed(image.pixel(x, row))) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    QVERIFY(left >= 0);
    // Both end pixels belong to the ring, hence the 1. A run of 496 pixels gives 41.995 mm, and
    // the tolerance of 0.2 mm is a little over two pixels.
    const double mm = (right - left + 1) / 300.0 * 25.4;
    QVERIFY2(std::abs(mm - 42) < 0.2, qPrintable(QString::number(mm)));
}

void TestSealExport::ringDiameterHelpers_data()
{
    QTest::addColumn<double>("mm");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("scale");

    // The ring is 119 pixels across at scale 1.
    QTest::newRow("print") << 42.0 << 300.0 << 42 / 25.4 * 300 / 119;
    QTest::newRow("screen size") << 119 / 96.0 * 25.4 << 96.0 << 1.0;
    QTest::newRow("one inch at 119 dpi") << 25.4 << 119.0 << 1.0;
    // 50.8 / 25.4 * 238 / 119 is 2 * 2, so doubling both the diameter and the dpi takes four times
    // the scale.
    QTest::newRow("two inches at 238 dpi") << 50.8 << 238.0 << 4.0;
}

// The two helpers are inverses at a given dpi, so each row is checked in both directions.
// qFuzzyCompare is relative and useless near 0, so rows should keep the diameter and the scale
// away from 0.
void TestSealExport::ringDiameterHelpers()
{
    QFETCH(double, mm);
    QFETCH(double, dpi);
    QFETCH(double, scale);
    const SealRing ring;
    QVERIFY(qFuzzyCompare(scaleForRingDiameter(ring, mm, dpi), scale));
    QVERIFY(qFuzzyCompare(ringDiameterMm(ring, scale, dpi), mm));
}

void TestSealExport::svgIsWellFormedVectorOutlines()
{
    const auto glyphs = layoutOf(kFive);
    const QByteArray svg = encode(SealFileFormat::Svg, glyphs);
    const QStringList elements = svgElements(svg);
    // The list is empty both for broken XML and for no elements, and first() below needs at least
    // one entry.
    QVERIFY2(!elements.isEmpty(), "not well formed");
    QCOMPARE(elements.first(), QStringLiteral("svg"));
    // An image element would mean a raster inside the SVG, and a text element would make the
    // result depend on the fonts of whoever opens it.
    QVERIFY(!elements.contains(QStringLiteral("image")));
    QVERIFY(!elements.contains(QStringLiteral("text")));

    // Each character adds at least one outline to those of the blank face.
    const QStringList blank = svgElements(encode(SealFileFormat::Svg, {}));
    QVERIFY(blank.count(QStringLiteral("path")) >= 2);  // the ring and the star
    // Counting against the blank face keeps the test independent of how many paths the face itself
    // takes. If the blank face has 2, five characters need at least 7; a character may take more
    // than one.
    QVERIFY(elements.count(QStringLiteral("path")) >= blank.count(QStringLiteral("path")) + int(glyphs.size()));

    // 160 by 158 pixels at 96 dpi: 42.33 by 41.80 mm.
    QXmlStreamReader reader(svg);
    reader.readNextStartElement();
    const QString width = reader.attributes().value(QStringLiteral("width")).toString();
    const QString height = reader.attributes().value(QStringLiteral("height")).toString();
    // The unit is checked before chopped(2) cuts it off; on a bare number the cut would take
    // digits instead.
    QVERIFY(width.endsWith(QStringLiteral("mm")) && height.endsWith(QStringLiteral("mm")));
    QVERIFY(std::abs(width.chopped(2).toDouble() - 160 / 96.0 * 25.4) < 0.05);
    QVERIFY(std::abs(height.chopped(2).toDouble() - 158 / 96.0 * 25.4) < 0.05);
}

void TestSealExport::svgDrawsWhatThePngShows()
{
    // Outlines and hinted glyphs differ at their edges only, so compare at a
    // scale where the characters have a body.
    SealExportOptions options;
    options.scale = 4;
    const auto glyphs = layoutOf(kFive);
    const QImage png = decodePng(encode(SealFileFormat::Png, glyphs, options)).convertToFormat(QImage::Format_RGB32);

    QSvgRenderer renderer(encode(SealFileFormat::Svg, glyphs, options));
    QVERIFY(renderer.isValid());
    QImage drawn(png.size(), QImage::Format_RGB32);
    // White matches the paper of the PNG, and it counts neither as blue ink nor as red where the
    // SVG paints nothing.
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        // The target is 160 by 158 times 4, or 640 by 632, the size of the PNG, so the same
        // coordinates in both images mean the same spot on the seal.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(kSealFieldSize) * options.scale));
    }

    const double blue = overlap(png, drawn, isBlueInk);
    const double red = overlap(png, drawn, isRed);
    // Thin strokes are mostly edge, where outlines and hinted glyphs disagree, so the characters
    // get a lower bound than the ring and the star.
    QVERIFY2(blue > 0.7, qPrintable(QString::number(blue)));
    QVERIFY2(red > 0.9, qPrintable(QString::number(red)));
}

void TestSealExport::pdfIsWellFormedVector_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QSizeF>("points");

    // 72 points an inch: 160 by 158 pixels at 96 dpi are 120 by 118.5 points.
    QTest::newRow("screen") << 1.0 << 96.0 << false << QSizeF(120, 118.5);
    QTest::newRow("transparent") << 1.0 << 96.0 << true << QSizeF(120, 118.5);
    // A 42 mm ring is 119.06 points, so the field is 160 / 119 of that.
    QTest::newRow("print") << 42 / 25.4 * 300 / 119 << 300.0 << false << QSizeF(160.07, 158.07);
}

void TestSealExport::pdfIsWellFormedVector()
{
    QFETCH(double, scale);
    QFETCH(double, dpi);
    QFETCH(bool, transparent);
    QFETCH(QSizeF, points);

    SealExportOptions options;
    options.scale = scale;
    options.dpi = dpi;
    options.transparent = transparent;
    const QByteArray pdf = encode(SealFileFormat::Pdf, layoutOf(kFive), options);
    QVERIFY(pdf.startsWith("%PDF-"));
    // Trimmed because a line end may follow the end marker.
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    QVERIFY(!pdf.contains("/Subtype /Image"));  // no raster anywhere
    QVERIFY(!pdf.contains("/BaseFont"));  // no font: the text is outlines
    QVERIFY(!pdf.contains("/FontFile"));

    // Qt keeps page sizes in whole points.
    const QRectF box = mediaBox(pdf);
    // The tolerance covers that rounding: a height of 118.5 points may come out as 118 or 119, and
    // both pass.
    QVERIFY(std::abs(box.width() - points.width()) <= 1);
    QVERIFY(std::abs(box.height() - points.height()) <= 1);
}

void TestSealExport::transparentLeavesOnlyTheInk()
{
    const auto glyphs = layoutOf(kEighteen);
    SealExportOptions options;
    options.transparent = true;
    const QImage clear = decodePng(encode(SealFileFormat::Png, glyphs, options));
    // Has to come before the conversion, which would give an alpha channel to an image that had
    // none.
    QVERIFY(clear.hasAlphaChannel());
    const QImage argb = clear.convertToFormat(QImage::Format_ARGB32);

    // The corners, and the paper in the gap at the foot of the arc, inside the
    // ring (centre (79.5, 80.5), radius 57.5 to 59.5).
    for (const QPoint p : {QPoint(0, 0), QPoint(159, 0), QPoint(0, 157), QPoint(159, 157), QPoint(79, 130)})
        QCOMPARE(qAlpha(argb.pixel(p)), 0);
    // On the ring, left and right of the centre, and at its top.
    for (const QPoint p : {QPoint(20, 80), QPoint(21, 80), QPoint(138, 80), QPoint(79, 21)})
        QVERIFY2(isRed(argb.pixel(p)), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));

    // Paper where the white seal has paper, and the same colour where the ink
    // covers its pixels wholly. Edge pixels differ a little: text smoothing on
    // an opaque surface is gamma corrected, on a transparent one it is not.
    const QImage white = decodePng(encode(SealFileFormat::Png, glyphs)).convertToFormat(QImage::Format_ARGB32);
    // Counts pixels that are neither clear nor solid. They are exempt from the colour comparison,
    // so the count shows that smoothing took place and that this exemption was really used.
    int edges = 0;
    for (int y = 0; y < white.height(); ++y) {
        for (int x = 0; x < white.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            const QRgb w = white.pixel(x, y);
            const QString where = QStringLiteral("%1,%2").arg(x).arg(y);
            // Works in both directions: ink must not vanish from the clear seal, and paper must
            // not stay behind in it. qRgb sets alpha to 255, so the white seal has to be opaque
            // here as well.
            QVERIFY2((qAlpha(c) == 0) == (w == qRgb(255, 255, 255)), qPrintable(where));
            if (qAlpha(c) == 255)
                QVERIFY2(c == w, qPrintable(where));
            else if (qAlpha(c) != 0)
                ++edges;
        }
    }
    QVERIFY(edges > 0);  // the characters and the star are smoothed
}

void TestSealExport::savesAtomically_data()
{
    QTest::addColumn<QString>("name");
    // The format travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << QStringLiteral("seal.png") << int(SealFileFormat::Png) << QByteArray("\x89PNG\r\n\x1a\n");
    QTest::newRow("svg") << QStringLiteral("图章.svg") << int(SealFileFormat::Svg) << QByteArray("<?xml");
    QTest::newRow("pdf") << QStringLiteral("seal.pdf") << int(SealFileFormat::Pdf) << QByteArray("%PDF-");
}

void TestSealExport::savesAtomically()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QByteArray, magic);

    // The folder and all in it are removed when dir goes out of scope, also when a check returns
    // early.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older file that the seal replaces");
    // Closing flushes the old text to disk, so the save really meets an existing file with
    // content.
    old.close();

    const QString error = saveSealFile(path, SealFileFormat(format), classicSealFace(), layoutOf(kFive), {});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith(magic));
    // The target must be the sole entry, hidden ones included, so a temporary file left over from
    // the save fails the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {name});
}

void TestSealExport::unwritableTargetIsReported_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("under a regular file") << QStringLiteral("plain-file/seal.png") << QStringLiteral("路径中有一部分不是文件夹");
    QTest::newRow("deeper under a regular file") << QStringLiteral("plain-file/a/seal.png")
                                                 << QStringLiteral("路径中有一部分不是文件夹");
    QTest::newRow("in a missing folder") << QStringLiteral("missing/seal.png") << QStringLiteral("文件夹不存在");
    QTest::newRow("a folder itself") << QStringLiteral("folder") << QStringLiteral("这是一个文件夹，不是文件");
}

void TestSealExport::unwritableTargetIsReported()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);

    // Permissions stop nobody when the tests run as root; these paths stop everyone.
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // The listing taken before the failed save holds plain-file and folder; the same list
    // afterwards proves that nothing was added or removed at this level.
    const auto before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const QString path = dir.filePath(relative);
    const QString error = saveSealFile(path, SealFileFormat::Png, classicSealFace(), layoutOf(kFive), {});
    // The message has to name the full path and the exact reason. Passing both to one arg call
    // fills the two places at once, so a percent sign and digit in the path would not be taken for
    // a place.
    QCOMPARE(error, QStringLiteral("无法保存图章文件 “%1”：%2").arg(path, reason));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The listing above does not look inside the folder, so a stray file there needs its own
    // check.
    QVERIFY(QDir(dir.filePath(QStringLiteral("folder"))).isEmpty());
}

void TestSealExport::invalidOptionsWriteNothing_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dpi");
    QTest::newRow("zero scale") << 0.0 << 96.0;
    QTest::newRow("negative scale") << -1.0 << 96.0;
    // One per cent over the limit, so this row follows the constant if it changes.
    QTest::newRow("beyond the largest scale") << kMaxSealScale * 1.01 << 96.0;
    // Comparisons with NaN are false, so a check that only rejects values at or below 0 or above
    // the limit would let it through. The valid range has to be what is tested for.
    QTest::newRow("not a number") << std::nan("") << 96.0;
    // The scale is valid here, so the dpi alone must cause the refusal.
    QTest::newRow("zero dpi") << 1.0 << 0.0;
}

// The same bad options go through the three ways out: the rendered image must be null, each format
// must yield no bytes, and saving must return an error and create no file.
void TestSealExport::invalidOptionsWriteNothing()
{
    QFETCH(double, scale);
    QFETCH(double, dpi);
    SealExportOptions options;
    options.scale = scale;
    options.dpi = dpi;
    QVERIFY(renderSealImage(classicSealFace(), layoutOf(kFive), options).isNull());
    for (const SealFileFormat format : {SealFileFormat::Png, SealFileFormat::Svg, SealFileFormat::Pdf})
        QVERIFY(encode(format, layoutOf(kFive), options).isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seal.png"));
    QVERIFY(!saveSealFile(path, SealFileFormat::Png, classicSealFace(), layoutOf(kFive), options).isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestSealExport::formatFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");  // -1 for none
    QTest::newRow("png") << QStringLiteral("out/seal.png") << int(SealFileFormat::Png);
    QTest::newRow("upper case") << QStringLiteral("SEAL.SVG") << int(SealFileFormat::Svg);
    QTest::newRow("pdf after other dots") << QStringLiteral("张三.v2.pdf") << int(SealFileFormat::Pdf);
    QTest::newRow("other image type") << QStringLiteral("seal.jpg") << -1;
    QTest::newRow("no extension") << QStringLiteral("seal") << -1;
    // Only the last part of the path counts: the dot belongs to the folder, so the file itself has
    // no extension.
    QTest::newRow("dot in the folder only") << QStringLiteral("out.png/seal") << -1;
    QTest::newRow("extension as a prefix") << QStringLiteral("seal.pngx") << -1;
}

void TestSealExport::formatFromPath()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    const auto found = sealFormatFromPath(path);
    QCOMPARE(found ? int(*found) : -1, format);
    // For a recognised path, the suffix of the format must lead back to the same format, so the
    // two lookups agree.
    if (found)
        QCOMPARE(sealFormatFromName(sealFormatSuffix(*found)), found);
}

// The class with Q_OBJECT is declared in this source file, so moc's output is included below it,
// where the class is already known.
QTEST_MAIN(TestSealExport)
#include "tst_seal_export.moc"
