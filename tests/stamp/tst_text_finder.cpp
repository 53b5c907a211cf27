/*
 * Checks that text search in a PDF reports places that agree with what other programs see.
 * initTestCase draws a six-page document, some pages turned or cropped, and keeps it with a
 * rendering of each page for the later tests. These pass it to stamp::findText and compare the
 * centres, in mm on the page as shown, with coloured ink on pdftoppm's rendering and with MuPDF's
 * character boxes. Other rows cover the choice among several occurrences and requests that must be
 * refused. The last test stamps a disc on the found places and measures where its ink lands.
 */
#include "pdf_stamp.h"
#include "text_finder.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace chopmark;

namespace {

// About 2.835; dividing points by it gives mm, so 283.46 points are 100 mm.
constexpr double kPointsPerMm = 72 / 25.4;
// About 6 pixels at kDpi: 0.5 / 25.4 * 300 = 5.9.
constexpr double kTolerance = 0.5; // mm
constexpr double kReaderTolerance = 1.5; // mm, between two readers' text boxes
// The crop box of the cropped pages, points in user space.
constexpr double kCropLeft = 40;
// On an A4 page of 595 by 842 points the box trims 40 at the left, 70 at the bottom, 75 at the
// right and 62 at the top. The closest two differ by 5 points (1.8 mm), so mistaking one side for
// another moves a place by more than kTolerance.
constexpr double kCropBottom = 70;
constexpr double kCropRight = 520;
constexpr double kCropTop = 780;

struct PageMake {
    int rotate = 0;
    bool cropped = false;
};

// The document's pages: upright, turned each quarter, cropped, and both.
const std::vector<PageMake> kPages {
    { 0, false },
    { 90, false },
    { 180, false },
    { 270, false },
    { 0, true },
    { 90, true },
};

// QPDF reads from the given memory without copying it and returns to it for objects later, so
// bytes has to stay alive and unchanged as long as the document is used. Both callers see to that:
// makeDocument with a local declared earlier, documentRefused_data with the member document_.
std::shared_ptr<QPDF> openPdf(const QByteArray& bytes)
{
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("test", bytes.constData(), static_cast<size_t>(bytes.size()));
    return pdf;
}

QByteArray written(QPDF& pdf, bool encrypt = false)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    if (encrypt)
        writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    // This constructor copies the bytes, so the result does not depend on the writer's buffer.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// The colours of the measured words.
const QColor kInks[] = { QColor(0, 0, 255), QColor(0, 160, 0), QColor(200, 0, 200) };
constexpr double kDpi = 300;

// Accepts a pixel when each channel is less than 50 away from the ink. Pale antialiased edges drop
// out: blue (0, 0, 255) mixed with a quarter of white has red 64 and does not count. The three
// inks and the seal's red are far enough apart that no pixel matches two of them.
bool isInk(QRgb pixel, const QColor& ink)
{
    return std::abs(qRed(pixel) - ink.red()) < 50 && std::abs(qGreen(pixel) - ink.green()) < 50
        && std::abs(qBlue(pixel) - ink.blue()) < 50;
}

// The centre of the box around the ink of that colour, mm.
std::optional<QPointF> inkCentre(const QImage& image, const QColor& ink)
{
    // A null rectangle united with another gives the other, so the first matching pixel starts the
    // box without pulling in the corner at 0,0.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb needs 32-bit pixels, which render provides by converting to
        // Format_RGB32.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (isInk(line[x], ink))
                box = box.united(QRect(x, y, 1, 1));
    }
    // Reached when the colour is absent, and also for an image that could not be loaded, which has
    // no rows to scan.
    if (box.isNull())
        return std::nullopt;
    // QRectF gives the middle of the pixel area, where QRect::center() would round to whole
    // pixels. Ink in columns 100 to 199 is centred at 150, which is 150 * 25.4 / 300 = 12.7 mm.
    return QRectF(box).center() * (25.4 / kDpi);
}

