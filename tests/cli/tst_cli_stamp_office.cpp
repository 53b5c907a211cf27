// Stamping as offices do, through the built program: seals on found words,
// several seals from a plan, a folder of documents, natural variation.
// pdftoppm draws the results; the seals are found by their red ink.

#include "render_process.h"

#include "test_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <optional>

namespace {

// Used both to draw the pages and to convert pixels back to millimetres; one pixel is 0.127 mm.
constexpr double kDpi = 200;
constexpr double kMmPerPixel = 25.4 / kDpi;
constexpr double kA4Width = 210;
constexpr double kA4Height = 297;
constexpr double kWriterDpi = 1200;
constexpr double kFontMm = 5;
// Wider than the edge tolerance, because initTestCase already accepts that a PDF reader sees the
// words up to 0.3 mm from where the font's measures put them.
constexpr double kCentreTolerance = 0.5; // mm: a seal on found words
constexpr double kEdgeTolerance = 0.3; // mm
constexpr double kContractSealMm = 40; // the contract preset's width

// The plans below spell these words out again in their JSON, so a change here has to be made there
// too.
const QString kFirstParty = QStringLiteral("甲方（盖章）");
const QString kSecondParty = QStringLiteral("乙方（盖章）");
const QString kNumber = QStringLiteral("合同编号");

using Run = chopmark::test::RenderRun;

Run run(const QStringList& args, const QString& folder)
{
    return chopmark::test::runRender(args, folder);
}

using chopmark::test::readFile;
using chopmark::test::writeFile;

// Words written on the contract, where a reader finds them.
struct Words {
    // Counted from 1, as on the command line and in pdftoppm.
    int page;
    QString text;
    QPointF baselineMm; // the start of the words' baseline, from the page's top-left corner
    QRectF boxMm; // filled in as they are written: advance by ascent plus descent
};

// Two A4 pages of a contract in a CJK face; every place the test expects a
// seal is worked out from the face's own measures here, not from the program.
std::vector<Words> contractWords()
{
    // The entries must stay in page order, since makeContract only moves forward. Both parties'
    // words stand on both pages, which the occurrence tests count on, while the contract number is
    // on page 1 only.
    return {
        { 1, kNumber, { 20, 40 }, {} },
        { 1, kFirstParty, { 25, 262 }, {} },
        { 1, kSecondParty, { 115, 262 }, {} },
        { 2, kFirstParty, { 25, 110 }, {} },
        { 2, kSecondParty, { 115, 110 }, {} },
    };
}

// Writes the words into a PDF and fills in the boxMm of each entry on the way, so the list is only
// fit for centreOf after this call.
QByteArray makeContract(std::vector<Words>& words)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(int(kWriterDpi));
    // Zero margins put the painter's origin at the corner of the sheet, so baselineMm needs
    // scaling but no shift.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    const double pixelsPerMm = kWriterDpi / 25.4;
    QFont font;
    font.setFamilies({ "Noto Serif CJK SC", "Noto Sans CJK SC" });
    // 5 mm at 1200 dpi is 236.2 units, rounded to 236, because QFont takes whole pixels.
    font.setPixelSize(int(std::lround(kFontMm * pixelsPerMm)));
    painter.setFont(font);
    // The writer is passed as the device so that the measures come at its 1200 dpi, the same units
    // as the drawing.
    const QFontMetricsF metrics(font, &writer);
    int page = 1;
    for (Words& w : words) {
        // A loop rather than a single step, so the list may skip a page and leave it blank.
        while (page < w.page) {
            writer.newPage();
            ++page;
        }
        const QPointF baseline = w.baselineMm * pixelsPerMm;
        painter.drawText(baseline, w.text);
        // drawText places the baseline, so the top of the box is one ascent above it.
        const QRectF box(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(w.text),
            metrics.ascent() + metrics.descent());
        w.boxMm = QRectF(box.topLeft() / pixelsPerMm, box.size() / pixelsPerMm);
    }
    // The PDF is complete only once the painter has ended; the bytes must not be used before.
    painter.end();
    return bytes;
}

