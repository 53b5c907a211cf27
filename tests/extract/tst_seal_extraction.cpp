#include "design_painter.h"
#include "design_presets.h"
#include "scan_reader.h"
#include "seal_extraction.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace chopmark;
using namespace chopmark::design;
using namespace chopmark::extract;

namespace {

const QColor kPaper(0xf3, 0xec, 0xd8);
const QString kLine = QStringLiteral("本合同自双方签字盖章之日起生效，一式两份，甲乙双方各执一份，具有同等法律效力。");

SealDesign sealOf(const QString& preset, const QString& colour = QStringLiteral("#ff0000"))
{
    SealDesign design = *findPreset(preset);
    design.main.text
        = design.shape.type == ShapeType::Rect ? QStringLiteral("张三之印") : QStringLiteral("北京星辰科技有限公司");
    if (design.serialLayout == SerialLayout::Line)
        design.serial.text = QStringLiteral("91110108MA01ABCD2X");
    design.color = colour;
    design.paper = Paper::Transparent;
    return design;
}

bool isChinese(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// The seal alone, upright, on nothing, its outer box filling an image of
// the size asked: drawn from the design at that scale, so that nothing is
// resampled before the comparison.
QImage truthOf(const SealDesign& design, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.scale(size.width() / design.shape.width, size.height() / design.shape.height);
    render::paintDesign(painter, design);
    painter.end();
    return image;
}

// Printed lines of text and ruled lines over an area of the page, in black, on a layer of their own.
QImage printedText(QSize size, double perMm, QRectF areaMm)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(perMm, perMm);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (double y = areaMm.top() + 4; y < areaMm.bottom(); y += 12)
        painter.drawText(QPointF(areaMm.left(), y), kLine);
    painter.setPen(QPen(Qt::black, 0.3));
    painter.drawLine(QPointF(areaMm.left(), areaMm.center().y() + 9), QPointF(areaMm.right(), areaMm.center().y() + 9));
    painter.drawLine(QPointF(areaMm.left(), areaMm.bottom() - 5), QPointF(areaMm.right(), areaMm.top() + 8));
    painter.end();
    return layer;
}

// A 1-2-1 blur each way: the softness of a scanner's optics.
QImage blurred(const QImage& source)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    QImage out = image;
    const int w = image.width(), h = image.height();
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y) {
            const auto* above = reinterpret_cast<const QRgb*>(image.constScanLine(pass ? std::max(0, y - 1) : y));
            const auto* here = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const auto* below = reinterpret_cast<const QRgb*>(image.constScanLine(pass ? std::min(h - 1, y + 1) : y));
            auto* target = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb a = pass ? above[x] : here[std::max(0, x - 1)];
                const QRgb c = pass ? below[x] : here[std::min(w - 1, x + 1)];
                const QRgb b = here[x];
                target[x] = qRgb((qRed(a) + 2 * qRed(b) + qRed(c)) / 4, (qGreen(a) + 2 * qGreen(b) + qGreen(c)) / 4,
                    (qBlue(a) + 2 * qBlue(b) + qBlue(c)) / 4);
            }
        }
        image = out;
    }
    return image;
}

void addNoise(QImage& image, quint32 seed)
{
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto jitter = [&](int v) { return std::clamp(v + int(random.bounded(17)) - 8, 0, 255); };
            line[x] = qRgb(jitter(qRed(line[x])), jitter(qGreen(line[x])), jitter(qBlue(line[x])));
        }
    }
}

struct Stamp {
    SealDesign design;
    QPointF centreMm;
    double turn = 0; // counter-clockwise on the paper
};

struct Page {
    QImage image;
    QImage text; // the printed text alone
};

