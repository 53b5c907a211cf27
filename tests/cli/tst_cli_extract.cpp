// Taking a seal off a scan through the built program, as a user runs it:
// each kind of file it writes is read back by other programs (ImageMagick's
// identify for the PNG's resolution, MuPDF for the SVG, poppler for the PDF)
// and compared with the seal that was painted on the page.

#include "design_painter.h"
#include "design_presets.h"
#include "render_process.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using chopmark::test::runRender;

namespace {

// The scale shared by the painted seal, the page's stated resolution and the expected sizes: 300 /
// 25.4 is about 11.81 pixels per millimetre.
constexpr double kDpi = 300;
constexpr double kMmPerInch = 25.4;

// The seal at 300 dpi on nothing, its outline filling the picture.
QImage sealOf(chopmark::design::SealKind kind)
{
    // A copy, so the changes below stay out of the shared preset.
    chopmark::design::SealDesign design = *chopmark::design::presetForKind(kind);
    design.main.text = QStringLiteral("北京星辰科技有限公司");
    // With no paper painted, the alpha channel alone marks the ink. inkMatch relies on this for
    // the seal it compares with.
    design.paper = chopmark::design::Paper::Transparent;
    design.color = QStringLiteral("#e01010");
    const double perMm = kDpi / kMmPerInch;
    // A 42 mm seal gives 42 * 11.811 = 496.06, rounded to 496 pixels.
    QImage image(int(std::lround(design.shape.width * perMm)), int(std::lround(design.shape.height * perMm)),
        QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The design is drawn in millimetres around the origin. Painter transforms apply last first,
    // so points are scaled to pixels and then moved to the centre; swapping the calls would scale
    // the offset too.
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.scale(perMm, perMm);
    chopmark::render::paintDesign(painter, design);
    return image;
}

// A page at 300 dpi with lines of black print, and the seals at the given
// top-left corners in pixels.
QImage pageWith(const QList<QPair<QImage, QPoint>>& seals, QSize size = QSize(1200, 900))
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(QColor(250, 249, 244));
    QPainter painter(&page);
    painter.setPen(QPen(Qt::black, 3));
    // Lines lie at y = 80, 150, 220 and so on. A 496-pixel seal placed at y = 200 is crossed by
    // seven of them, from 220 to 640, so the extraction has to separate red from black.
    for (int y = 80; y < size.height(); y += 70)
        painter.drawLine(60, y, size.width() - 60, y);
    // Seals go on after the print, which stays visible through their transparent parts.
    for (const auto& [seal, at] : seals)
        painter.drawImage(at, seal);
    // The painter has to let go of the page before the page is changed further and returned.
    painter.end();
    // 11811 dots per metre, saved with the picture. This is what lets the program work out
    // millimetres when no size option is given.
    const int perMetre = int(std::lround(kDpi / kMmPerInch * 1000));
    page.setDotsPerMeterX(perMetre);
    page.setDotsPerMeterY(perMetre);
    return page;
}

// Arguments go to the program as a list, without a shell, so spaces and percent signs need no
// quoting. Callers that pass no status judge by the returned stdout; a crash gives status -1.
QString run(const QString& program, const QStringList& args, int* status = nullptr)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(60000);
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// How well the red ink of a picture (on white, or on see-through paper)
// matches the seal's: intersection over union of the two
// masks, the picture scaled to the seal's pixels.
double inkMatch(const QImage& picture, const QImage& seal)
{
    // Forcing the picture to the seal's pixel size removes any difference in scale or proportion,
    // so this compares shapes only. The tests check the size in millimetres separately.
    const QImage got = picture.convertToFormat(QImage::Format_ARGB32)
                           .scaled(seal.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage want = seal.convertToFormat(QImage::Format_ARGB32);
    // For example, 90 shared pixels out of 100 inked in either mask give 0.9. Missing ink and
    // extra ink both lower the result; leftover black print also counts as ink, since its green is
    // low.
    long long both = 0, either = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb g = got.pixel(x, y);
            // Red ink, at least half opaque: white paper has its green, see-through paper no alpha.
            const bool inGot = qAlpha(g) >= 128 && qGreen(g) < 128;
            const bool inWant = qAlpha(want.pixel(x, y)) >= 128;
            both += inGot && inWant;
            either += inGot || inWant;
        }
    // With no ink in either picture the result is 0, a mismatch, and not a division by zero.
    return either ? double(both) / double(either) : 0;
}

} // namespace

class CliExtractTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so scan.png is fresh each
    // time. The seal covers x 300 to 796 and y 200 to 696, well inside the page.
    void init()
    {
        QVERIFY(folder_.isValid());
        seal_ = sealOf(chopmark::design::SealKind::Official);
        QVERIFY(!seal_.isNull());
        QVERIFY(pageWith({ { seal_, QPoint(300, 200) } }).save(folder_.filePath("scan.png")));
    }

    void writesPngAtTrueSize()
    {
        const auto result = runRender({ "--extract", "scan.png", "-o", "seal.png" }, folder_.path());
        QCOMPARE(result.status, 0);
        QVERIFY2(result.out.contains(QStringLiteral("圆形印章")), qPrintable(result.out));
        // The resolution as another program reads it, and the size it gives.
        const QStringList identified = run(
            IDENTIFY, { "-units", "PixelsPerInch", "-format", "%w %h %x %[channels]", folder_.filePath("seal.png") })
                                           .split(' ');
        // The format string asks for width, height, resolution and channels. The count is checked
        // before the fields are taken by index.
        QCOMPARE(identified.size(), 4);
        const double dpi = identified[2].toDouble();
        // Pixels over dots per inch gives inches: 496 / 300 * 25.4 is about 42 mm. The 1 % allowed
        // below is 0.42 mm, about 5 pixels.
        const double widthMm = identified[0].toDouble() / dpi * kMmPerInch;
        const double presetMm = chopmark::design::presetForKind(chopmark::design::SealKind::Official)->shape.width;
        QVERIFY2(std::abs(widthMm - presetMm) <= 0.01 * presetMm, qPrintable(identified.join(' ')));
        QVERIFY2(identified[3].contains('a'), "the seal's paper is see-through");
        QImage picture(folder_.filePath("seal.png"));
        // The corner of the square picture lies outside the round outline, so no page colour may
        // remain there.
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
        QVERIFY2(inkMatch(picture, seal_) >= 0.8, qPrintable(QString::number(inkMatch(picture, seal_))));
    }

    // Both formats are checked in three ways: the stated size, the absence of an embedded picture,
    // and the ink once another program has drawn it.
    void writesSvgAndPdfAsVectors()
    {
        const double presetMm = chopmark::design::presetForKind(chopmark::design::SealKind::Official)->shape.width;
        QCOMPARE(runRender({ "--extract", "scan.png", "-o", "seal.svg" }, folder_.path()).status, 0);
        QCOMPARE(runRender({ "--extract", "scan.png", "-o", "seal.pdf" }, folder_.path()).status, 0);

        // The PDF's page is the seal's size, with no picture in it: the ink is outlines.
        const QString info = run(PDFINFO, { folder_.filePath("seal.pdf") });
        // Points are 1/72 inch, so 42 mm should appear as about 119.06 pts.
        const QRegularExpressionMatch size
            = QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        QVERIFY(std::abs(size.captured(1).toDouble() / 72 * kMmPerInch - presetMm) <= 0.01 * presetMm);
        const QStringList images
            = run(PDFIMAGES, { "-list", folder_.filePath("seal.pdf") }).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(images.size(), 2); // the two heading lines, no image

        int status = -1;
        // -singlefile leaves out the page number, and the tool adds the ending itself, giving
        // from-pdf.png.
        run(PDFTOPPM,
            { "-r", "300", "-png", "-singlefile", folder_.filePath("seal.pdf"), folder_.filePath("from-pdf") },
            &status);
        QCOMPARE(status, 0);
        const QImage fromPdf(folder_.filePath("from-pdf.png"));
        QVERIFY(!fromPdf.isNull());
        QVERIFY2(inkMatch(fromPdf, seal_) >= 0.8, qPrintable(QString::number(inkMatch(fromPdf, seal_))));

        // The SVG's own width in millimetres, and its ink drawn by MuPDF.
        QFile svg(folder_.filePath("seal.svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const QByteArray svgText = svg.readAll();
        // The white space required before width keeps names such as stroke-width from matching,
        // and [^>]* keeps the search within the svg tag. The unit must be mm.
        const QRegularExpressionMatch width
            = QRegularExpression(QStringLiteral(R"(<svg[^>]*\swidth="([\d.]+)mm")")).match(QString::fromUtf8(svgText));
        QVERIFY2(width.hasMatch(), svgText.left(400).constData());
        QVERIFY(std::abs(width.captured(1).toDouble() - presetMm) <= 0.01 * presetMm);
        QVERIFY(!svgText.contains("<image"));
        // Drawn at 300 dpi like the seal, so little scaling is left for inkMatch to do.
        run(MUTOOL, { "draw", "-q", "-r", "300", "-o", folder_.filePath("from-svg.png"), folder_.filePath("seal.svg") },
            &status);
        QCOMPARE(status, 0);
        const QImage fromSvg(folder_.filePath("from-svg.png"));
        QVERIFY(!fromSvg.isNull());
        QVERIFY2(inkMatch(fromSvg, seal_) >= 0.8, qPrintable(QString::number(inkMatch(fromSvg, seal_))));
    }

    // The extracted seal must also work as a design: saved as .seal.json, then drawn by a second
    // run through --design.
    void writesAPictureDesignThatDraws()
    {
        QCOMPARE(runRender({ "--extract", "scan.png", "-o", "seal.seal.json" }, folder_.path()).status, 0);
        QFile file(folder_.filePath("seal.seal.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(root.value("kind").toString(), QStringLiteral("picture"));
        // The design's text is the scan's file name without its ending.
        QCOMPARE(root.value("main").toObject().value("text").toString(), QStringLiteral("scan"));
        // The design drawn again, at its own size, holds the same seal.
        QCOMPARE(
            runRender({ "--design", "seal.seal.json", "--dpi", "300", "-o", "again.png" }, folder_.path()).status, 0);
        const QJsonObject shape = root.value("shape").toObject();
        QVERIFY(std::abs(shape.value("width").toDouble() - 42) <= 0.42);
        // Drawn with its page's margin around the seal: the seal is the middle.
        const QImage again(folder_.filePath("again.png"));
        // Cuts a seal-sized area from the centre. A picture 520 pixels wide, for instance, would
        // lose (520 - 496) / 2 = 12 on the left. Comparing the whole picture would squeeze the
        // margin in and shift the ink.
        const QRect middle(
            (again.width() - seal_.width()) / 2, (again.height() - seal_.height()) / 2, seal_.width(), seal_.height());
        QVERIFY2(inkMatch(again.copy(middle), seal_) >= 0.8,
            qPrintable(QString::number(inkMatch(again.copy(middle), seal_))));
    }

    void takesTheSizeGivenAndThePage()
    {
        // A photo's JPEG states the camera's 72 dpi, which is no resolution
        // of the paper: the size must be given.
        QImage jpeg = pageWith({ { seal_, QPoint(300, 200) } });
        // 72 / 0.0254 = 2834.6, rounded to 2835 dots per metre.
        jpeg.setDotsPerMeterX(2835);
        jpeg.setDotsPerMeterY(2835);
        QVERIFY(jpeg.save(folder_.filePath("photo.jpg"), "JPEG", 90));
        auto result = runRender({ "--extract", "photo.jpg", "-o", "photo-seal.png" }, folder_.path());
        // The run must fail and name an option that supplies the size, rather than write a seal of
        // a guessed size.
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("--diameter")), qPrintable(result.err));
        QVERIFY(!QFile::exists(folder_.filePath("photo-seal.png")));

        // Two rows state the seal's width directly. The third states the scan's resolution: 496
        // pixels at 150 dpi are twice as wide as at 300, so 84 mm.
        const struct {
            QStringList size;
            double widthMm;
        } sizes[]
            = { { { "--diameter", "40" }, 40 }, { { "--size", "45" }, 45 }, { { "--scan-dpi", "150" }, 2 * 42.0 } };
        for (const auto& [size, widthMm] : sizes) {
            // Each pass overwrites seal.pdf, so the status is checked before the page size is
            // read.
            result = runRender(QStringList { "--extract", "photo.jpg", "-o", "seal.pdf" } + size, folder_.path());
            QCOMPARE(result.status, 0);
            const QRegularExpressionMatch page = QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x)"))
                                                     .match(run(PDFINFO, { folder_.filePath("seal.pdf") }));
            QVERIFY(page.hasMatch());
            const double mm = page.captured(1).toDouble() / 72 * kMmPerInch;
            QVERIFY2(std::abs(mm - widthMm) <= 0.01 * widthMm, qPrintable(size.join(' ') + ": " + QString::number(mm)));
        }

        // The second page of a scanned PDF.
        {
            // The inner scope matters: the painter and then the writer are destroyed at its end,
            // which completes the file before the program opens it.
            QPdfWriter pdf(folder_.filePath("scanned.pdf"));
            // At this resolution one image pixel covers one device unit, so the 1200 by 900
            // picture fills the page of 101.6 by 76.2 mm exactly.
            pdf.setResolution(int(kDpi));
            pdf.setPageSize(
                QPageSize(QSizeF(1200 / kDpi * kMmPerInch, 900 / kDpi * kMmPerInch), QPageSize::Millimeter));
            // Without margins the painter's origin is the corner of the paper.
            pdf.setPageMargins(QMarginsF());
            QPainter painter(&pdf);
            painter.drawImage(0, 0, pageWith({}));
            pdf.newPage();
            painter.drawImage(0, 0, pageWith({ { seal_, QPoint(300, 200) } }));
        }
        result = runRender({ "--extract", "scanned.pdf", "--page", "2", "-o", "p2.png" }, folder_.path());
        QCOMPARE(result.status, 0);
        QVERIFY2(inkMatch(QImage(folder_.filePath("p2.png")), seal_) >= 0.8, "the seal of page 2");
        // Without --page the first page is taken. It has only print, so the run must fail and not
        // go on to the seal on page 2.
        result = runRender({ "--extract", "scanned.pdf", "-o", "p1.png" }, folder_.path());
        QCOMPARE(result.status, 1);
        QVERIFY(!QFile::exists(folder_.filePath("p1.png")));
        // The PDF has two pages, so page 3 is past its end.
        result = runRender({ "--extract", "scanned.pdf", "--page", "3", "-o", "p3.png" }, folder_.path());
        QCOMPARE(result.status, 1);
        QVERIFY(!QFile::exists(folder_.filePath("p3.png")));
    }

    // Status 1 goes with an input or size that gives no usable seal, status 2 with options refused
    // on their own. The message column is a part of stderr, in most rows the input's file name.
    void refuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no seal") << QStringList { "--extract", "blank.png", "-o", "out.png" } << 1 << "blank.png";
        QTest::newRow("two seals") << QStringList { "--extract", "two.png", "-o", "out.png" } << 1 << "two.png";
        QTest::newRow("cut by the edge") << QStringList { "--extract", "cut.png", "-o", "out.png" } << 1 << "cut.png";
        QTest::newRow("blue asked, red there")
            << QStringList { "--extract", "scan.png", "--colour", "blue", "-o", "out.png" } << 1 << "scan.png";
        QTest::newRow("not a picture") << QStringList { "--extract", "words.png", "-o", "out.png" } << 1 << "words.png";
        QTest::newRow("missing") << QStringList { "--extract", "none.png", "-o", "out.png" } << 1 << "none.png";
        // 496 pixels at 10 dpi would make a seal about 1260 mm wide.
        QTest::newRow("a size out of reach")
            << QStringList { "--extract", "scan.png", "--scan-dpi", "10", "-o", "out.png" } << 1 << "300";
        QTest::newRow("unknown ending") << QStringList { "--extract", "scan.png", "-o", "out.jpg" } << 2
                                        << ".seal.json";
        QTest::newRow("two sizes") << QStringList { "--extract", "scan.png", "--diameter", "40", "--scan-dpi", "300",
            "-o", "out.png" } << 2 << "--diameter 和 --scan-dpi";
    }

    void refuses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The inputs are made again for each row, so a row also works when run alone.
        QVERIFY(pageWith({}).save(folder_.filePath("blank.png")));
        // The seals cover x 30 to 526 and 650 to 1146, so they are apart and whole on the wider
        // page, and only their number is a reason to refuse.
        QVERIFY(pageWith({ { seal_, QPoint(30, 200) }, { seal_, QPoint(650, 200) } }, QSize(1300, 900))
                    .save(folder_.filePath("two.png")));
        // The left 150 of the seal's 496 pixels fall off the page.
        QVERIFY(pageWith({ { seal_, QPoint(-150, 200) } }).save(folder_.filePath("cut.png")));
        QFile words(folder_.filePath("words.png"));
        QVERIFY(words.open(QIODevice::WriteOnly) && words.write("not a picture at all") > 0);
        // Closing writes out the buffered text, so the program finds the content and not an empty
        // file.
        words.close();

        const auto result = runRender(args, folder_.path());
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // One line break means one message: a refusal must not add a usage text or a second
        // complaint.
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY(!QFile::exists(folder_.filePath("out.png")));
        QVERIFY(!QFile::exists(folder_.filePath("out.jpg")));
    }

private:
    QTemporaryDir folder_;
    // The seal as painted, before any page or file format touched it. It is the reference for each
    // inkMatch call.
    QImage seal_;
};

QTEST_MAIN(CliExtractTest)
#include "tst_cli_extract.moc"