// Black text fails on red, and white paper fails on green and blue. Pale pixels at the edge of the
// ink do not count either, which can make a box a fraction of a pixel tight.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The red ink inside a part of the page (mm), in mm; empty when there is none.
QRectF redBox(const QImage& image, const QRectF& partMm = QRectF(0, 0, kA4Width, kA4Height))
{
    // The part is cut to the image, so a window may reach over the edge of the page. At 0.127 mm a
    // pixel, a window that starts at 165 mm begins at column 1299. A null image makes x1 and y1
    // -1, so neither loop runs and the box is empty.
    const int x0 = std::max(0, int(partMm.left() / kMmPerPixel));
    const int y0 = std::max(0, int(partMm.top() / kMmPerPixel));
    const int x1 = std::min(image.width() - 1, int(partMm.right() / kMmPerPixel));
    const int y1 = std::min(image.height() - 1, int(partMm.bottom() / kMmPerPixel));
    // Each edge starts beyond the opposite side, so the first red pixel sets them all; right is
    // still -1 if there was none.
    int left = x1 + 1, top = y1 + 1, right = -1, bottom = -1;
    for (int y = y0; y <= y1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = x0; x <= x1; ++x) {
            if (!isRed(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    // The edges are the first and last red pixels, both inside the box, hence the + 1: a single
    // red pixel is 0.127 mm wide, not 0.
    return QRectF(
        left * kMmPerPixel, top * kMmPerPixel, (right - left + 1) * kMmPerPixel, (bottom - top + 1) * kMmPerPixel);
}

// Formats a point for failure messages, such as (150.00, 250.00).
QString shown(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2);
}

} // namespace

class TestCliStampOffice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sealOnFoundWords_data();
    void sealOnFoundWords();
    void wordsNotFound_data();
    void wordsNotFound();
    void planPutsEverySealInItsPlace();
    void planRefused_data();
    void planRefused();
    void batchOfDocuments_data();
    void batchOfDocuments();
    void variationRepeatsAndStaysWithinItsBounds();
    void signedOnceAfterStamping_data();
    void signedOnceAfterStamping();

private:
    QImage renderPage(const QString& pdf, int page);
    QString path(const QString& name) const { return dir_.filePath(name); }
    QPointF centreOf(const QString& text, int page) const;

    QTemporaryDir dir_;
    // The contract as first written, for comparing the source after a run and for making further
    // copies of it.
    QByteArray contract_;
    // Where the words stand, with boxes filled by makeContract; centreOf takes the expected places
    // of the seals from here.
    std::vector<Words> words_;
};

void TestCliStampOffice::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The order matters: makeContract fills in the boxes of the list it is given, and the checks
    // below read them.
    words_ = contractWords();
    contract_ = makeContract(words_);
    writeFile(path("contract.pdf"), contract_);

    // The words are where the test says, as another reader of PDF sees them
    // (pdftotext's word boxes, in points): else every later check is void.
    QProcess process;
    // The final dash sends the result to standard output instead of a file beside the PDF.
    process.start(QStringLiteral(PDFTOTEXT), { "-bbox", path("contract.pdf"), "-" });
    QVERIFY(process.waitForFinished(-1) && process.exitCode() == 0);
    const QString boxes = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    // The first piece is what comes before any page, so index 1 is page 1 and w.page can be used
    // as it is.
    const QStringList pages = boxes.split(QStringLiteral("<page "));
    for (const Words& w : words_) {
        QRectF seen;
        for (auto it = word.globalMatch(pages.value(w.page)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // PDF measures in points, 72 to the inch, so a point is about 0.353 mm.
            const double toMm = 25.4 / 72;
            const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * toMm,
                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()) * toMm);
            // pdftotext may split one phrase into several words. Each piece whose centre lies in
            // the expected box is joined to the rest, and the whole is then compared with that
            // box.
            if (w.boxMm.contains(box.center()))
                seen = seen.united(box);
        }
        QVERIFY2(!seen.isEmpty(), qPrintable(w.text));
        QVERIFY2(QLineF(seen.center(), w.boxMm.center()).length() <= 0.3,
            qPrintable(w.text + shown(seen.center()) + shown(w.boxMm.center())));
    }
}

// Text and page must both match, because the parties' words occur on each page. A combination that
// was never written is a mistake in the test itself, so it aborts the run instead of returning a
// place.
QPointF TestCliStampOffice::centreOf(const QString& text, int page) const
{
    for (const Words& w : words_) {
        if (w.text == text && w.page == page)
            return w.boxMm.center();
    }
    qFatal("no such words");
    return {};
}