// Tinted paper with text, the seals stamped over it (ink multiplies with what
// lies under it, as ink on paper does), blurred and noisy.
Page pageOf(QSizeF sizeMm, double perMm, const std::vector<Stamp>& stamps, bool withText = true)
{
    const QSize size((sizeMm * perMm).toSize());
    Page page;
    page.text = withText ? printedText(size, perMm, QRectF(QPointF(5, 5), sizeMm - QSizeF(10, 10)))
                         : QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (!withText)
        page.text.fill(Qt::transparent);
    QImage image(size, QImage::Format_RGB32);
    image.fill(kPaper);
    QPainter painter(&image);
    painter.drawImage(0, 0, page.text);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stamp& stamp : stamps) {
        painter.save();
        painter.scale(perMm, perMm);
        painter.translate(stamp.centreMm);
        painter.rotate(-stamp.turn);
        render::paintDesign(painter, stamp.design);
        painter.restore();
    }
    painter.end();
    page.image = blurred(image);
    addNoise(page.image, 7);
    return page;
}

QString saved(const QTemporaryDir& dir, const QImage& image, const QString& name, double dpi, const char* format)
{
    QImage copy = image;
    if (dpi > 0) {
        copy.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        copy.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
    const QString path = dir.filePath(name);
    if (!copy.save(path, format, QByteArray(format) == "JPEG" ? 70 : -1))
        return {};
    return path;
}

// A JPEG's bytes with its JFIF density changed in place.
QByteArray withDensity(QByteArray jpeg, int unit, int density)
{
    const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
    if (at < 0)
        return {};
    jpeg[at + 7] = char(unit);
    qToBigEndian<quint16>(quint16(density), jpeg.data() + at + 8);
    qToBigEndian<quint16>(quint16(density), jpeg.data() + at + 10);
    return jpeg;
}

// An APP1 EXIF block with only XResolution and ResolutionUnit in IFD0, put right after SOI.
QByteArray withExif(const QByteArray& jpeg, bool little, quint32 numerator, quint32 denominator, quint16 unit)
{
    QByteArray tiff;
    const auto put16 = [&](quint16 v) {
        char b[2];
        little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
        tiff.append(b, 2);
    };
    const auto put32 = [&](quint32 v) {
        char b[4];
        little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
        tiff.append(b, 4);
    };
    tiff.append(little ? "II" : "MM");
    put16(42);
    put32(8);
    put16(2); // entries
    put16(0x011A);
    put16(5);
    put32(1);
    put32(8 + 2 + 2 * 12 + 4); // the rational after the IFD
    put16(0x0128);
    put16(3);
    put32(1);
    put16(unit);
    put16(0);
    put32(0); // no next IFD
    put32(numerator);
    put32(denominator);
    QByteArray segment("\xFF\xE1", 2);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    char length[2];
    qToBigEndian<quint16>(quint16(body.size() + 2), length);
    segment.append(length, 2);
    segment.append(body);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The result's alpha compared with the truth's, both as masks at half strength.
struct Match {
    double covered = 0; // of the truth's ink that shows on the page (not under black print)
    double extra = 0; // of the result's ink where the truth has none, over the truth's ink
    double iou = 0;
    double textLeft = 0; // of the print inside the seal, away from the ink
};

Match compare(const QImage& result, const QImage& truth, const QImage& textUpright)
{
    // The result scaled to the truth's pixel size, centre on centre: the two
    // sizes differ by a pixel's rounding, which must not shift one against the other.
    QImage scaled(truth.size(), QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(truth.width() / 2.0, truth.height() / 2.0);
        painter.scale(double(truth.width()) / result.width(), double(truth.height()) / result.height());
        painter.translate(-result.width() / 2.0, -result.height() / 2.0);
        painter.drawImage(0, 0, result);
    }
    scaled = scaled.convertToFormat(QImage::Format_ARGB32);
    const QImage want = truth.convertToFormat(QImage::Format_ARGB32);
    const QImage print = textUpright.convertToFormat(QImage::Format_ARGB32);
    // Ink under black print, or a pixel from it where the scanner's blur
    // mixes the two, shows black on the page: nothing can tell it is ink.
    const auto hidden = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = std::clamp(x + dx, 0, print.width() - 1), yy = std::clamp(y + dy, 0, print.height() - 1);
                if (qAlpha(print.pixel(xx, yy)) >= 32)
                    return true;
            }
        return false;
    };
    long long shown = 0, covered = 0, extra = 0, either = 0, text = 0, textKept = 0;
    for (int y = 0; y < want.height(); ++y) {
        const auto* got = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        const auto* is = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        const auto* printed = reinterpret_cast<const QRgb*>(print.constScanLine(y));
        for (int x = 0; x < want.width(); ++x) {
            const bool inTruth = qAlpha(is[x]) >= 128, inResult = qAlpha(got[x]) >= 128;
            if (qAlpha(printed[x]) >= 128 && qAlpha(is[x]) == 0) {
                ++text;
                textKept += inResult;
            }
            if ((!inTruth && !inResult) || hidden(x, y))
                continue;
            ++either;
            shown += inTruth;
            covered += inTruth && inResult;
            extra += inResult && !inTruth;
        }
    }
    Match match;
    match.covered = shown ? double(covered) / shown : 0;
    match.extra = shown ? double(extra) / shown : 1;
    match.iou = either ? double(covered) / either : 0;
    match.textLeft = text ? double(textKept) / text : 0;
    return match;
}