// Which occurrences a choice keeps: each its page and which of the page's
// occurrences it is (from 0).
using Kept = std::vector<std::pair<int, int>>;

} // namespace

// QtTest runs the private slots as tests and calls each _data slot before its test to supply the
// rows. Of the helpers, render reports failure as a null image and mupdfBox as an empty optional;
// the tests have to check for that.
class TextFinderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wordCentred_data();
    void wordCentred();
    void occurrences_data();
    void occurrences();
    void documentRefused_data();
    void documentRefused();
    void sealOnFoundText();

private:
    QByteArray makeDocument();
    QString fileFor(const QByteArray& pdf);
    QString run(const QString& program, const QStringList& arguments);
    QImage render(const QByteArray& pdf, int page);
    std::optional<QRectF> mupdfBox(const QByteArray& pdf, int page, const QString& text, int nth);

    QTemporaryDir dir_;
    // Numbers both the PDFs from fileFor and the XML files from mupdfBox. It is only counted up,
    // so no call overwrites an earlier file.
    int files_ = 0;
    // Set once in initTestCase and not changed afterwards; rendered_ relies on that, as its image
    // at index n - 1 shows page n of this document.
    QByteArray document_;
    std::vector<QImage> rendered_; // each page as shown
    QString documentFile_;
};

QString TextFinderTest::fileFor(const QByteArray& pdf)
{
    const QString path = dir_.filePath(QStringLiteral("doc-%1.pdf").arg(++files_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        qFatal("cannot write %s", qPrintable(path));
    // The file is closed, and so flushed, as it goes out of scope here, before the caller can hand
    // the path to another program.
    return path;
}

// Waits without a time limit and returns the standard output read as UTF-8. A failed start or a
// non-zero exit code is just logged, so callers notice it through missing output, such as a
// picture that does not load.
QString TextFinderTest::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The page as a viewer shows it: its crop box, turned by its /Rotate.
QImage TextFinderTest::render(const QByteArray& pdf, int page)
{
    const QString input = fileFor(pdf);
    const QString output = input + QStringLiteral("-page");
    // Equal -f and -l pick one page, counted from 1. With -singlefile pdftoppm adds no page number
    // to the name, which is why the picture is read back from output plus ".png".
    run(PDFTOPPM,
        { "-r", QString::number(kDpi), "-f", QString::number(page), "-l", QString::number(page), "-png", "-singlefile",
            "-cropbox", input, output });
    return QImage(output + ".png").convertToFormat(QImage::Format_RGB32);
}

// Every page says the same: two parties' places to seal, a line of words
// with spaces, and three characters set apart one by one.
QByteArray TextFinderTest::makeDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and then the writer, which completes the PDF in
        // bytes before openPdf reads it.
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        // About 47.24 device units per mm. Scaling by it lets the positions and the font size
        // below be given in mm.
        const double unit = 1200 / 25.4;
        painter.scale(unit, unit);
        QFont font;
        font.setFamilies({ "Noto Serif CJK SC" });
        font.setPixelSize(5);
        painter.setFont(font);
        for (std::size_t page = 0; page < kPages.size(); ++page) {
            if (page > 0)
                writer.newPage();
            // The previous page leaves the pen in the last ink; without this reset the next words
            // would take that colour and widen the box inkCentre measures for it.
            painter.setPen(Qt::black);
            painter.drawText(QPointF(60, 110), QStringLiteral("第%1页 购销合同").arg(page + 1));
            painter.drawText(QPointF(60, 150), QStringLiteral("甲方（盖章）"));
            painter.drawText(QPointF(120, 200), QStringLiteral("乙方（盖章）"));
            // The words the centring is measured on, each in a colour of
            // its own so that its ink can be told apart on the rendering.
            painter.setPen(kInks[0]);
            painter.drawText(QPointF(130, 130), QStringLiteral("合同专用章"));
            painter.setPen(kInks[1]);
            painter.drawText(QPointF(60, 230), QStringLiteral("Seal here"));
            painter.setPen(kInks[2]);
            const QString apart = QStringLiteral("签字处");
            // Separate drawing calls at x = 100, 112 and 124 mm leave gaps of about 7 mm between 5
            // mm characters, which the search has to bridge.
            for (int k = 0; k < apart.size(); ++k)
                painter.drawText(QPointF(100 + 12 * k, 170), apart.mid(k, 1));
        }
    }
    auto pdf = openPdf(bytes);
    auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        // The handle refers to the page inside pdf, so replacing keys changes the document in
        // place. Turning and cropping after the drawing leaves the words where they are in user
        // space and alters just how the page is shown.
        QPDFObjectHandle page = pages[i].getObjectHandle();
        if (kPages[i].rotate != 0)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(kPages[i].rotate));
        if (kPages[i].cropped)
            page.replaceKey("/CropBox",
                QPDFObjectHandle::newFromRectangle(
                    QPDFObjectHandle::Rectangle(kCropLeft, kCropBottom, kCropRight, kCropTop)));
    }
    return written(*pdf);
}