QImage TestCliStampOffice::renderPage(const QString& pdf, int page)
{
    // pdftoppm adds only .png to this prefix under -singlefile, so the image's name is known
    // beforehand: found.pdf-page1.png for page 1 of found.pdf.
    const QString prefix = pdf + QStringLiteral("-page%1").arg(page);
    QProcess process;
    process.start(QStringLiteral(PDFTOPPM),
        { "-r", QString::number(kDpi), "-f", QString::number(page), "-l", QString::number(page), "-png", "-singlefile",
            pdf, prefix });
    // Without a time limit the wait returns false only if the tool failed to start or broke down,
    // and the caller then gets a null image.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return {};
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

void TestCliStampOffice::sealOnFoundWords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text"); // the words sealed; their centres are the expected places
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("onPage1");
    QTest::addColumn<bool>("onPage2");

    // Without --occurrence every place where the words stand is sealed, here one on each page.
    QTest::newRow("every occurrence") << QStringList { "--at-text", kFirstParty } << kFirstParty << QPointF() << true
                                      << true;
    // Occurrences are counted through the whole document, so the second one is on page 2.
    QTest::newRow("the second occurrence")
        << QStringList { "--at-text", kFirstParty, "--occurrence", "2" } << kFirstParty << QPointF() << false << true;
    // The options come in the opposite order here; --occurrence has to work before --at-text as
    // well.
    QTest::newRow("the last occurrence") << QStringList { "--occurrence", "last", "--at-text", kSecondParty }
                                         << kSecondParty << QPointF() << false << true;
    QTest::newRow("page 1 only") << QStringList { "--page", "1", "--at-text", kSecondParty } << kSecondParty
                                 << QPointF() << true << false;
    // The page choice comes before the counting: last means the last on page 1, though the words
    // appear again on page 2.
    QTest::newRow("the last on page 1") << QStringList { "--page", "1", "--at-text", kFirstParty, "--occurrence",
        "last" } << kFirstParty << QPointF()
                                        << true << false;
    QTest::newRow("the even pages") << QStringList { "--page", "even", "--at-text", kFirstParty } << kFirstParty
                                    << QPointF() << false << true;
    // X grows to the right and Y downwards, so 12,-8 moves the seal 12 mm right and 8 mm up from
    // the centre of the words.
    QTest::newRow("moved right and up") << QStringList { "--at-text", kFirstParty, "--occurrence", "1", "--offset",
        "12,-8" } << kFirstParty << QPointF(12, -8)
                                        << true << false;
}

void TestCliStampOffice::sealOnFoundWords()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    QFETCH(QPointF, offset);
    QFETCH(bool, onPage1);
    QFETCH(bool, onPage2);

    // Every row writes found.pdf, so the previous result must go before the run.
    QFile::remove(path("found.pdf"));
    const Run result
        = run(QStringList { "张三李四", "--stamp", "contract.pdf", "-o", "found.pdf" } + args, dir_.path());
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QCOMPARE(result.err, QString());
    for (const int page : { 1, 2 }) {
        const QImage image = renderPage(path("found.pdf"), page);
        QVERIFY(!image.isNull());
        // The whole page is searched, so a second seal anywhere would stretch the box and upset
        // both its centre and its width.
        const QRectF seal = redBox(image);
        if (!(page == 1 ? onPage1 : onPage2)) {
            QVERIFY2(seal.isEmpty(), qPrintable(QString::number(page)));
            continue;
        }
        const QPointF expected = centreOf(text, page) + offset;
        QVERIFY2(QLineF(seal.center(), expected).length() <= kCentreTolerance,
            qPrintable(QStringLiteral("page %1: %2, not %3").arg(page).arg(shown(seal.center()), shown(expected))));
        // One seal, whole and at its true size.
        QVERIFY2(std::abs(seal.width() - 42) <= 2 * kEdgeTolerance, qPrintable(QString::number(seal.width())));
    }
    QCOMPARE(readFile(path("contract.pdf")), contract_);
}

// These rows hold the complete message with its line break, since the test compares all of stderr
// and not a part of it.
void TestCliStampOffice::wordsNotFound_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("nowhere") << QStringList { "--at-text", "丙方（盖章）" }
                             << QStringLiteral("chopmark-render: contract.pdf：在文档中找不到文字“丙方（盖章）”\n");
    // The contract number does stand on page 1, so the message must name the page searched and not
    // claim that the document lacks the words.
    QTest::newRow("not on the pages named") << QStringList { "--page", "2", "--at-text",
        kNumber } << QStringLiteral("chopmark-render: contract.pdf：在第 2 页上找不到文字“合同编号”\n");
    QTest::newRow("not that often") << QStringList { "--at-text", kFirstParty, "--occurrence",
        "3" } << QStringLiteral("chopmark-render: contract.pdf：文字“甲方（盖章）”只找到 2 处，没有第 3 处\n");
}