// The page's print seen from the seal: upright around its centre, at the truth's size.
QImage printUpright(const QImage& text, QSize truthSize, double scale, QPointF centrePx, double turn)
{
    QImage upright(truthSize, QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::transparent);
    QPainter painter(&upright);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(truthSize.width() / 2.0, truthSize.height() / 2.0);
    painter.scale(scale, scale);
    painter.rotate(turn);
    painter.translate(-centrePx);
    painter.drawImage(0, 0, text);
    painter.end();
    return upright;
}

} // namespace

class SealExtractionTest : public QObject {
    Q_OBJECT

private slots:
    void extractsSealsFromScans_data();
    void extractsSealsFromScans();
    void refuses_data();
    void refuses();
    void measureGivenOverridesResolution();
    void readsResolution_data();
    void readsResolution();
    void readsPdfPage();
    void unreadableFileIsNamed();
};

void SealExtractionTest::extractsSealsFromScans_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<double>("turn");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("askedInk");
    QTest::addColumn<int>("shape");
    // Whether the extraction reaches the goal on this page yet (below).
    QTest::addColumn<bool>("meetsGoal");

    const int red = int(InkColour::Red), blue = int(InkColour::Blue), autoInk = int(InkColour::Auto);
    const int ring = int(extract::SealShape::Round), oval = int(extract::SealShape::Oval),
              square = int(extract::SealShape::Square);
    QTest::newRow("公章 upright PNG 300") << "official"
                                          << "#ff0000" << 0.0 << "PNG" << 300.0 << red << ring << true;
    QTest::newRow("公章 12° JPEG 300") << "official"
                                       << "#e8251e" << 12.0 << "JPEG" << 300.0 << red << ring << true;
    QTest::newRow("公章 -15° PNG 150") << "official"
                                       << "#ff0000" << -15.0 << "PNG" << 150.0 << red << ring << true;
    QTest::newRow("合同专用章 7° JPEG 150") << "contract"
                                            << "#ff0000" << 7.0 << "JPEG" << 150.0 << red << ring << false;
    QTest::newRow("财务专用章 -9° PNG 300") << "finance"
                                            << "#d81e28" << -9.0 << "PNG" << 300.0 << red << ring << true;
    QTest::newRow("发票专用章 10° JPEG 300") << "invoice"
                                             << "#ff0000" << 10.0 << "JPEG" << 300.0 << red << oval << true;
    QTest::newRow("发票专用章 -4° PNG 150") << "invoice"
                                            << "#ff0000" << -4.0 << "PNG" << 150.0 << red << oval << false;
    QTest::newRow("私章 15° PNG 300") << "personal"
                                      << "#ff0000" << 15.0 << "PNG" << 300.0 << red << square << true;
    QTest::newRow("私章 -11° JPEG 150") << "personal"
                                        << "#ff0000" << -11.0 << "JPEG" << 150.0 << red << square << true;
    QTest::newRow("blue 公章 5° JPEG 300") << "official"
                                           << "#1a3caa" << 5.0 << "JPEG" << 300.0 << blue << ring << true;
    QTest::newRow("blue 公章 auto -6° PNG 150") << "official"
                                                << "#1a3caa" << -6.0 << "PNG" << 150.0 << autoInk << ring << false;
}