// The nth occurrence of text on the page (counted from 0) as MuPDF reads
// it: the union of its characters' quads, mm as the page is shown.
std::optional<QRectF> TextFinderTest::mupdfBox(const QByteArray& pdf, int page, const QString& text, int nth)
{
    const QString xmlFile = dir_.filePath(QStringLiteral("text-%1.xml").arg(++files_));
    run(MUTOOL, { "draw", "-q", "-F", "stext", "-o", xmlFile, fileFor(pdf), QString::number(page) });
    QFile file(xmlFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<std::pair<QString, QRectF>> characters;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("char"))
            continue;
        // Compared as ideographs, whichever code the document's font maps
        // a glyph to (⽅ or 方; ⻚, which has no compatibility form, for 页).
        QString c = xml.attributes().value("c").toString().normalized(QString::NormalizationForm_KC);
        c.replace(QChar(0x2EDA), QStringLiteral("页"));
        const QStringList quad = xml.attributes().value("quad").toString().split(' ', Qt::SkipEmptyParts);
        // White space is dropped here and spaces are dropped from wanted below, so a match can run
        // across the gaps between words.
        if (c.trimmed().isEmpty() || quad.size() != 8)
            continue;
        // The eight numbers are the x and y of four corners. Taking the smallest and largest of
        // each gives an upright box whatever order the corners come in on a turned page.
        double left = quad[0].toDouble(), right = left, top = quad[1].toDouble(), bottom = top;
        for (int k = 2; k < 8; k += 2) {
            left = std::min(left, quad[k].toDouble());
            right = std::max(right, quad[k].toDouble());
            top = std::min(top, quad[k + 1].toDouble());
            bottom = std::max(bottom, quad[k + 1].toDouble());
        }
        const QRectF box(QPointF(left, top), QPointF(right, bottom));
        characters.emplace_back(c, box);
    }
    QString wanted = text.normalized(QString::NormalizationForm_KC);
    wanted.remove(' ');
    int seen = 0;
    // Adding to start, instead of subtracting from characters.size(), avoids unsigned wrap-around
    // when the page has fewer characters than wanted.
    for (std::size_t start = 0; start + static_cast<std::size_t>(wanted.size()) <= characters.size(); ++start) {
        bool match = true;
        for (qsizetype k = 0; k < wanted.size() && match; ++k)
            match = characters[start + static_cast<std::size_t>(k)].first == wanted.mid(k, 1);
        if (!match)
            continue;
        // With nth = 1 the first match tests 0 < 1 and is passed over; the second tests 1 < 1 and
        // is the one measured.
        if (seen++ < nth)
            continue;
        QRectF box;
        for (qsizetype k = 0; k < wanted.size(); ++k)
            box = box.united(characters[start + static_cast<std::size_t>(k)].second);
        return QRectF(box.topLeft() / kPointsPerMm, box.size() / kPointsPerMm);
    }
    return std::nullopt;
}