void TestCliStampOffice::wordsNotFound()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QFile::remove(path("missing.pdf"));
    const Run result
        = run(QStringList { "张三李四", "--stamp", "contract.pdf", "-o", "missing.pdf" } + args, dir_.path());
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, message);
    // A seal that cannot be placed leaves no output at all, not an unstamped copy.
    QVERIFY(!QFile::exists(path("missing.pdf")));
}

void TestCliStampOffice::planPutsEverySealInItsPlace()
{
    // Three seals that do not touch: one on the first party's words, one at a fixed point and one
    // across the page edges. The last page is page 2.
    writeFile(path("plan.json"), R"({ "stamps": [
        { "preset": "contract", "text": "北京青梧科技有限公司", "page": "last", "at-text": "甲方（盖章）" },
        { "preset": "personal", "text": "张三", "page": "last", "at": [150, 250] },
        { "preset": "contract", "text": "北京青梧科技有限公司", "straddle": true, "pages": "all" } ] })");
    // No name is given on the command line; the seals come from the plan alone.
    const Run result = run({ "--stamp", "contract.pdf", "--plan", "plan.json", "-o", "planned.pdf" }, dir_.path());
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QCOMPARE(result.err, QString());

    const QImage first = renderPage(path("planned.pdf"), 1);
    const QImage last = renderPage(path("planned.pdf"), 2);
    QVERIFY(!first.isNull() && !last.isNull());
    // The contract seal on the words of the last page only.
    const QPointF words = centreOf(kFirstParty, 2);
    // The page carries other seals too, so only a 70 mm square around the words is searched. The
    // 40 mm seal fits with 15 mm to spare on each side, so one slightly misplaced is still
    // measured whole.
    const QRectF onWords = redBox(last, QRectF(words - QPointF(35, 35), QSizeF(70, 70)));
    QVERIFY2(QLineF(onWords.center(), words).length() <= kCentreTolerance, qPrintable(shown(onWords.center())));
    QVERIFY2(std::abs(onWords.width() - kContractSealMm) <= 1, qPrintable(QString::number(onWords.width())));
    const QPointF firstWords = centreOf(kFirstParty, 1);
    // The same words stand on page 1, but the plan says last, so their surroundings must have no
    // ink.
    QVERIFY(redBox(first, QRectF(firstWords - QPointF(35, 35), QSizeF(70, 70))).isEmpty());
    // The personal seal where the plan puts it.
    const QRectF personal = redBox(last, QRectF(120, 220, 60, 60));
    QVERIFY2(
        QLineF(personal.center(), QPointF(150, 250)).length() <= kEdgeTolerance, qPrintable(shown(personal.center())));
    QVERIFY(redBox(first, QRectF(120, 220, 60, 60)).isEmpty());
    // The cross-page seal: a slice at the right edge of each page, the two as wide as the seal.
    double widths = 0;
    for (const QImage* page : { &first, &last }) {
        // The right-hand strip of the page, centred on its middle height of 148.5 mm. The plan
        // gives the cross-page seal no height, and the check below expects it there.
        const QRectF slice = redBox(*page, QRectF(165, 100, 45, 97));
        QVERIFY(!slice.isEmpty());
        QVERIFY2(std::abs(slice.right() - kA4Width) <= kEdgeTolerance, qPrintable(QString::number(slice.right())));
        QVERIFY2(
            slice.top() < kA4Height / 2 && slice.bottom() > kA4Height / 2, qPrintable(QString::number(slice.top())));
        widths += slice.width();
    }
    // A contract seal is 40 mm wide, and the slices on the two pages together must come to that.
    QVERIFY2(std::abs(widths - kContractSealMm) <= 1, qPrintable(QString::number(widths)));
}