void SealExtractionTest::extractsSealsFromScans()
{
    QFETCH(QString, preset);
    QFETCH(QString, colour);
    QFETCH(double, turn);
    QFETCH(QString, format);
    QFETCH(double, dpi);
    QFETCH(int, askedInk);
    QFETCH(int, shape);
    QFETCH(bool, meetsGoal);

    const SealDesign design = sealOf(preset, colour);
    const double perMm = dpi / 25.4;
    const QPointF centreMm(52, 48);
    const Page page = pageOf(QSizeF(110, 100), perMm, { { design, centreMm, turn } });
    QTemporaryDir dir;
    const QString path = saved(dir, page.image, QStringLiteral("scan.") + format.toLower(), dpi, qPrintable(format));
    QVERIFY(!path.isEmpty());

    QString error;
    const Scan scan = readScan(path, 1, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(scan.dpi);
    QVERIFY(std::abs(*scan.dpi - dpi) < 0.1);

    ExtractRequest request;
    request.colour = InkColour(askedInk);
    const ExtractedSeal seal = extractSeal(scan, request);
    QVERIFY2(seal.ok(), qPrintable(seal.error));
    QCOMPARE(int(seal.shape), shape);
    QCOMPARE(int(seal.colour), askedInk == int(InkColour::Auto) ? int(InkColour::Blue) : askedInk);

    // True size, from the file's resolution.
    // Within 1 %, or two scan pixels where that is finer than the scan: JPEG
    // keeps the colour at half resolution, so the ink's edge is known to a colour pixel, two of the scan's.
    const double pixelMm = 25.4 / dpi;
    QVERIFY2(std::abs(seal.sizeMm.width() - design.shape.width) <= std::max(0.01 * design.shape.width, 2 * pixelMm),
        qPrintable(QStringLiteral("width %1 mm").arg(seal.sizeMm.width())));
    QVERIFY2(std::abs(seal.sizeMm.height() - design.shape.height) <= std::max(0.01 * design.shape.height, 2 * pixelMm),
        qPrintable(QStringLiteral("height %1 mm").arg(seal.sizeMm.height())));
    const double printedWidthMm = seal.seal.width() / (seal.seal.dotsPerMeterX() / 1000.0);
    QVERIFY(std::abs(printedWidthMm - seal.sizeMm.width()) < 0.05 * 25.4 / dpi + 0.3);
    QVERIFY2(std::abs(seal.turnDegrees - turn) <= 1.0, qPrintable(QStringLiteral("turn %1°").arg(seal.turnDegrees)));

    // The outline is where the seal was stamped.
    const QPointF centrePx = centreMm * perMm;
    QVERIFY(std::abs(seal.outlineInScan.boundingRect().center().x() - centrePx.x()) < 2);
    QVERIFY(std::abs(seal.outlineInScan.boundingRect().center().y() - centrePx.y()) < 2);

    // Its colour is the ink's, clean: no paper or print mixed into it.
    const QColor want(colour);
    QColor got;
    for (int y = 0; y < seal.seal.height() && !got.isValid(); ++y)
        for (int x = 0; x < seal.seal.width(); ++x)
            if (qAlpha(seal.seal.pixel(x, y)) == 255) {
                got = QColor::fromRgb(seal.seal.pixel(x, y));
                break;
            }
    QVERIFY(got.isValid());
    // Multiplied with the tinted paper, the ink can only be darker than drawn.
    QVERIFY2(
        std::abs(got.hueF() - want.hueF()) < 0.04 || std::abs(got.hueF() - want.hueF()) > 0.96, qPrintable(got.name()));
    QVERIFY2(got.saturationF() > 0.75, qPrintable(got.name()));

    // The truth at the result's own pixel size: the measure's error is checked above.
    const QImage truth = truthOf(design, seal.seal.size());
    const double scale = seal.seal.width() / design.shape.width / perMm;
    const Match match = compare(seal.seal, truth, printUpright(page.text, truth.size(), scale, centrePx, turn));
    const QString measures = QStringLiteral("covered %1 extra %2 IoU %3 print left %4")
                                 .arg(match.covered)
                                 .arg(match.extra)
                                 .arg(match.iou)
                                 .arg(match.textLeft);
    qInfo() << "size" << seal.sizeMm << "turn" << seal.turnDegrees << measures;
    QVERIFY2(match.textLeft <= 0.01, qPrintable(measures));
    // Floors: just below what the extraction reaches today on every one of
    // these pages (blurred by a pixel either way, then JPEG), so that it gets no worse.
    QVERIFY2(match.covered >= 0.87, qPrintable(measures));
    QVERIFY2(match.extra <= 0.06, qPrintable(measures));
    QVERIFY2(match.iou >= 0.845, qPrintable(measures));
    // The goal: at least 92 % of the true ink covered, at most 3 % extra,
    // IoU 0.9, the size within 1 %. The pages at 150 dpi whose strokes are
    // about a pixel wide (the invoice seal's FangSong, the contract seal
    // through JPEG, the blue seal) do not reach it yet: such strokes come
    // out partly lost or a pixel off the truth's. A page that starts to
    // reach it is reported (XPASS) so that the table is brought up to date.
    const bool sizeWithin = std::abs(seal.sizeMm.width() - design.shape.width) <= 0.01 * design.shape.width
        && std::abs(seal.sizeMm.height() - design.shape.height) <= 0.01 * design.shape.height;
    const bool goal = match.covered >= 0.92 && match.extra <= 0.03 && match.iou >= 0.9 && sizeWithin;
    if (!meetsGoal)
        QEXPECT_FAIL("",
            "strokes of about a pixel at 150 dpi come out partly lost or a pixel off: below the goal of 92 % "
            "covered, 3 % extra, IoU 0.9",
            Continue);
    QVERIFY2(goal, qPrintable(measures));
}

void SealExtractionTest::refuses_data()
{
    QTest::addColumn<int>("seals");
    QTest::addColumn<QPointF>("firstMm");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QString>("says");

    QTest::newRow("no seal") << 0 << QPointF() << "PNG" << 200.0 << QStringLiteral("没有找到");
    QTest::newRow("two seals") << 2 << QPointF(30, 50) << "PNG" << 200.0 << QStringLiteral("不止一枚");
    QTest::newRow("cut by the left edge") << 1 << QPointF(12, 50) << "PNG" << 200.0 << QStringLiteral("边缘");
    QTest::newRow("cut by the bottom edge") << 1 << QPointF(60, 92) << "JPEG" << 200.0 << QStringLiteral("边缘");
    QTest::newRow("no size known") << 1 << QPointF(55, 50) << "JPEG" << 0.0 << QStringLiteral("外径");
}

void SealExtractionTest::refuses()
{
    QFETCH(int, seals);
    QFETCH(QPointF, firstMm);
    QFETCH(QString, format);
    QFETCH(double, dpi);
    QFETCH(QString, says);

    std::vector<Stamp> stamps;
    if (seals >= 1)
        stamps.push_back({ sealOf(QStringLiteral("official")), firstMm, 4 });
    if (seals >= 2)
        stamps.push_back({ sealOf(QStringLiteral("contract")), firstMm + QPointF(50, 2), -3 });
    const double perMm = (dpi > 0 ? dpi : 200) / 25.4;
    const Page page = pageOf(QSizeF(120, 100), perMm, stamps);
    QTemporaryDir dir;
    // No resolution: Qt writes its 96-dpi default, which says nothing.
    const QString path = saved(dir, page.image, QStringLiteral("scan.") + format.toLower(), dpi, qPrintable(format));
    QString error;
    const Scan scan = readScan(path, 1, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(scan.dpi.has_value(), dpi > 0);

    const ExtractedSeal seal = extractSeal(scan, ExtractRequest {});
    QVERIFY(!seal.ok());
    QVERIFY2(seal.error.contains(says), qPrintable(seal.error));
    QVERIFY(isChinese(seal.error));
    QVERIFY(!seal.error.contains(QLatin1Char('\n')));
    QVERIFY(seal.seal.isNull());
    // Only a missing size is mended by giving it.
    QCOMPARE(seal.sizeUnknown, dpi == 0);
    QVERIFY(seal.outlineInScan.isEmpty());
}

void SealExtractionTest::measureGivenOverridesResolution()
{
    // The file says nothing of its resolution; the seal's measure does, and it wins over a wrong resolution given.
    const SealDesign design = sealOf(QStringLiteral("invoice"));
    const double perMm = 200 / 25.4;
    const Page page = pageOf(QSizeF(100, 80), perMm, { { design, QPointF(50, 40), 3 } });
    QTemporaryDir dir;
    const QString path = saved(dir, page.image, QStringLiteral("scan.jpg"), 0, "JPEG");
    QString error;
    const Scan scan = readScan(path, 1, &error);
    QVERIFY(!scan.dpi);

    ExtractRequest request;
    request.diameterMm = 40;
    request.scanDpi = 600;
    const ExtractedSeal seal = extractSeal(scan, request);
    QVERIFY2(seal.ok(), qPrintable(seal.error));
    QCOMPARE(seal.sizeMm.width(), 40.0);
    QVERIFY2(std::abs(seal.sizeMm.height() - 30) <= 0.3, qPrintable(QString::number(seal.sizeMm.height())));
    QVERIFY(std::abs(seal.seal.dotsPerMeterX() - perMm * 1000) <= 0.01 * perMm * 1000);

    // A resolution given is used when no measure is.
    request.diameterMm.reset();
    request.scanDpi = 200;
    const ExtractedSeal byDpi = extractSeal(scan, request);
    QVERIFY2(byDpi.ok(), qPrintable(byDpi.error));
    QVERIFY(std::abs(byDpi.sizeMm.width() - 40) <= 0.4);

    // The turn given is the turn undone.
    request.turnDegrees = 0;
    const ExtractedSeal asGiven = extractSeal(scan, request);
    QVERIFY(asGiven.ok());
    QCOMPARE(asGiven.turnDegrees, 0.0);
}

void SealExtractionTest::readsResolution_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("expected"); // 0: none

    QTest::newRow("PNG pHYs 150 dpi") << "png150" << 150.0;
    QTest::newRow("PNG pHYs 300 dpi") << "png300" << 300.0;
    QTest::newRow("PNG at Qt's 96-dpi default") << "png96" << 0.0;
    QTest::newRow("JFIF 200 per inch") << "jfif200" << 200.0;
    QTest::newRow("JFIF 118 per cm") << "jfifcm" << 118 * 2.54;
    QTest::newRow("JFIF density without unit") << "jfifnounit" << 0.0;
    QTest::newRow("JFIF at Qt's 96-dpi default") << "jfif96" << 0.0;
    QTest::newRow("JFIF 72 per inch") << "jfif72" << 0.0;
    QTest::newRow("EXIF little-endian 240 per inch") << "exifII" << 240.0;
    QTest::newRow("EXIF big-endian 100 per cm, JFIF without unit") << "exifMMcm" << 254.0;
    QTest::newRow("EXIF 72 and JFIF 300 per inch") << "exif72jfif300" << 300.0;
}

void SealExtractionTest::readsResolution()
{
    QFETCH(QString, kind);
    QFETCH(double, expected);

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(kPaper);
    QTemporaryDir dir;
    QString path;
    if (kind.startsWith(QLatin1String("png"))) {
        path = saved(dir, image, QStringLiteral("a.png"), kind.mid(3).toDouble(), "PNG");
    } else {
        const QString plain = saved(dir, image, QStringLiteral("plain.jpg"), 96, "JPEG");
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray jpeg = file.readAll();
        QByteArray bytes = jpeg;
        if (kind == QLatin1String("jfif200"))
            bytes = withDensity(jpeg, 1, 200);
        else if (kind == QLatin1String("jfifcm"))
            bytes = withDensity(jpeg, 2, 118);
        else if (kind == QLatin1String("jfifnounit"))
            bytes = withDensity(jpeg, 0, 300);
        else if (kind == QLatin1String("jfif72"))
            bytes = withDensity(jpeg, 1, 72);
        else if (kind == QLatin1String("exifII"))
            bytes = withExif(jpeg, true, 240, 1, 2);
        else if (kind == QLatin1String("exifMMcm"))
            bytes = withExif(withDensity(jpeg, 0, 1), false, 1000, 10, 3);
        else if (kind == QLatin1String("exif72jfif300"))
            bytes = withExif(withDensity(jpeg, 1, 300), true, 72, 1, 2);
        QVERIFY(!bytes.isEmpty());
        path = dir.filePath(QStringLiteral("a.jpg"));
        QVERIFY(writeFile(path, bytes));
    }
    QString error;
    const Scan scan = readScan(path, 1, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(scan.image.size(), image.size());
    if (expected == 0) {
        QVERIFY2(!scan.dpi, qPrintable(QString::number(scan.dpi.value_or(0))));
    } else {
        QVERIFY(scan.dpi);
        QVERIFY2(std::abs(*scan.dpi - expected) < 0.1, qPrintable(QString::number(*scan.dpi)));
    }
}

void SealExtractionTest::readsPdfPage()
{
    // A page 150 × 120 mm with a 公章 at (60, 55) mm on its second page.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.pdf"));
    const SealDesign design = sealOf(QStringLiteral("official"));
    {
        QPdfWriter writer(path);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QSizeF(150, 120), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        const double perMm = 1200 / 25.4;
        painter.setPen(Qt::black);
        painter.drawText(QPointF(20 * perMm, 20 * perMm), QStringLiteral("第一页"));
        writer.newPage();
        painter.scale(perMm, perMm);
        painter.translate(60, 55);
        render::paintDesign(painter, design);
        painter.end();
    }
    QString error;
    const Scan scan = readScan(path, 2, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(scan.dpi);
    QCOMPARE(*scan.dpi, 300.0);
    QVERIFY(std::abs(scan.image.width() - 150 / 25.4 * 300) <= 2);
    QVERIFY(std::abs(scan.image.height() - 120 / 25.4 * 300) <= 2);

    const ExtractedSeal seal = extractSeal(scan, ExtractRequest {});
    QVERIFY2(seal.ok(), qPrintable(seal.error));
    QVERIFY2(std::abs(seal.sizeMm.width() - 42) <= 0.42, qPrintable(QString::number(seal.sizeMm.width())));
    QVERIFY(std::abs(seal.turnDegrees) <= 1);
    const QPointF centre = seal.outlineInScan.boundingRect().center() / (300 / 25.4);
    QVERIFY(std::abs(centre.x() - 60) < 0.3 && std::abs(centre.y() - 55) < 0.3);

    // A page past the end is refused, naming the file.
    const Scan none = readScan(path, 3, &error);
    QVERIFY(none.image.isNull());
    QVERIFY2(error.contains(QStringLiteral("scan.pdf")) && isChinese(error), qPrintable(error));
}

void SealExtractionTest::unreadableFileIsNamed()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("坏扫描.png"));
    QVERIFY(writeFile(broken, QByteArray("\x89PNG\r\n\x1a\nnot really", 18)));
    QString error;
    Scan scan = readScan(broken, 1, &error);
    QVERIFY(scan.image.isNull());
    QVERIFY2(error.contains(QStringLiteral("坏扫描.png")) && isChinese(error), qPrintable(error));

    scan = readScan(dir.filePath(QStringLiteral("missing.jpg")), 1, &error);
    QVERIFY(scan.image.isNull());
    QVERIFY2(error.contains(QStringLiteral("missing.jpg")), qPrintable(error));

    const QString pdf = dir.filePath(QStringLiteral("broken.pdf"));
    QVERIFY(writeFile(pdf, QByteArray("%PDF-1.7\nnothing here")));
    scan = readScan(pdf, 1, &error);
    QVERIFY(scan.image.isNull());
    QVERIFY2(error.contains(QStringLiteral("broken.pdf")), qPrintable(error));
}

QTEST_MAIN(SealExtractionTest)
#include "tst_seal_extraction.moc"