// QtTest calls this before the other slots and skips them if a check here fails, so they can count
// on document_ and rendered_ being filled.
void TextFinderTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    document_ = makeDocument();
    documentFile_ = fileFor(document_);
    // The text is real text to other readers too.
    const QString text = run(PDFTOTEXT, { documentFile_, "-" }).normalized(QString::NormalizationForm_KC);
    // KC normalisation turns full-width parentheses into ASCII ones, hence their form here. The
    // words stand once on each page, so six are expected.
    QVERIFY2(text.count(QStringLiteral("甲方(盖章)")) == static_cast<int>(kPages.size()), qPrintable(text));
    for (std::size_t page = 1; page <= kPages.size(); ++page)
        rendered_.push_back(render(document_, static_cast<int>(page)));
}

void TextFinderTest::wordCentred_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ink"); // kInks

    // Two texts differ from the drawn ones in white space: "Sealhere" lacks the drawn space, and
    // the third has a space that was not drawn. Both must still be found.
    const struct {
        const char* name;
        QString text;
    } words[] = {
        { "Chinese", QStringLiteral("合同专用章") },
        { "Latin, white space ignored", QStringLiteral("Sealhere") },
        { "characters set apart", QStringLiteral("签字 处") },
    };
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        const PageMake& make = kPages[i];
        // w picks the text and the ink alike, so words has to keep the order in which makeDocument
        // uses kInks. Six pages with three words make 18 rows.
        for (int w = 0; w < 3; ++w)
            QTest::addRow(
                "page %d (turned %d%s), %s", int(i + 1), make.rotate, make.cropped ? ", cropped" : "", words[w].name)
                << int(i + 1) << words[w].text << w;
    }
}

void TextFinderTest::wordCentred()
{
    QFETCH(int, page);
    QFETCH(QString, text);
    QFETCH(int, ink);

    // The second argument is the password, empty for this document. The search is limited to one
    // page because each of these words stands once on every page.
    const stamp::TextSearch search = stamp::findText(document_, {}, text, { page });
    QVERIFY2(search.error.isEmpty(), qPrintable(search.error));
    QCOMPARE(search.found.size(), std::size_t(1));
    const stamp::FoundText& found = search.found.front();
    QCOMPARE(found.page, page);

    // Where pdftoppm draws the word's ink on the page as shown.
    const std::optional<QPointF> drawn = inkCentre(rendered_[static_cast<std::size_t>(page - 1)], kInks[ink]);
    // A failed QVERIFY returns from the test, so the optional is not dereferenced when no ink was
    // found.
    QVERIFY(drawn.has_value());
    QVERIFY2(QLineF(found.centreMm(), *drawn).length() <= kTolerance,
        qPrintable(QStringLiteral("found at %1,%2, ink at %3,%4")
                       .arg(found.centreMm().x())
                       .arg(found.centreMm().y())
                       .arg(drawn->x())
                       .arg(drawn->y())));
    // MuPDF, a reader of its own, finds the same text there too (its boxes
    // reach lower below the line, so its centre may lie a little lower).
    const std::optional<QRectF> theirs = mupdfBox(document_, page, text, 0);
    QVERIFY(theirs.has_value());
    QVERIFY2(QLineF(found.centreMm(), theirs->center()).length() <= kReaderTolerance,
        qPrintable(QStringLiteral("MuPDF's at %1,%2").arg(theirs->center().x()).arg(theirs->center().y())));
    // The box lies along the text as shown: wider than high for a line
    // that reads across the turned page too.
    const bool across = kPages[static_cast<std::size_t>(page - 1)].rotate % 180 == 0;
    QCOMPARE(found.boxMm.width() > found.boxMm.height(), across);
}