void TestCliStampOffice::planRefused_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // A sound first entry, put before a faulty one so that the message has to name the second
    // seal.
    const QByteArray good = R"({ "preset": "personal", "text": "张三", "page": 1, "at": [50, 50] })";
    // One unknown field refuses the whole plan, even though the seal before it is in order.
    QTest::newRow("unknown field") << QByteArray(
        R"({ "stamps": [ )" + good + R"(, { "preset": "personal", "text": "李四", "colour": "red",
            "page": 1, "at": [60, 60] } ] })")
                                   << 2
                                   << QStringLiteral(
                                          "chopmark-render: 印章计划 bad.json：第 2 枚印章有未知的字段“colour”\n");
    // The two numbers come as one string, as on the command line; the plan wants a list, and the
    // message says what the field should hold.
    QTest::newRow("wrong type")
        << QByteArray(R"({ "stamps": [ { "preset": "personal", "text": "张三", "page": 1, "at": "50,50" } ] })") << 2
        << QStringLiteral("chopmark-render: 印章计划 bad.json：第 1 枚印章的字段“at”应为两个不小于 0 的数 [X, "
                          "Y]，即图章中心离页面左上角的毫米数\n");
    QTest::newRow("unknown preset") << QByteArray(
        R"({ "stamps": [ )" + good + R"(, { "preset": "私人章", "text": "李四", "page": 1,
            "at": [60, 60] } ] })") << 2
                                    << QStringLiteral("印章计划 bad.json：第 2 枚印章：没有名为 “私人章” 的预设");
    // The plan itself is valid, and the words turn out to be missing only when the document is
    // searched, hence status 1 instead of 2.
    QTest::newRow("words not found by the second seal")
        << QByteArray(
               R"({ "stamps": [ )" + good + R"(, { "preset": "personal", "text": "李四", "at-text": "丙方" } ] })")
        << 1 << QStringLiteral("chopmark-render: contract.pdf：第 2 枚印章：在文档中找不到文字“丙方”\n");
}

void TestCliStampOffice::planRefused()
{
    QFETCH(QByteArray, plan);
    QFETCH(int, status);
    QFETCH(QString, message);

    writeFile(path("bad.json"), plan);
    QFile::remove(path("refused.pdf"));
    const Run result = run({ "--stamp", "contract.pdf", "--plan", "bad.json", "-o", "refused.pdf" }, dir_.path());
    QCOMPARE(result.status, status);
    // A message that ends with a line break is the whole of stderr and is compared exactly; any
    // other is only a part to be found in it.
    if (message.endsWith(QLatin1Char('\n')))
        QCOMPARE(result.err, message);
    else
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Also holds when the first seal could have been placed: a plan is carried out entirely or not
    // at all.
    QVERIFY(!QFile::exists(path("refused.pdf")));
}

void TestCliStampOffice::batchOfDocuments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // a part of stderr, empty when nothing may be said
    QTest::addColumn<QString>("folder"); // where the results go
    QTest::addColumn<QStringList>("written");

    // One broken document makes the status 1 but does not stop the others: a.pdf before it and
    // c.pdf after it are both written. The text file in the folder is passed over.
    QTest::newRow("a folder, one document broken")
        << QStringList { "--stamp", "batch", "-o", "out" } << 1
        << QStringLiteral("chopmark-render: batch/b.pdf：不是 PDF 文件\n") << "out" << QStringList { "a.pdf", "c.pdf" };
    // Neither made nor made/here exists beforehand, so the program has to create both levels.
    QTest::newRow("documents one by one, the folder with a slash")
        << QStringList { "--stamp", "batch/c.pdf", "--stamp", "batch/a.pdf", "-o", "made/here/" } << 0 << QString()
        << "made/here" << QStringList { "a.pdf", "c.pdf" };
    // The extension is matched whatever its case, and the result keeps the name d.PDF as it was.
    QTest::newRow("a document and a folder") << QStringList { "--stamp", "contract.pdf", "--stamp", "more", "-o",
        "all" } << 0 << QString() << "all" << QStringList { "contract.pdf", "d.PDF" };
    // Nothing may be written here, so the folder looked at is the source, which must still hold
    // its four files and no more.
    QTest::newRow("into a file") << QStringList { "--stamp", "batch", "-o", "contract.pdf" } << 2
                                 << QStringLiteral("盖多份文档时 -o 应为文件夹，而 “contract.pdf” 是一个文件")
                                 << "batch" << QStringList { "a.pdf", "b.pdf", "c.pdf", "notes.txt" };
    // Both results would be twice/a.pdf and one would replace the other, so the run is refused.
    // The folder is not there afterwards, or is empty; both give an empty list.
    QTest::newRow("two of the same name")
        << QStringList { "--stamp", "batch/a.pdf", "--stamp", "other/a.pdf", "-o", "twice" } << 2
        << QStringLiteral("同名") << "twice" << QStringList {};
}

void TestCliStampOffice::batchOfDocuments()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, folder);
    QFETCH(QStringList, written);

    QDir root(dir_.path());
    // Clears what earlier rows left, sources and results alike, so each listing below shows this
    // run only.
    for (const char* made : { "batch", "more", "other", "out", "made", "all", "twice" })
        QDir(path(made)).removeRecursively();
    for (const char* made : { "batch", "more", "other" })
        QVERIFY(root.mkdir(made));
    writeFile(path("batch/a.pdf"), contract_);
    writeFile(path("batch/b.pdf"), "Dear all,\nthis is not a PDF.\n");
    writeFile(path("batch/c.pdf"), contract_);
    writeFile(path("batch/notes.txt"), "not a document\n");
    writeFile(path("more/d.PDF"), contract_);
    writeFile(path("other/a.pdf"), contract_);

    // The seal and its place are the same for all rows, which add just the documents and the
    // output.
    const Run result = run(QStringList { "张三李四", "--page", "1", "--at", "100,100" } + args, dir_.path());
    QCOMPARE(result.status, status);
    if (message.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // The listing is sorted by name, so the expected lists must be too. Hidden files are included
    // to catch temporary ones left behind.
    QCOMPARE(QDir(path(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name), written);
    // After a refused command line the list may name source files, which carry no seal to look
    // for.
    if (status == 2)
        return;
    for (const QString& name : written) {
        const QRectF seal = redBox(renderPage(path(folder + "/" + name), 1));
        QVERIFY2(QLineF(seal.center(), QPointF(100, 100)).length() <= kEdgeTolerance, qPrintable(name));
    }
    QCOMPARE(readFile(path("batch/a.pdf")), contract_);
}

void TestCliStampOffice::variationRepeatsAndStaysWithinItsBounds()
{
    const QStringList stamp { "张三李四", "--stamp", "contract.pdf", "--page", "all", "--at", "100,150", "--vary",
        "10,3" };
    // Returns the stamped file's bytes, or none if the run failed. Two failed runs would compare
    // equal, so the callers check for emptiness first.
    const auto stamped = [&](const QStringList& more, const QString& name) {
        const Run result = run(stamp + more + QStringList { "-o", name }, dir_.path());
        return result.status == 0 ? readFile(path(name)) : QByteArray();
    };
    const QByteArray once = stamped({}, "vary1.pdf");
    QVERIFY(!once.isEmpty());
    // The same command gives the same bytes, so nothing in the file may depend on the time, on
    // chance or on the output's name.
    QCOMPARE(stamped({}, "vary2.pdf"), once);
    const QByteArray seedOne = stamped({ "--seed", "1" }, "seed1.pdf");
    const QByteArray seedTwo = stamped({ "--seed", "2" }, "seed2.pdf");
    QVERIFY(!seedOne.isEmpty() && !seedTwo.isEmpty());
    QCOMPARE(stamped({ "--seed", "1" }, "seed1again.pdf"), seedOne);
    QVERIFY(seedOne != seedTwo);
    // Leaving out --seed is not the same as seed 1.
    QVERIFY(seedOne != once);

    // A round seal turned keeps its ring: the ink's box still has the seal's centre.
    QList<QPointF> centres;
    for (const int page : { 1, 2 }) {
        const QRectF seal = redBox(renderPage(path("vary1.pdf"), page));
        QVERIFY(!seal.isEmpty());
        const QPointF moved = seal.center() - QPointF(100, 150);
        // The second number of --vary is the largest shift in millimetres along each axis, so with
        // the measuring tolerance 3.3 mm is allowed.
        QVERIFY2(std::abs(moved.x()) <= 3 + kEdgeTolerance && std::abs(moved.y()) <= 3 + kEdgeTolerance,
            qPrintable(shown(moved)));
        centres << seal.center();
    }
    // A box's centre moves in steps of half a pixel, 0.0635 mm, so a difference of one pixel at
    // one edge is already enough to pass 0.05.
    QVERIFY2(QLineF(centres[0], centres[1]).length() > 0.05, "both pages varied alike");
}

void TestCliStampOffice::signedOnceAfterStamping_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("files"); // the signed results

    QTest::newRow("a plan of three seals") << QStringList { "--stamp", "contract.pdf", "--plan", "plan.json", "-o",
        "signed.pdf" } << QStringList { "signed.pdf" };
    // The copy lies in another folder but has a name of its own, so both results can go into
    // signed/.
    QTest::newRow("a plan on two documents")
        << QStringList { "--stamp", "contract.pdf", "--stamp", "copy/copy.pdf", "--plan", "plan.json", "-o", "signed/" }
        << QStringList { "signed/contract.pdf", "signed/copy.pdf" };
}