void TextFinderTest::occurrences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<int>>("pages");
    QTest::addColumn<int>("kind"); // stamp::Occurrence::Kind
    // Counted from 1, unlike the occurrence numbers in kept.
    QTest::addColumn<int>("nth");
    // What is kept: the page and which of the page's occurrences (from 0).
    QTest::addColumn<Kept>("kept");

    using Kind = stamp::Occurrence::Kind;
    // Stands twice on each page, in the lines drawn at 150 mm and at 200 mm.
    const QString seal = QStringLiteral("盖章");
    QTest::newRow("all, every page") << seal << std::vector<int> {} << int(Kind::All) << 1
                                     << Kept { { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 }, { 3, 0 }, { 3, 1 }, { 4, 0 },
                                            { 4, 1 }, { 5, 0 }, { 5, 1 }, { 6, 0 }, { 6, 1 } };
    QTest::newRow("all on two pages") << seal << std::vector<int> { 2, 5 } << int(Kind::All) << 1
                                      << Kept { { 2, 0 }, { 2, 1 }, { 5, 0 }, { 5, 1 } };
    // Page 3 supplies the first two and page 4 the third, which is occurrence 0 of page 4.
    QTest::newRow("the third, counted over the pages")
        << seal << std::vector<int> { 3, 4 } << int(Kind::Nth) << 3 << Kept { { 4, 0 } };
    QTest::newRow("the first") << seal << std::vector<int> {} << int(Kind::Nth) << 1 << Kept { { 1, 0 } };
    QTest::newRow("the last") << seal << std::vector<int> {} << int(Kind::Last) << 1 << Kept { { 6, 1 } };
    QTest::newRow("the last of the first pages")
        << seal << std::vector<int> { 1, 2 } << int(Kind::Last) << 1 << Kept { { 2, 1 } };
    // Page 1 holds two, so asking for the third must give an empty choice, not the last one and
    // not an error.
    QTest::newRow("past the last") << seal << std::vector<int> { 1 } << int(Kind::Nth) << 3 << Kept {};
    QTest::newRow("once a page") << QStringLiteral("第3页") << std::vector<int> {} << int(Kind::All) << 1
                                 << Kept { { 3, 0 } };
    QTest::newRow("not found") << QStringLiteral("丙方") << std::vector<int> {} << int(Kind::All) << 1 << Kept {};
    QTest::newRow("not found, last") << QStringLiteral("丙方") << std::vector<int> {} << int(Kind::Last) << 1
                                     << Kept {};
    QTest::newRow("only part of it there")
        << QStringLiteral("甲方（盖章）乙方") << std::vector<int> {} << int(Kind::All) << 1 << Kept {};
}

void TextFinderTest::occurrences()
{
    QFETCH(QString, text);
    QFETCH(std::vector<int>, pages);
    QFETCH(int, kind);
    QFETCH(int, nth);
    QFETCH(Kept, kept);

    const stamp::TextSearch search = stamp::findText(document_, {}, text, pages);
    QVERIFY2(search.error.isEmpty(), qPrintable(search.error));
    const std::vector<stamp::FoundText> chosen
        = stamp::chosenOccurrences(search.found, { static_cast<stamp::Occurrence::Kind>(kind), nth });
    // Checked first because the loop indexes chosen by the length of kept. Where nothing is kept,
    // the loop does not run.
    QCOMPARE(chosen.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        QCOMPARE(chosen[i].page, kept[i].first);
        // This checks which occurrence was chosen, not just how many: the two places to seal on a
        // page lie about 78 mm apart, far beyond kReaderTolerance.
        const std::optional<QRectF> theirs = mupdfBox(document_, kept[i].first, text, kept[i].second);
        QVERIFY(theirs.has_value());
        QVERIFY2(QLineF(chosen[i].centreMm(), theirs->center()).length() <= kReaderTolerance,
            qPrintable(QStringLiteral("occurrence %1").arg(i)));
    }
}

void TextFinderTest::documentRefused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("password");
    QTest::addColumn<std::vector<int>>("pages");
    QTest::addColumn<QString>("says"); // empty: found, once

    auto pdf = openPdf(document_);
    const QByteArray locked = written(*pdf, true);
    // The bytes contain the very words searched for, yet nothing may be found in them, as they are
    // not a PDF.
    QTest::newRow("not a PDF") << QByteArray("甲方（盖章）") << "" << std::vector<int> {} << "不是 PDF 文件";
    QTest::newRow("encrypted, no password") << locked << "" << std::vector<int> {} << "请给出打开它的密码";
    QTest::newRow("encrypted, wrong password") << locked << "secret2" << std::vector<int> {} << "密码不对";
    QTest::newRow("encrypted, its password") << locked << "secret" << std::vector<int> { 1 } << "";
    // Page 1 exists and has the words, but one page number out of range has to refuse the whole
    // request: documentRefused expects no finds beside the error.
    QTest::newRow("a page past the end") << document_ << "" << std::vector<int> { 1, 7 }
                                         << "第 7 页不存在：文档只有 6 页";
}

void TextFinderTest::documentRefused()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, password);
    QFETCH(std::vector<int>, pages);
    QFETCH(QString, says);

    const stamp::TextSearch search
        = stamp::findText(document, password.toUtf8(), QStringLiteral("甲方（盖章）"), pages);
    if (says.isEmpty()) {
        QVERIFY2(search.error.isEmpty(), qPrintable(search.error));
        // The row that gets here names page 1 alone, where the words stand once.
        QCOMPARE(search.found.size(), std::size_t(1));
        return;
    }
    QVERIFY(search.found.empty());
    QVERIFY2(search.error.contains(says), qPrintable(search.error));
}

// The found place given to the stamp engine: pdftoppm shows the seal's ink
// centred on the word's ink, on a turned and cropped page too.
void TextFinderTest::sealOnFoundText()
{
    // A red disc 20 mm across on a 24 mm page.
    QByteArray seal;
    {
        QBuffer buffer(&seal);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(24, 24), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        painter.scale(1200 / 25.4, 1200 / 25.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 0, 0));
        // Centred on the 24 mm page with 2 mm to spare on each side, so the middle of the ink is
        // also the middle of the seal's page.
        painter.drawEllipse(QPointF(12, 12), 10, 10);
    }
    // An upright page, one turned by 270 degrees, and one both turned by 90 degrees and cropped.
    const stamp::TextSearch search = stamp::findText(document_, {}, QStringLiteral("合同专用章"), { 1, 4, 6 });
    QCOMPARE(search.found.size(), std::size_t(3));
    stamp::StampRequest request;
    request.document = document_;
    // The centre is passed on unconverted, so the test holds only if findText and stampPdf both
    // mean mm on the page as shown.
    for (const stamp::FoundText& found : search.found)
        request.places.push_back({ found.page, found.centreMm() });
    const stamp::StampResult result = stamp::stampPdf(seal, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    for (const int page : { 1, 4, 6 }) {
        const std::optional<QPointF> sealInk = inkCentre(render(result.pdf, page), QColor(255, 0, 0));
        // Measured on the rendering made before stamping, since the disc is placed on the word and
        // can hide its ink in the result.
        const std::optional<QPointF> wordInk = inkCentre(rendered_[static_cast<std::size_t>(page - 1)], kInks[0]);
        QVERIFY(sealInk && wordInk);
        QVERIFY2(QLineF(*sealInk, *wordInk).length() <= kTolerance,
            qPrintable(QStringLiteral("page %1: seal at %2,%3, word at %4,%5")
                           .arg(page)
                           .arg(sealInk->x())
                           .arg(sealInk->y())
                           .arg(wordInk->x())
                           .arg(wordInk->y())));
    }
}

// Supplies main with the application object that drawing text needs. The include after it brings
// in moc's code, needed here because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TextFinderTest)
#include "tst_text_finder.moc"