void TestCliStampOffice::signedOnceAfterStamping()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, files);

    // A self-signed key of the test's own, made by openssl.
    if (!QFile::exists(path("self.p12"))) {
        // The order is fixed: the first step makes the key and certificate that the second packs
        // into self.p12. This is done once and the file serves the later rows.
        for (const QStringList& step :
            { QStringList { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.crt",
                  "-days", "30", "-subj", "/CN=Chopmark Test" },
                QStringList { "pkcs12", "-export", "-inkey", "self.key", "-in", "self.crt", "-out", "self.p12",
                    "-passout", "pass:pw-self" } }) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir_.path());
            openssl.start(QStringLiteral(OPENSSL), step);
            QVERIFY(openssl.waitForFinished(-1) && openssl.exitCode() == 0);
        }
        // Must hold the same password as the -passout argument above. The line break at the end
        // must not count as part of it.
        writeFile(path("self.pw"), "pw-self\n");
    }
    // Removed and made anew for each row, so no signed result of an earlier row can be taken for
    // this one's.
    QDir(path("copy")).removeRecursively();
    QDir(path("signed")).removeRecursively();
    QVERIFY(QDir(dir_.path()).mkdir("copy"));
    writeFile(path("copy/copy.pdf"), contract_);
    // Written here again so that this test also works when it is run on its own. The cross-page
    // seal names no pages this time.
    writeFile(path("plan.json"), R"({ "stamps": [
        { "preset": "contract", "text": "北京青梧科技有限公司", "page": "last", "at-text": "甲方（盖章）" },
        { "preset": "personal", "text": "张三", "page": "last", "at": [150, 250] },
        { "preset": "contract", "text": "北京青梧科技有限公司", "straddle": true } ] })");

    // The signing options are the same for every row and come after its documents, plan and
    // output.
    const Run result = run(args + QStringList { "--sign", "self.p12", "--sign-password-file", "self.pw" }, dir_.path());
    QVERIFY2(result.status == 0, qPrintable(result.err));
    for (const QString& file : files) {
        // Poppler's own check: one signature, and it holds.
        QProcess pdfsig;
        pdfsig.start(QStringLiteral(PDFSIG), { path(file) });
        QVERIFY(pdfsig.waitForFinished(-1));
        const QString report = QString::fromUtf8(pdfsig.readAllStandardOutput());
        // Counts the heading lines of pdfsig's report, such as Signature #1:. Three seals on a
        // document must still give one signature, not one each.
        QCOMPARE(
            report.count(QRegularExpression(QStringLiteral("^Signature #\\d+:"), QRegularExpression::MultilineOption)),
            1);
        // This speaks of the signature matching the document's bytes, so it also shows that
        // nothing was stamped after signing. It is a separate matter from the certificate, which
        // is self-signed.
        QVERIFY2(report.contains(QStringLiteral("Signature Validation: Signature is Valid.")), qPrintable(report));
        // The signature shows the plan's first seal, on the words; the others are stamped.
        const QImage last = renderPage(path(file), 2);
        const QPointF words = centreOf(kFirstParty, 2);
        // The search windows are those of planPutsEverySealInItsPlace: around the words, around
        // (150, 250) and along the right edge.
        const QRectF onWords = redBox(last, QRectF(words - QPointF(35, 35), QSizeF(70, 70)));
        QVERIFY2(QLineF(onWords.center(), words).length() <= kCentreTolerance, qPrintable(shown(onWords.center())));
        QVERIFY(!redBox(last, QRectF(120, 220, 60, 60)).isEmpty());
        QVERIFY(!redBox(last, QRectF(165, 100, 45, 97)).isEmpty());
    }
}

// The contract is drawn with fonts, which need the application object that QTEST_MAIN sets up.
QTEST_MAIN(TestCliStampOffice)
#include "tst_cli_stamp_office.moc"
