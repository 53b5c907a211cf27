/*
 * Stamps seals onto PDF documents made in memory and measures the outcome, mostly by rendering it
 * with outside programs and looking for red pixels. initTestCase builds the shared material once:
 * a four-page document, a ring-shaped seal, two encrypted copies, and the pictures, text and image
 * list from before stamping. The tests fill a StampRequest, hand it with a seal to stampPdf or
 * stampPdfAll, and compare the result with those baselines. The document is checked to hold no red
 * at first, so red found later is the seal. Some tests read the result's objects back with qpdf as
 * well.
 */
#include "design_presets.h"
#include "page_list.h"
#include "pdf_stamp.h"
#include "stamp_seal.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>

using namespace chopmark;

namespace {

constexpr double kDpi = 300;
constexpr double kMmPerPixel = 25.4 / kDpi;
// One pixel is 25.4 / 300 = 0.085 mm, so this allows about three and a half pixels for soft edges
// and rounding.
constexpr double kTolerance = 0.3; // mm
constexpr double kSealDiameter = 42; // the test seal's ring, outer edge
// Marks a table row that gives no height. NaN is unequal even to itself, so the tests must ask
// std::isnan and cannot compare with this constant.
constexpr double kNoHeight = std::numeric_limits<double>::quiet_NaN();
constexpr int kPages = 4;
// Where the test seal's ring lies on its 44 mm page.
const QRectF kSealBox(1, 1, kSealDiameter, kSealDiameter);

// White paper, black text, the blue field and the green picture all fail these limits. At a soft
// edge, red covering a share c of a white pixel leaves 255 * (1 - c) of green and blue, so a pixel
// counts from about 57 percent cover; a box measured this way can be a fraction of a pixel smaller
// than the shape.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The red ink of a rendered page: its bounding box in pixels and how much
// of it lies above and below the box's middle row.
struct Ink {
    // Stays a null rectangle when no red was found, which the tests ask for with isNull().
    QRect box;
    long long above = 0;
    long long below = 0;
    // QRect's right() and bottom() name the last pixel inside the box, so one is added to reach
    // its outer edge. A box over pixels 0 to 9 has its centre at 5.0, not 4.5.
    [[nodiscard]] QPointF centreMm() const
    {
        return QPointF((box.left() + box.right() + 1) / 2.0, (box.top() + box.bottom() + 1) / 2.0) * kMmPerPixel;
    }
    [[nodiscard]] double widthMm() const { return box.width() * kMmPerPixel; }
    [[nodiscard]] double heightMm() const { return box.height() * kMmPerPixel; }
};

// Goes over the image twice, because the middle row that divides above from below is known only
// once the whole box has been found.
Ink redInk(const QImage& image)
{
    Ink ink;
    // The bounds start inside out, so the first red pixel sets all four of them, and a right bound
    // still at -1 afterwards means there was none.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs 32 bits to a pixel. Pictures reach this function in
        // Format_RGB32, which render and renderAll convert to; an image in another depth would be
        // misread.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!isRed(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return ink;
    ink.box = QRect(QPoint(left, top), QPoint(right, bottom));
    // For rows 10 to 19 this gives 15, so rows 10 to 14 count as above and 15 to 19 as below, five
    // each. With an odd number of rows the extra one counts as below.
    const int middle = (top + bottom + 1) / 2;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = left; x <= right; ++x)
            if (isRed(line[x]))
                ++(y < middle ? ink.above : ink.below);
    }
    return ink;
}

// Rounds down, which gives the pixel that contains the point: 190 mm is 2244.09 pixels and so
// falls in pixel 2244.
int pixel(double mm)
{
    return static_cast<int>(mm / kMmPerPixel);
}

// Which part of the ring a slice shows, told by where the ring crosses the
// row of its centre: its left end, its right end, or a middle slice that
// the row passes without ink.
enum class SliceEnd { Left, Right, Middle, Unclear };

// The ring is widest in the row of its centre, so only there does its wall touch the outer side of
// an end slice. The samples lie two pixels inside the box to miss the soft rim; the wall is 1.5 mm
// or about 18 pixels thick, so they still hit ink. A slice with red at both sides, such as the
// whole ring, is Unclear, as is one with red only somewhere between.
SliceEnd sliceEnd(const QImage& image, const Ink& ink, int row)
{
    const bool left = isRed(image.pixel(ink.box.left() + 2, row));
    const bool right = isRed(image.pixel(ink.box.right() - 2, row));
    bool any = false;
    for (int x = ink.box.left(); x <= ink.box.right(); ++x)
        any = any || isRed(image.pixel(x, row));
    if (left && !right)
        return SliceEnd::Left;
    if (right && !left)
        return SliceEnd::Right;
    return any ? SliceEnd::Unclear : SliceEnd::Middle;
}

QPDFObjectHandle rectangleArray(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

// The QPDF reads from the caller's bytes without copying them, so the array must outlive the
// returned object. A document that cannot be opened, for instance for want of its password, makes
// processMemoryFile throw, and encryptedDocumentWithPassword relies on that.
std::shared_ptr<QPDF> openPdf(const QByteArray& bytes, const char* password = nullptr)
{
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("test", bytes.constData(), static_cast<size_t>(bytes.size()), password);
    return pdf;
}

// The optional callback must set the encryption before write() runs, since the output is produced
// there. The bytes are copied out of the writer's buffer, so the result does not depend on the
// writer or on pdf afterwards.
QByteArray written(QPDF& pdf, const std::function<void(QPDFWriter&)>& encrypt = {})
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    if (encrypt)
        encrypt(writer);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

} // namespace

class PdfStampTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the _data methods too, which is why their rows can hold
    // document_, locked_ and readOnly_. If it fails, no test runs.
    void initTestCase();
    void wholeSealAtItsPlace_data();
    void wholeSealAtItsPlace();
    void paperSeeThroughInkMultiplied_data();
    void paperSeeThroughInkMultiplied();
    void crossPageSeal_data();
    void crossPageSeal();
    void refused_data();
    void refused();
    void encryptedDocumentWithPassword_data();
    void encryptedDocumentWithPassword();
    void documentKeptAndSealShared();
    void designsAtTrueSize_data();
    void designsAtTrueSize();
    void wholeSealOnOddOrEvenPages_data();
    void wholeSealOnOddOrEvenPages();
    void groupsOfPages_data();
    void groupsOfPages();
    void longDocumentInGroups_data();
    void longDocumentInGroups();
    void variationRepeatableAndBounded();
    void variedCrossPageSealJoins();
    void sameBytesWhateverTheSealFileTimes();
    void scannedDocumentAtTrueSize_data();
    void scannedDocumentAtTrueSize();
    void severalSeals_data();
    void severalSeals();
    void severalSealsRefusedByName_data();
    void severalSealsRefusedByName();
    void revisionAppended_data();
    void revisionAppended();
    void sealLeftForTheSignature_data();
    void sealLeftForTheSignature();

private:
    QByteArray makeDocument();
    QByteArray makeSeal();
    QString fileFor(const QByteArray& pdf);
    QImage render(const QByteArray& pdf, int page, const QStringList& passwordOptions = {});
    std::vector<QImage> renderAll(const QByteArray& pdf);
    QStringList imageList(const QByteArray& pdf);
    QString run(const QString& program, const QStringList& arguments);

    // Deleted with everything in it when the test object goes, so the helpers leave their files
    // lying.
    QTemporaryDir dir_;
    // Numbers the files written so far. A fresh name for each keeps one rendering from picking up
    // the pictures of another.
    int files_ = 0;
    QByteArray document_;
    QByteArray seal_;
    QByteArray locked_; // user password "secret"
    QByteArray readOnly_; // opens without a password, changes need "owner"
    // The pages of document_ before stamping; page n is at index n - 1.
    std::vector<QImage> before_;
    QString textBefore_;
    QStringList imagesBefore_;
};

// Ends the program on failure because QVERIFY cannot be used in a method that returns a value. The
// QFile is closed on return, so the bytes are on disk before another program opens the path.
QString PdfStampTest::fileFor(const QByteArray& pdf)
{
    const QString path = dir_.filePath(QStringLiteral("doc-%1.pdf").arg(++files_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Waits without a time limit. A failure only prints a warning and the caller gets whatever was
// written to standard output, so it is left to the caller's own checks on the text or picture to
// fail the test.
QString PdfStampTest::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The page as a viewer shows it: its crop box, turned by its /Rotate.
QImage PdfStampTest::render(const QByteArray& pdf, int page, const QStringList& passwordOptions)
{
    const QString input = fileFor(pdf);
    const QString output = input + QStringLiteral("-page");
    // With -singlefile pdftoppm writes exactly the given name plus ".png" and adds no page number,
    // which is the name read back below. First and last page are the same, so one page is drawn.
    QStringList arguments { "-r", QString::number(kDpi), "-f", QString::number(page), "-l", QString::number(page),
        "-png", "-singlefile", "-cropbox" };
    run(PDFTOPPM, arguments << passwordOptions << input << output);
    // The fixed format is what redInk needs to read the lines. If nothing was rendered, the image
    // is null and stays null through the conversion.
    return QImage(output + ".png").convertToFormat(QImage::Format_RGB32);
}

// Every page as a viewer shows it, in one run.
std::vector<QImage> PdfStampTest::renderAll(const QByteArray& pdf)
{
    const QString input = fileFor(pdf);
    const QString prefix = input + QStringLiteral("-all");
    run(PDFTOPPM, { "-r", QString::number(kDpi), "-png", "-cropbox", input, prefix });
    QDir folder(dir_.path());
    std::vector<QImage> pages;
    const QString stem = QFileInfo(prefix).fileName();
    // pdftoppm pads the page numbers with zeros to equal length, -01 to -45 for 45 pages, so order
    // by name is page order. The stem holds the file's own number, so pictures of other runs do
    // not match.
    for (const QString& name : folder.entryList({ stem + "-*.png" }, QDir::Files, QDir::Name))
        pages.push_back(QImage(folder.filePath(name)).convertToFormat(QImage::Format_RGB32));
    return pages;
}

// The document's pictures, each by page, size, colours and coding; the
// object numbers and sizes change whenever a document is rewritten.
QStringList PdfStampTest::imageList(const QByteArray& pdf)
{
    QStringList images;
    // The first two lines that pdfimages prints are the column headings and a rule of dashes, and
    // are skipped below. simplified() shrinks the padding to single spaces, so that the first ten
    // columns can be cut out by counting spaces.
    const QStringList lines = run(PDFIMAGES, { "-list", fileFor(pdf) }).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(2))
        images << line.simplified().section(' ', 0, 9);
    return images;
}

// Four A4 pages of text; the first with a blue field and a small picture,
// the second turned by /Rotate 90, the third cropped, the fourth both.
QByteArray PdfStampTest::makeDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer finishes the PDF only when painting ends. The painter is declared after it
        // and so is destroyed first, and by the end of this block the bytes are complete and can
        // be opened again.
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("购销合同"));
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        // At 1200 dpi one millimetre is 47.24 units; scaled by that, everything below is drawn in
        // millimetres.
        const double unit = 1200 / 25.4;
        painter.scale(unit, unit);
        QFont font;
        font.setFamilies({ "Noto Serif CJK SC", "LXGW WenKai" });
        font.setPixelSize(5);
        painter.setFont(font);
        for (int page = 1; page <= kPages; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(20, 30), QStringLiteral("Page %1 第%1页 chopmark contract").arg(page));
            // The number is 111 times the page, so each page has its own text: 333 appears on page
            // 3 only, and initTestCase looks for it there.
            painter.drawText(QPointF(20, 60), QStringLiteral("甲方 乙方 签字 盖章 %1").arg(page * 111));
            if (page == 1) {
                painter.fillRect(QRectF(100, 150, 80, 80), QColor(0, 0, 255));
                QImage picture(16, 16, QImage::Format_RGB32);
                picture.fill(QColor(0, 160, 0));
                painter.drawImage(QRectF(20, 250, 20, 20), picture);
            }
        }
    }

    auto pdf = openPdf(bytes);
    auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    // Content that leaves its scale and colour behind, as some producers' do.
    pages[0].addPageContents(pdf->newStream("0.5 0 0 0.5 0 0 cm 0 0 1 rg\n"), false);
    pages[1].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    // The crop box is 450 by 700 points, so the page is shown 158.75 mm wide and 246.9 mm high. A
    // point 170 mm across lies on the uncropped sheet but off the page as shown, which
    // refused_data uses.
    pages[2].getObjectHandle().replaceKey("/CropBox", rectangleArray(50, 100, 500, 800));
    pages[3].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(270));
    // The box is 530 by 720 points and the page is turned on its side, so it is shown 254 mm wide
    // and 187 mm high.
    pages[3].getObjectHandle().replaceKey("/CropBox", rectangleArray(30, 60, 560, 780));

    // A link, a text field and an outline entry, all of which must survive.
    QPDFObjectHandle first = pages[0].getObjectHandle();
    QPDFObjectHandle link = pdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Border [0 0 0]"
                                " /A << /S /URI /URI (https://example.com/) >> >>"));
    QPDFObjectHandle field = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (buyer) /V (Zhang San) /Rect [300 700 500 720] /F 4 >>"));
    field.replaceKey("/P", first);
    QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
    annotations.appendItem(link);
    // The same indirect object goes into the page's annotations here and into the form's fields
    // below, so widget and field are one object. Written as direct objects they would be two
    // separate copies.
    annotations.appendItem(field);
    first.replaceKey("/Annots", annotations);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    fields.appendItem(field);
    form.replaceKey("/Fields", fields);
    pdf->getRoot().replaceKey("/AcroForm", form);

    // The outline and its entry point at each other through /Parent, /First and /Last. Such a
    // circle can only be written with indirect objects, so both are made indirect before they are
    // linked.
    QPDFObjectHandle outlines = pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    QPDFObjectHandle item = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("第一章 总则"));
    item.replaceKey("/Parent", outlines);
    QPDFObjectHandle destination = QPDFObjectHandle::newArray();
    destination.appendItem(first);
    destination.appendItem(QPDFObjectHandle::newName("/Fit"));
    item.replaceKey("/Dest", destination);
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    pdf->getRoot().replaceKey("/Outlines", outlines);
    return written(*pdf);
}

// A ring 42 mm across its outer edge, 1.5 mm wide, on a 44 mm page without
// paper, and a square mark above its centre that shows which way is up.
QByteArray PdfStampTest::makeSeal()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    // ExactMatch keeps the page at 44 by 44 mm; QPageSize would otherwise be free to take a
    // standard size that comes near.
    const QPageSize size(QSizeF(44, 44), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    const double unit = 1200 / 25.4;
    painter.scale(unit, unit);
    QPainterPath ring;
    // With two ellipses in one path, the odd-even rule leaves the inner one, of radius 19.5 mm,
    // unpainted. The page below must be visible there.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(QPointF(22, 22), kSealDiameter / 2, kSealDiameter / 2);
    ring.addEllipse(QPointF(22, 22), kSealDiameter / 2 - 1.5, kSealDiameter / 2 - 1.5);
    painter.fillPath(ring, QColor(255, 0, 0));
    // The mark reaches from 13 to 17 mm above the centre, and its farthest corner is 17.1 mm away.
    // It thus stays clear of the ring and inside the 18 mm circle that markAngle searches.
    painter.fillRect(QRectF(20, 5, 4, 4), QColor(255, 0, 0));
    // Must come before the return: the end of the PDF is written only when painting ends.
    painter.end();
    return bytes;
}

void PdfStampTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    document_ = makeDocument();
    seal_ = makeSeal();

    auto plain = openPdf(document_);
    // The six flags allow, in order, accessibility, extraction, assembly, annotations and forms,
    // form filling, and other changes. This copy allows them all, so only the password stands in
    // the way; the read-only copy below has an empty user password and denies the last four.
    locked_ = written(*plain, [](QPDFWriter& w) {
        w.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    });
    readOnly_ = written(*plain, [](QPDFWriter& w) {
        w.setR6EncryptionParameters("", "owner", true, true, false, false, false, false, qpdf_r3p_full, true);
    });

    for (int page = 1; page <= kPages; ++page) {
        before_.push_back(render(document_, page));
        QVERIFY(!before_.back().isNull());
        // The null box is redInk's answer for a page without red. Were there red in the document
        // itself, every later measurement would take it for part of the seal.
        QCOMPARE(redInk(before_.back()).box, QRect());
    }
    // The turned pages render turned.
    QVERIFY(before_[1].width() > before_[1].height());
    QVERIFY(before_[3].width() > before_[3].height());
    textBefore_ = run(PDFTOTEXT, { fileFor(document_), "-" });
    // Shows that the Chinese text can be extracted at all. Without this, the later comparisons of
    // the text before and after stamping would also hold for two empty strings.
    QVERIFY2(textBefore_.contains(QStringLiteral("签字 盖章 333")), qPrintable(textBefore_));
    QCOMPARE(textBefore_.count(QStringLiteral("chopmark contract")), kPages);
    imagesBefore_ = imageList(document_);
    // The one picture is the green square on page 1. The stamped files are held to this same list,
    // so a seal turned into a picture on the way would be noticed.
    QCOMPARE(imagesBefore_, QStringList { "1 0 image 16 16 rgb 3 8 jpeg no" });
}

void PdfStampTest::wholeSealAtItsPlace_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("centre");

    QTest::newRow("upright page") << "1" << 1 << QPointF(60, 80);
    // As shown this page is 297 mm wide, so 230 mm across is on it only if the place is measured
    // on the turned page; unturned it would be 210 mm wide.
    QTest::newRow("page turned a quarter") << "2" << 2 << QPointF(230, 60);
    QTest::newRow("cropped page") << "3" << 3 << QPointF(40, 200);
    QTest::newRow("last page, turned three quarters and cropped") << "last" << 4 << QPointF(200, 140);
    QTest::newRow("on the edge of the page") << "1" << 1 << QPointF(0, 297);
}

void PdfStampTest::wholeSealAtItsPlace()
{
    QFETCH(QString, pages);
    QFETCH(int, page);
    QFETCH(QPointF, centre);

    stamp::StampRequest request;
    request.document = document_;
    request.pages = *stamp::parsePageList(pages).list;
    request.centreMm = centre;
    request.sealBoxMm = kSealBox;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    for (int n = 1; n <= kPages; ++n) {
        const QImage image = render(result.pdf, n);
        if (n != page) {
            // Compared pixel by pixel: a page that was not asked for must look exactly as before.
            QCOMPARE(image, before_[static_cast<std::size_t>(n - 1)]);
            continue;
        }
        const Ink ink = redInk(image);
        // True for the last row only, where three quarters of the seal fall off the page and its
        // full size cannot be measured.
        const bool onEdge = centre.x() == 0;
        // The ring has about the same ink in both halves, so the difference between them comes
        // from the mark: 4 mm square, about 47 by 47 or 2,200 pixels, all of it above the centre.
        // The margin of 1000 asked for below tells an upright seal from one turned sideways or
        // upside down.
        if (!onEdge) {
            QVERIFY2(std::abs(ink.widthMm() - kSealDiameter) <= kTolerance, qPrintable(QString::number(ink.widthMm())));
            QVERIFY2(
                std::abs(ink.heightMm() - kSealDiameter) <= kTolerance, qPrintable(QString::number(ink.heightMm())));
            QVERIFY2(std::abs(ink.centreMm().x() - centre.x()) <= kTolerance,
                qPrintable(QString::number(ink.centreMm().x())));
            QVERIFY2(std::abs(ink.centreMm().y() - centre.y()) <= kTolerance,
                qPrintable(QString::number(ink.centreMm().y())));
            // The mark above the centre: upright as the page is shown.
            QVERIFY2(ink.above > ink.below + 1000, qPrintable(QStringLiteral("%1 %2").arg(ink.above).arg(ink.below)));
        } else {
            // The bottom-left corner shows the seal's top-right quarter.
            QCOMPARE(ink.box.left(), 0);
            // With the centre on the page's corner, 21 mm of the ring are left in each direction.
            QCOMPARE(ink.box.bottom(), image.height() - 1);
            QVERIFY(std::abs(ink.widthMm() - kSealDiameter / 2) <= kTolerance);
            QVERIFY(std::abs(ink.heightMm() - kSealDiameter / 2) <= kTolerance);
        }
    }
    // Page text and pictures must come out as they were, whichever page carries the seal.
    QCOMPARE(run(PDFTOTEXT, { fileFor(result.pdf), "-" }), textBefore_);
    QCOMPARE(imageList(result.pdf), imagesBefore_);
}

void PdfStampTest::paperSeeThroughInkMultiplied_data()
{
    QTest::addColumn<bool>("inkBlend");
    QTest::addColumn<QColor>("ringOverBlue");

    QTest::newRow("covering") << false << QColor(255, 0, 0);
    // Multiplying works channel by channel: red 1, 0, 0 times blue 0, 0, 1 is 0, 0, 0, so the ink
    // looks black on the field.
    QTest::newRow("multiplied like ink") << true << QColor(0, 0, 0);
}

void PdfStampTest::paperSeeThroughInkMultiplied()
{
    QFETCH(bool, inkBlend);
    QFETCH(QColor, ringOverBlue);

    // Page 1 holds a blue field from 100 to 180 mm across and 150 to 230 mm down.
    stamp::StampRequest request;
    request.document = document_;
    request.pages = *stamp::parsePageList("1").list;
    request.centreMm = QPointF(140, 190);
    request.inkBlend = inkBlend;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));
    const QImage image = render(result.pdf, 1);

    // Allows each channel to be less than 40 off, for differences in rendering; red, black and
    // blue are much further apart than that.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
            && std::abs(a.blue() - b.blue()) < 40;
    };
    // Halfway through the ring's width, right of the centre.
    const QColor ring = image.pixelColor(pixel(140 + kSealDiameter / 2 - 0.75), pixel(190));
    QVERIFY2(near(ring, ringOverBlue), qPrintable(ring.name()));
    // Inside the ring the field shows through the seal's missing paper.
    const QColor inside = image.pixelColor(pixel(150), pixel(195));
    QVERIFY2(near(inside, QColor(0, 0, 255)), qPrintable(inside.name()));
}

void PdfStampTest::crossPageSeal_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<double>("height"); // NaN: the middle of each page
    QTest::addColumn<bool>("leftEdge");
    QTest::addColumn<std::vector<int>>("stamped");

    // An empty text leaves request.pages as it is by default, which for a cross-page seal has to
    // mean every page.
    QTest::newRow("every page, the middle") << "" << kNoHeight << false << std::vector<int> { 1, 2, 3, 4 };
    QTest::newRow("three pages at 60 mm") << "1-3" << 60.0 << false << std::vector<int> { 1, 2, 3 };
    QTest::newRow("two pages at 150 mm") << "2,4" << 150.0 << false << std::vector<int> { 2, 4 };
    QTest::newRow("the odd pages") << "odd" << 100.0 << false << std::vector<int> { 1, 3 };
    QTest::newRow("left edge, every page") << "" << kNoHeight << true << std::vector<int> { 1, 2, 3, 4 };
    QTest::newRow("left edge, the even pages") << "even" << 120.0 << true << std::vector<int> { 2, 4 };
}

void PdfStampTest::crossPageSeal()
{
    QFETCH(QString, pages);
    QFETCH(double, height);
    QFETCH(bool, leftEdge);
    QFETCH(std::vector<int>, stamped);

    stamp::StampRequest request;
    request.document = document_;
    // parsePageList refuses an empty text and would give no list to dereference, so the request's
    // default is kept instead.
    if (!pages.isEmpty())
        request.pages = *stamp::parsePageList(pages).list;
    request.mode = stamp::StampMode::Straddle;
    request.straddleEdge = leftEdge ? stamp::StraddleEdge::Left : stamp::StraddleEdge::Right;
    if (!std::isnan(height))
        request.straddleYMm = height;
    request.sealBoxMm = kSealBox;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    // The seal is divided evenly: 42 mm over four pages is 10.5 mm each, over three 14 mm, over
    // two 21 mm.
    const double share = kSealDiameter / static_cast<double>(stamped.size());
    double total = 0;
    for (int n = 1; n <= kPages; ++n) {
        const QImage image = render(result.pdf, n);
        const auto at = std::find(stamped.begin(), stamped.end(), n);
        if (at == stamped.end()) {
            QCOMPARE(image, before_[static_cast<std::size_t>(n - 1)]);
            continue;
        }
        const Ink ink = redInk(image);
        QVERIFY2(!ink.box.isNull(), qPrintable(QStringLiteral("page %1 has no slice").arg(n)));
        // At the page's edge as shown, its share of the seal's width.
        if (leftEdge)
            QVERIFY2(ink.box.left() <= 1, qPrintable(QStringLiteral("page %1: from %2").arg(n).arg(ink.box.left())));
        else
            QVERIFY2(ink.box.right() >= image.width() - 2,
                qPrintable(QStringLiteral("page %1: %2 of %3").arg(n).arg(ink.box.right()).arg(image.width())));
        QVERIFY2(std::abs(ink.widthMm() - share) <= kTolerance, qPrintable(QString::number(ink.widthMm())));
        total += ink.widthMm();
        // Every slice of the ring reaches as far above its centre as below.
        const double wantedY = std::isnan(height) ? image.height() * kMmPerPixel / 2 : height;
        // Without a height the middle is each page's own as shown: about 148.5 mm down on page 1
        // but about 105 mm on the turned page 2.
        QVERIFY2(std::abs(ink.centreMm().y() - wantedY) <= kTolerance, qPrintable(QString::number(ink.centreMm().y())));

        // In page order, with the first page on top when the pages are
        // fanned out: at the right edge the first page shows the ring's
        // left end, where the ring crosses the centre line at the slice's
        // left side, and the last page its right end; at the left edge the
        // other way round.
        const SliceEnd end = sliceEnd(image, ink, pixel(wantedY));
        const bool firstPage = at == stamped.begin();
        const bool lastPage = at + 1 == stamped.end();
        if (firstPage)
            QCOMPARE(end, leftEdge ? SliceEnd::Right : SliceEnd::Left);
        if (lastPage)
            QCOMPARE(end, leftEdge ? SliceEnd::Left : SliceEnd::Right);
    }
    // Together the slices must make up the whole width, as 14 + 14 + 14 = 42 mm for three pages; a
    // gap or an overlap between them would change the sum.
    QVERIFY2(std::abs(total - kSealDiameter) <= kTolerance, qPrintable(QString::number(total)));
    QCOMPARE(run(PDFTOTEXT, { fileFor(result.pdf), "-" }), textBefore_);
    QCOMPARE(imageList(result.pdf), imagesBefore_);
}

void PdfStampTest::refused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<bool>("straddle");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("says");

    const QPointF inside(50, 50);
    QTest::newRow("not a PDF") << QByteArray("购销合同\n甲方：张三\n") << ""
                               << "1" << false << inside << kNoHeight << "不是 PDF 文件";
    QTest::newRow("empty file") << QByteArray() << ""
                                << "1" << false << inside << kNoHeight << "文件是空的";
    // Begins like a PDF, so unlike plain text it is not turned away as another kind of file; the
    // bytes that follow give nothing to repair it from.
    QTest::newRow("header and rubbish") << QByteArray("%PDF-1.7\n") + QByteArray(4000, 'x') << ""
                                        << "1" << false << inside << kNoHeight << "PDF 文件已损坏，无法修复";
    QTest::newRow("cut after its header") << document_.left(400) << ""
                                          << "1" << false << inside << kNoHeight << "PDF 文件已损坏，无法修复";
    QTest::newRow("encrypted, no password") << locked_ << ""
                                            << "1" << false << inside << kNoHeight << "文档已加密，请给出打开它的密码";
    QTest::newRow("encrypted, wrong password") << locked_ << "secret2"
                                               << "1" << false << inside << kNoHeight << "密码不对";
    // Opens without a password, so here the permissions alone are the reason to refuse.
    QTest::newRow("owner forbids changes") << readOnly_ << ""
                                           << "1" << false << inside << kNoHeight << "文档的权限不允许修改";
    QTest::newRow("page past the end") << document_ << ""
                                       << "9" << false << inside << kNoHeight << "第 9 页不存在：文档只有 4 页";
    QTest::newRow("range past the end") << document_ << ""
                                        << "3-5" << false << inside << kNoHeight << "第 5 页不存在：文档只有 4 页";
    QTest::newRow("no page named") << document_ << ""
                                   << "" << false << inside << kNoHeight << "没有指定要盖章的页";
    QTest::newRow("left of the page") << document_ << ""
                                      << "1" << false << QPointF(-1, 50) << kNoHeight
                                      << "位置 -1.0,50.0 毫米不在第 1 页上";
    // The page is 595 by 842 whole points, which is 209.9 by 297.0 mm rather than the nominal 210
    // by 297. The place at 298 mm is just off it.
    QTest::newRow("below the page") << document_ << ""
                                    << "1" << false << QPointF(50, 298) << kNoHeight
                                    << "不在第 1 页上：这一页宽 209.9 毫米，高 297.0 毫米";
    // 250 mm down would be on the sheet before it is turned; as shown it is only 209.9 mm high.
    QTest::newRow("below the turned page")
        << document_ << ""
        << "2" << false << QPointF(50, 250) << kNoHeight << "不在第 2 页上：这一页宽 297.0 毫米，高 209.9 毫米";
    QTest::newRow("right of the crop box") << document_ << ""
                                           << "3" << false << QPointF(170, 50) << kNoHeight << "不在第 3 页上";
    // Page 2, shown 297 mm wide, could take this place, but page 1 cannot. One page that fails
    // refuses the whole request and is the one named.
    QTest::newRow("one page of several off it") << document_ << ""
                                                << "all" << false << QPointF(250, 50) << kNoHeight << "不在第 1 页上";
    QTest::newRow("cross-page seal on one page") << document_ << ""
                                                 << "2" << true << inside << kNoHeight << "骑缝章至少要盖在两页上";
    // The height fits page 1, which is 297 mm high, and fails on the turned page 2.
    QTest::newRow("cross-page seal below a turned page")
        << document_ << ""
        << "" << true << inside << 250.0 << "高度 250.0 毫米不在第 2 页上";
    QTest::newRow("cross-page seal above the pages")
        << document_ << ""
        << "1-2" << true << inside << -2.0 << "高度 -2.0 毫米不在第 1 页上";
}

void PdfStampTest::refused()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, password);
    QFETCH(QString, pages);
    QFETCH(bool, straddle);
    QFETCH(QPointF, centre);
    QFETCH(double, height);
    QFETCH(QString, says);

    stamp::StampRequest request;
    request.document = document;
    request.password = password;
    if (!pages.isEmpty())
        request.pages = *stamp::parsePageList(pages).list;
    request.mode = straddle ? stamp::StampMode::Straddle : stamp::StampMode::Whole;
    request.centreMm = centre;
    if (!std::isnan(height))
        request.straddleYMm = height;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY(!result.ok());
    // A refusal comes without any output, so a caller cannot save a document that was stamped in
    // part.
    QVERIFY(result.pdf.isEmpty());
    QVERIFY2(result.error.contains(says), qPrintable(result.error));
}

void PdfStampTest::encryptedDocumentWithPassword_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("viewerOption");

    // pdftoppm takes the user password with -upw and the owner password with -opw, so each row
    // names the option that suits its password.
    QTest::newRow("user password") << locked_ << "secret"
                                   << "-upw";
    QTest::newRow("owner password of a read-only document") << readOnly_ << "owner"
                                                            << "-opw";
}

void PdfStampTest::encryptedDocumentWithPassword()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, password);
    QFETCH(QString, viewerOption);

    stamp::StampRequest request;
    request.document = document;
    request.password = password;
    request.pages = *stamp::parsePageList("1").list;
    request.centreMm = QPointF(60, 80);
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    const Ink ink = redInk(render(result.pdf, 1, { viewerOption, password }));
    QVERIFY(std::abs(ink.centreMm().x() - 60) <= kTolerance);
    QVERIFY(std::abs(ink.centreMm().y() - 80) <= kTolerance);
    // Still locked as it was: the stamped copy is no easier to open.
    auto reopened = openPdf(result.pdf, password.toUtf8().constData());
    QVERIFY(reopened->isEncrypted());
    // The two copies were locked in different ways. The first must still refuse to open without a
    // password, while the second still opens but must go on forbidding changes.
    if (document == locked_)
        QVERIFY_THROWS_EXCEPTION(std::exception, openPdf(result.pdf));
    else
        QVERIFY(!openPdf(result.pdf)->allowModifyOther());
}

void PdfStampTest::documentKeptAndSealShared()
{
    stamp::StampRequest request;
    request.document = document_;
    request.pages = stamp::PageList::all();
    request.centreMm = QPointF(100, 100);
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    auto before = openPdf(document_);
    auto after = openPdf(result.pdf);
    QCOMPARE(QString::fromStdString(after->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value()),
        QStringLiteral("购销合同"));

    auto outlines = QPDFOutlineDocumentHelper(*after).getTopLevelOutlines();
    QCOMPARE(outlines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(outlines.front().getTitle()), QStringLiteral("第一章 总则"));

    QPDFAcroFormDocumentHelper form(*after);
    auto fields = form.getFormFields();
    QCOMPARE(fields.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(fields.front().getFullyQualifiedName()), QStringLiteral("buyer"));
    QCOMPARE(QString::fromStdString(fields.front().getValueAsString()), QStringLiteral("Zhang San"));

    const auto pagesBefore = QPDFPageDocumentHelper(*before).getAllPages();
    const auto pagesAfter = QPDFPageDocumentHelper(*after).getAllPages();
    QCOMPARE(pagesAfter.size(), pagesBefore.size());
    // The link and the text field, and nothing more: on an unsigned document the seal is not to
    // appear as an annotation.
    QCOMPARE(QPDFPageObjectHelper(pagesAfter[0]).getAnnotations().size(), std::size_t(2));
    QCOMPARE(QPDFPageObjectHelper(pagesAfter[0]).getAnnotations("/Link").size(), std::size_t(1));

    // Each page draws the same single copy of the seal.
    std::set<QPDFObjGen> seals;
    for (std::size_t i = 0; i < pagesAfter.size(); ++i) {
        QPDFPageObjectHelper page = pagesAfter[i];
        QPDFPageObjectHelper old = pagesBefore[i];
        std::map<std::string, QPDFObjectHandle> added = page.getPageImages();
        std::set<std::string> oldNames;
        for (const auto& [name, object] : QPDFPageObjectHelper(old).getFormXObjects())
            oldNames.insert(name);
        for (const auto& [name, object] : page.getFormXObjects())
            if (!oldNames.count(name))
                seals.insert(object.getObjGen());
        // A seal drawn as a picture would add one to the page; the count must stay the same.
        QCOMPARE(added.size(), QPDFPageObjectHelper(old).getPageImages().size());
    }
    QCOMPARE(seals.size(), std::size_t(1));
}

void PdfStampTest::designsAtTrueSize_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSizeF>("sizeMm"); // empty: the ring's pen is drawn outside the measured circle

    QTest::newRow("公章") << "official" << QStringLiteral("青梧工坊有限公司") << QSizeF(42, 42);
    QTest::newRow("合同专用章") << "contract" << QStringLiteral("青梧工坊有限公司") << QSizeF(40, 40);
    QTest::newRow("私章") << "personal" << QStringLiteral("王小明印") << QSizeF(20, 20);
    QTest::newRow("姓名章") << "name" << QStringLiteral("张三李四") << QSizeF();
}

void PdfStampTest::designsAtTrueSize()
{
    QFETCH(QString, preset);
    QFETCH(QString, text);
    QFETCH(QSizeF, sizeMm);

    std::optional<design::SealDesign> design = design::findPreset(preset);
    // Checked before use because findPreset returns an optional, which is dereferenced on the next
    // line.
    QVERIFY(design.has_value());
    design->main.text = text;
    const stamp::StampSeal seal = stamp::stampSealFor(*design);
    QVERIFY2(seal.ok(), qPrintable(seal.error));

    stamp::StampRequest request;
    request.document = document_;
    request.pages = *stamp::parsePageList("2").list;
    request.centreMm = QPointF(150, 100);
    // Tells stamping where on its page the seal lies. The checks below then measure the centre of
    // the ink, which has to land on centreMm.
    request.sealBoxMm = seal.boxMm;
    const stamp::StampResult result = stamp::stampPdf(seal.pdf, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    const Ink ink = redInk(render(result.pdf, 2));
    QVERIFY2(std::abs(ink.centreMm().x() - 150) <= kTolerance, qPrintable(QString::number(ink.centreMm().x())));
    QVERIFY2(std::abs(ink.centreMm().y() - 100) <= kTolerance, qPrintable(QString::number(ink.centreMm().y())));
    // A row without a size is checked for its centre only.
    if (!sizeMm.isEmpty()) {
        QVERIFY2(std::abs(ink.widthMm() - sizeMm.width()) <= kTolerance, qPrintable(QString::number(ink.widthMm())));
        QVERIFY2(std::abs(ink.heightMm() - sizeMm.height()) <= kTolerance, qPrintable(QString::number(ink.heightMm())));
    }
    QCOMPARE(imageList(result.pdf), imagesBefore_);
}

void PdfStampTest::wholeSealOnOddOrEvenPages_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<std::vector<int>>("stamped");

    QTest::newRow("odd") << "odd" << std::vector<int> { 1, 3 };
    QTest::newRow("even") << "EVEN" << std::vector<int> { 2, 4 };
    QTest::newRow("the first and the even") << "1,even" << std::vector<int> { 1, 2, 4 };
}

void PdfStampTest::wholeSealOnOddOrEvenPages()
{
    QFETCH(QString, pages);
    QFETCH(std::vector<int>, stamped);

    stamp::StampRequest request;
    request.document = document_;
    request.pages = *stamp::parsePageList(pages).list;
    request.centreMm = QPointF(60, 80);
    request.sealBoxMm = kSealBox;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));
    // Draws all pages in one run of the program, where render would start it once for each page.
    const std::vector<QImage> shown = renderAll(result.pdf);
    QCOMPARE(shown.size(), std::size_t(kPages));
    for (int n = 1; n <= kPages; ++n) {
        const Ink ink = redInk(shown[static_cast<std::size_t>(n - 1)]);
        const bool wanted = std::find(stamped.begin(), stamped.end(), n) != stamped.end();
        // Holds when exactly one of the two is true: a wanted page must show ink and an unwanted
        // one none.
        QVERIFY2(ink.box.isNull() != wanted, qPrintable(QStringLiteral("page %1").arg(n)));
        if (wanted)
            QVERIFY(QLineF(ink.centreMm(), QPointF(60, 80)).length() <= kTolerance);
    }
}

void PdfStampTest::groupsOfPages_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<std::vector<int>>("groups");

    QTest::newRow("300 pages, 20 at most") << 300 << 20 << std::vector<int>(15, 20);
    QTest::newRow("45 pages, 21 at most") << 45 << 21 << std::vector<int> { 15, 15, 15 };
    // 46 pages at 21 to a seal need three groups; 15 each leaves one page over, which the first
    // group takes.
    QTest::newRow("46 pages, 21 at most") << 46 << 21 << std::vector<int> { 16, 15, 15 };
    QTest::newRow("41 pages, 20 at most") << 41 << 20 << std::vector<int> { 14, 14, 13 };
    // At most 20 to a group, 301 pages need 16 groups. 16 times 18 is 288, and the 13 pages left
    // over make the first 13 groups one larger.
    QTest::newRow("301 pages, 20 at most")
        << 301 << 20 << std::vector<int> { 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 18, 18, 18 };
    QTest::newRow("exactly one seal's worth") << 21 << 21 << std::vector<int> { 21 };
    QTest::newRow("fewer than the most") << 7 << 21 << std::vector<int> { 7 };
    // Zero means no limit here, so all pages share one seal.
    QTest::newRow("no most given") << 60 << 0 << std::vector<int> { 60 };
    QTest::newRow("two pages at most, even count") << 6 << 2 << std::vector<int> { 2, 2, 2 };
    // No page may stand alone: a group grows by one instead.
    QTest::newRow("two pages at most, odd count") << 5 << 2 << std::vector<int> { 3, 2 };
    // A limit of one cannot be kept, since a cross-page seal needs at least two pages, so the
    // pages go in pairs.
    QTest::newRow("one page at most") << 4 << 1 << std::vector<int> { 2, 2 };
    QTest::newRow("two pages") << 2 << 21 << std::vector<int> { 2 };
    QTest::newRow("no pages") << 0 << 21 << std::vector<int> {};
}

void PdfStampTest::groupsOfPages()
{
    QFETCH(int, pageCount);
    QFETCH(int, maxPages);
    QFETCH(std::vector<int>, groups);

    QCOMPARE(stamp::straddleGroups(pageCount, maxPages), groups);
}

// A 45-page document (A6) with the 42 mm ring across every page: the
// slices of each group join into one ring, each group in page order.
void PdfStampTest::longDocumentInGroups_data()
{
    QTest::addColumn<int>("maxPages"); // 0: as many as keep slices 2 mm wide
    QTest::addColumn<std::vector<int>>("groups");

    // Slices of 2 mm allow 42 / 2 = 21 pages to a seal. 45 pages then need three groups of 15,
    // each slice 2.8 mm wide.
    QTest::newRow("slices of 2 mm at least") << 0 << std::vector<int> { 15, 15, 15 };
    QTest::newRow("10 pages at most") << 10 << std::vector<int> { 9, 9, 9, 9, 9 };
    QTest::newRow("12 pages at most") << 12 << std::vector<int> { 12, 11, 11, 11 };
    // A limit given outright wins over the 2 mm rule: with 23 pages in a group a slice is only
    // 1.83 mm wide.
    QTest::newRow("30 pages at most") << 30 << std::vector<int> { 23, 22 };
}

void PdfStampTest::longDocumentInGroups()
{
    QFETCH(int, maxPages);
    QFETCH(std::vector<int>, groups);

    constexpr int kLongPages = 45;
    QByteArray document;
    {
        // The block ends the painting, so the document is complete before the request takes it
        // below.
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        painter.scale(300 / 25.4, 300 / 25.4);
        for (int page = 1; page <= kLongPages; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(10, 20), QStringLiteral("Page %1").arg(page));
        }
    }
    stamp::StampRequest request;
    request.document = document;
    request.mode = stamp::StampMode::Straddle;
    request.straddleMaxPages = maxPages;
    request.sealBoxMm = kSealBox;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    const std::vector<QImage> shown = renderAll(result.pdf);
    QCOMPARE(shown.size(), std::size_t(kLongPages));
    // Runs on through the whole document while i starts again in each group, so the groups are
    // checked as following one another without a gap.
    std::size_t page = 0;
    for (const int size : groups) {
        const double share = kSealDiameter / size;
        double total = 0;
        for (int i = 0; i < size; ++i, ++page) {
            const QImage& image = shown[page];
            const Ink ink = redInk(image);
            const QString where = QStringLiteral("page %1").arg(page + 1);
            QVERIFY2(!ink.box.isNull(), qPrintable(where));
            QVERIFY2(ink.box.right() >= image.width() - 2, qPrintable(where));
            QVERIFY2(std::abs(ink.widthMm() - share) <= kTolerance,
                qPrintable(where + QStringLiteral(": %1 mm").arg(ink.widthMm())));
            // Only the limit worked out by stamping itself promises this width; the rows with a
            // limit of their own may go below it.
            if (maxPages == 0)
                QVERIFY2(ink.widthMm() >= stamp::kNarrowestSliceMm - 0.1, qPrintable(where));
            total += ink.widthMm();
            // Each group's first page shows the ring's left end, its last
            // page the right end, the pages between the ring's middle.
            const SliceEnd wanted = i == 0 ? SliceEnd::Left : i + 1 == size ? SliceEnd::Right : SliceEnd::Middle;
            // The narrowest slice here, 1.83 mm, is still wider than the ring's 1.5 mm wall. In
            // the centre row the wall therefore lies wholly within the end slices, and the ones
            // between show no ink there.
            QVERIFY2(sliceEnd(image, ink, image.height() / 2) == wanted, qPrintable(where));
        }
        // Each slice's ink box may gain a pixel.
        QVERIFY2(
            std::abs(total - kSealDiameter) <= kTolerance + size * kMmPerPixel, qPrintable(QString::number(total)));
    }
}

namespace {

// How far the mark above the ring's centre is turned from straight up, in
// degrees, clockwise as shown.
double markAngle(const QImage& image, const QPointF& centreMm)
{
    // 18 mm: less than the ring's inner radius of 19.5 mm, so the ring is left out, and more than
    // the 17.1 mm to the mark's farthest corner, so the whole mark is taken in.
    const double inside = kSealDiameter / 2 - 3;
    double sumX = 0;
    double sumY = 0;
    long long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The added half takes the middle of the pixel instead of its top-left corner.
            const QPointF at = QPointF(x + 0.5, y + 0.5) * kMmPerPixel - centreMm;
            if (std::hypot(at.x(), at.y()) < inside && isRed(image.pixel(x, y))) {
                sumX += at.x();
                sumY += at.y();
                ++count;
            }
        }
    // NaN makes every comparison with a bound false, so a missing mark fails the caller's check
    // and does not pass for an angle of zero.
    if (count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // Takes the direction of the mark's centre of gravity. Rows count downward, so y is negated to
    // make "up" positive: a mark at 0, -15 gives 0 degrees, and one at 1.5, -14.9 gives about 5.8
    // degrees clockwise.
    return std::atan2(sumX / count, -sumY / count) * 180 / M_PI;
}

} // namespace

void PdfStampTest::variationRepeatableAndBounded()
{
    constexpr double kDegrees = 6;
    constexpr double kMm = 3;
    const QPointF place(100, 100);
    stamp::StampRequest request;
    request.document = document_;
    request.pages = stamp::PageList::all();
    request.centreMm = place;
    request.sealBoxMm = kSealBox;
    // The largest turn in degrees, the largest move in mm, and the seed.
    request.vary = { kDegrees, kMm, 7 };
    const stamp::StampResult first = stamp::stampPdf(seal_, request);
    QVERIFY2(first.ok(), qPrintable(first.error));
    // The same request with the same seed must give the same bytes, not merely the same picture.
    QCOMPARE(stamp::stampPdf(seal_, request).pdf, first.pdf);
    request.vary.seed = 8;
    const stamp::StampResult other = stamp::stampPdf(seal_, request);
    QVERIFY(other.ok());
    QVERIFY(other.pdf != first.pdf);

    const std::vector<QImage> shown = renderAll(first.pdf);
    const std::vector<QImage> shownOther = renderAll(other.pdf);
    QCOMPARE(shown.size(), std::size_t(kPages));
    QCOMPARE(shownOther.size(), std::size_t(kPages));
    std::vector<QPointF> centres;
    std::vector<double> angles;
    double largestAngle = 0;
    double seedsApart = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Ink ink = redInk(shown[i]);
        const QString where = QStringLiteral("page %1: ").arg(i + 1);
        // Turned and moved, never stretched.
        QVERIFY2(std::abs(ink.widthMm() - kSealDiameter) <= kTolerance, qPrintable(where));
        QVERIFY2(std::abs(ink.heightMm() - kSealDiameter) <= kTolerance, qPrintable(where));
        const QPointF moved = ink.centreMm() - place;
        // Each direction is bounded by itself, so a seal moved 3 mm both across and down, about
        // 4.2 mm in all, is still within the limits.
        QVERIFY2(std::abs(moved.x()) <= kMm + kTolerance && std::abs(moved.y()) <= kMm + kTolerance,
            qPrintable(where + QStringLiteral("moved %1,%2").arg(moved.x()).arg(moved.y())));
        // Measured about the centre of this page's ink and not about the place asked for, so that
        // the move is not taken for a turn. The ring is round, so turning it does not shift that
        // centre.
        const double angle = markAngle(shown[i], ink.centreMm());
        QVERIFY2(std::abs(angle) <= kDegrees + 0.5, qPrintable(where + QString::number(angle)));
        centres.push_back(ink.centreMm());
        angles.push_back(angle);
        largestAngle = std::max(largestAngle, std::abs(angle));
        seedsApart = std::max(seedsApart, QLineF(ink.centreMm(), redInk(shownOther[i]).centreMm()).length());
    }
    // Every page differs from every other.
    for (std::size_t i = 0; i < centres.size(); ++i)
        for (std::size_t j = i + 1; j < centres.size(); ++j)
            QVERIFY2(QLineF(centres[i], centres[j]).length() > 0.2 || std::abs(angles[i] - angles[j]) > 0.5,
                qPrintable(QStringLiteral("pages %1 and %2 alike").arg(i + 1).arg(j + 1)));
    // A seal left unvaried would pass every upper bound above. This and the next check ask that at
    // least one page is visibly turned and that the other seed puts at least one seal elsewhere.
    QVERIFY2(largestAngle > 1, qPrintable(QString::number(largestAngle)));
    QVERIFY2(seedsApart > kTolerance, qPrintable(QString::number(seedsApart)));
}

// A turned cross-page seal is turned as one: its slices still join up into
// one ring, and the mark cut between two pages lines up across the cut.
void PdfStampTest::variedCrossPageSealJoins()
{
    constexpr double kDegrees = 5;
    constexpr double kMm = 4;
    constexpr double kHeight = 100;
    stamp::StampRequest request;
    request.document = document_;
    request.pages = *stamp::parsePageList("1,3").list; // both upright, the second cropped
    request.mode = stamp::StampMode::Straddle;
    request.straddleYMm = kHeight;
    request.sealBoxMm = kSealBox;
    double largestAngle = 0;
    // A single seed may happen to give hardly any turn, so three are tried and only the largest
    // angle among them has to pass 1 degree.
    for (const quint64 seed : { 3, 4, 5 }) {
        request.vary = { kDegrees, kMm, seed };
        const stamp::StampResult result = stamp::stampPdf(seal_, request);
        QVERIFY2(result.ok(), qPrintable(result.error));
        const QImage left = render(result.pdf, 1);
        const QImage right = render(result.pdf, 3);
        const Ink leftInk = redInk(left);
        const Ink rightInk = redInk(right);

        // Moved along the edge, the same on both pages.
        QVERIFY(std::abs(leftInk.centreMm().y() - rightInk.centreMm().y()) <= kTolerance);
        QVERIFY(std::abs(leftInk.centreMm().y() - kHeight) <= kMm + kTolerance);
        QVERIFY(std::abs(leftInk.widthMm() - kSealDiameter / 2) <= kTolerance);
        QVERIFY(std::abs(rightInk.widthMm() - kSealDiameter / 2) <= kTolerance);

        // The pages laid side by side as when fanned out: the first page's
        // slice, then the second's, in one picture of the whole seal.
        const int sliceWidth = pixel(kSealDiameter / 2);
        // One top row for both pages keeps their slices at the same height in the joined picture;
        // cutting each at its own box would hide a step between them. Ten pixels of paper are left
        // above and below.
        const int top = std::min(leftInk.box.top(), rightInk.box.top()) - 10;
        const int height = std::max(leftInk.box.bottom(), rightInk.box.bottom()) + 10 - top;
        QImage fan(2 * sliceWidth, height, QImage::Format_RGB32);
        fan.fill(Qt::white);
        {
            // The painter has a block of its own so that it has finished before the pixels are
            // read.
            QPainter painter(&fan);
            // Takes the strip along the right edge, where the slice lies; the second page's strip
            // is set directly to the right of it.
            painter.drawImage(QPoint(0, 0), left, QRect(left.width() - sliceWidth, top, sliceWidth, height));
            painter.drawImage(QPoint(sliceWidth, 0), right, QRect(right.width() - sliceWidth, top, sliceWidth, height));
        }
        // On either side of the cut, the same rows are red.
        for (int y = 0; y < height; ++y)
            QVERIFY2(isRed(fan.pixel(sliceWidth - 2, y)) == isRed(fan.pixel(sliceWidth + 1, y))
                    || isRed(fan.pixel(sliceWidth - 3, y)) == isRed(fan.pixel(sliceWidth + 2, y)),
                qPrintable(QStringLiteral("row %1").arg(y)));
        // The whole seal: a ring 42 mm across, its mark turned within the bounds.
        const Ink whole = redInk(fan);
        QVERIFY2(std::abs(whole.widthMm() - kSealDiameter) <= kTolerance, qPrintable(QString::number(whole.widthMm())));
        QVERIFY2(
            std::abs(whole.heightMm() - kSealDiameter) <= kTolerance, qPrintable(QString::number(whole.heightMm())));
        // The joined picture keeps the scale of the rendered pages, so the angle can be measured
        // in it as on a page.
        const double angle = markAngle(fan, whole.centreMm());
        QVERIFY2(std::abs(angle) <= kDegrees + 0.5, qPrintable(QString::number(angle)));
        largestAngle = std::max(largestAngle, std::abs(angle));
    }
    // Turned at all.
    QVERIFY2(largestAngle > 1, qPrintable(QString::number(largestAngle)));
}

// The seal's own file says when it was drawn; the stamped file must not,
// so the same command gives the same bytes at any time.
void PdfStampTest::sameBytesWhateverTheSealFileTimes()
{
    auto redated = openPdf(seal_);
    QPDFObjectHandle info = redated->getTrailer().getKey("/Info");
    // A seal file need not have an information dictionary; if it has none, one is added to hold
    // the dates.
    if (!info.isDictionary()) {
        info = redated->makeIndirectObject(QPDFObjectHandle::newDictionary());
        redated->getTrailer().replaceKey("/Info", info);
    }
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString("D:20010203040506+08'00'"));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString("D:20010203040506+08'00'"));
    const QByteArray otherSeal = written(*redated);
    // Makes sure the dates really changed the file. With equal seals the comparison below would
    // prove nothing.
    QVERIFY(otherSeal != seal_);

    std::optional<design::SealDesign> design = design::findPreset("official");
    QVERIFY(design.has_value());
    design->main.text = QStringLiteral("青梧工坊有限公司");
    const stamp::StampSeal drawn = stamp::stampSealFor(*design);
    // PDF dates are kept to the second, so a wait of more than one second is sure to change them.
    QTest::qWait(1100); // a new second in the seal file's creation time
    const stamp::StampSeal drawnAgain = stamp::stampSealFor(*design);
    QVERIFY(drawn.ok() && drawnAgain.ok());

    for (const bool straddle : { false, true }) {
        stamp::StampRequest request;
        request.document = document_;
        request.pages = stamp::PageList::all();
        request.mode = straddle ? stamp::StampMode::Straddle : stamp::StampMode::Whole;
        request.centreMm = QPointF(90, 90);
        request.sealBoxMm = kSealBox;
        request.vary = { 3, 1, 42 };
        const stamp::StampResult once = stamp::stampPdf(seal_, request);
        QVERIFY2(once.ok(), qPrintable(once.error));
        QCOMPARE(stamp::stampPdf(seal_, request).pdf, once.pdf);
        // Same drawing, other dates: the stamped bytes must not tell the two apart.
        QCOMPARE(stamp::stampPdf(otherSeal, request).pdf, once.pdf);

        // The designed seal lies elsewhere on its page than the ring, so its own box replaces the
        // ring's. One box serves both drawings, since they come from the same design.
        request.sealBoxMm = drawn.boxMm;
        const stamp::StampResult designed = stamp::stampPdf(drawn.pdf, request);
        QVERIFY2(designed.ok(), qPrintable(designed.error));
        QCOMPARE(stamp::stampPdf(drawnAgain.pdf, request).pdf, designed.pdf);
    }
}

namespace {

// A page of A6 that is only a scan: one grey picture at dpi filling it, as
// scanners write them (no text, the page's size from the picture's).
QByteArray scannedDocument(double dpi)
{
    // Whole pixels for 105 by 148 mm: at 150 dpi that is 620 by 874.
    const int width = static_cast<int>(std::lround(105 / 25.4 * dpi));
    const int height = static_cast<int>(std::lround(148 / 25.4 * dpi));
    // One byte a pixel with no padding between rows, as 8-bit grey image data must be; the fill
    // below counts on this when it finds a row at y * width.
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), char(0xf4));
    // Lines of "text": dark bands across the page.
    for (int band = 0; band < 12; ++band) {
        // The first band starts a tenth of the way down and each next one a sixteenth lower, so
        // the twelfth ends at about eight tenths and stays on the page.
        const int top = height / 10 + band * height / 16;
        for (int y = top; y < top + height / 80; ++y)
            std::fill_n(
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + width / 10, width * 8 / 10, char(0x30));
    }
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle image = pdf.newStream(pixels);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // Worked out from the rounded pixels, not from the paper size, so the picture has exactly the
    // stated resolution: 620 pixels at 150 dpi make 297.6 points.
    const double w = width * 72 / dpi;
    const double h = height * 72 / dpi;
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page >>");
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, w, h)));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Scan", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    // An image is drawn into a square one unit wide, so the matrix stretches that square to the
    // width and height of the page.
    page.replaceKey(
        "/Contents", pdf.newStream("q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Scan Do Q\n"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    return written(pdf);
}

} // namespace

void PdfStampTest::scannedDocumentAtTrueSize_data()
{
    QTest::addColumn<int>("dpi");

    QTest::newRow("150 dpi") << 150;
    QTest::newRow("600 dpi") << 600;
}

void PdfStampTest::scannedDocumentAtTrueSize()
{
    QFETCH(int, dpi);

    const QByteArray scan = scannedDocument(dpi);
    // pdfimages, not our reader, says the page is one picture at that dpi.
    const QStringList images = run(PDFIMAGES, { "-list", fileFor(scan) }).split('\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(images.size(), 1);
    // Columns 12 and 13, counted from 0, are the horizontal and vertical resolution; the object's
    // number and generation before them take up two columns.
    QCOMPARE(images.front().simplified().section(' ', 12, 13), QStringLiteral("%1 %1").arg(dpi));

    std::optional<design::SealDesign> design = design::findPreset("official");
    QVERIFY(design.has_value());
    design->main.text = QStringLiteral("青梧工坊有限公司");
    const stamp::StampSeal seal = stamp::stampSealFor(*design);
    QVERIFY2(seal.ok(), qPrintable(seal.error));
    stamp::StampRequest request;
    request.document = scan;
    request.pages = stamp::PageList::all();
    // The middle of an A6 page, 105 by 148 mm.
    request.centreMm = QPointF(52.5, 74);
    request.sealBoxMm = seal.boxMm;
    const stamp::StampResult result = stamp::stampPdf(seal.pdf, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    const Ink ink = redInk(render(result.pdf, 1));
    const double sizeTolerance = 0.5;
    QVERIFY2(std::abs(ink.widthMm() - seal.boxMm.width()) <= sizeTolerance,
        qPrintable(QStringLiteral("%1 mm of %2").arg(ink.widthMm()).arg(seal.boxMm.width())));
    QVERIFY2(std::abs(ink.heightMm() - seal.boxMm.height()) <= sizeTolerance,
        qPrintable(QStringLiteral("%1 mm of %2").arg(ink.heightMm()).arg(seal.boxMm.height())));
    QVERIFY(QLineF(ink.centreMm(), request.centreMm).length() <= sizeTolerance);
}

namespace {

// The document as if signed: a signature field with a value, so stamping
// must leave its bytes alone and add a revision.
QByteArray seemingSigned(const QByteArray& document)
{
    auto pdf = openPdf(document);
    // Has only the shape of a signature: the byte range and the two bytes of contents do not
    // belong to this file. That is enough to make the document look signed, but not to test a
    // signature's validity.
    QPDFObjectHandle value = pdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached"
                                " /ByteRange [0 10 20 30] /Contents <3082> >>"));
    QPDFObjectHandle field
        = pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Sig /T (Signature1) /Rect [0 0 0 0] >>"));
    field.replaceKey("/V", value);
    // The handle refers to the document's own form, so appending through it changes the document
    // itself. makeDocument has put that form and its /Fields there.
    QPDFObjectHandle form = pdf->getRoot().getKey("/AcroForm");
    form.getKey("/Fields").appendItem(field);
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// The red ink inside a part of the page, mm as shown.
Ink redInkWithin(const QImage& image, const QRectF& areaMm)
{
    // One is taken off because a QRect includes its bottom-right pixel.
    const QRect area(QPoint(pixel(areaMm.left()), pixel(areaMm.top())),
        QPoint(pixel(areaMm.right()) - 1, pixel(areaMm.bottom()) - 1));
    Ink ink = redInk(image.copy(area.intersected(image.rect())));
    // The copied part counts from its own corner; moving the box back makes centreMm() a place on
    // the page again. A null box remains null when moved.
    ink.box.translate(area.intersected(image.rect()).topLeft());
    return ink;
}

} // namespace

void PdfStampTest::severalSeals_data()
{
    QTest::addColumn<bool>("signedDocument");
    QTest::addColumn<double>("varyDegrees"); // of the cross-page seal

    QTest::newRow("unsigned document") << false << 0.0;
    // Signed and unsigned documents take the seals by different ways, so both are tried, each with
    // and without a turn.
    QTest::newRow("signed document, as annotations") << true << 0.0;
    QTest::newRow("signed document, the cross-page seal turned") << true << 6.0;
    QTest::newRow("unsigned document, the cross-page seal turned") << false << 6.0;
}

// Three seals in one pass: the ring on page 1, a 私章 twice on page 3, and
// the ring across every page.
void PdfStampTest::severalSeals()
{
    QFETCH(bool, signedDocument);
    QFETCH(double, varyDegrees);

    const QByteArray document = signedDocument ? seemingSigned(document_) : document_;
    std::optional<design::SealDesign> personal = design::findPreset("personal");
    QVERIFY(personal.has_value());
    personal->main.text = QStringLiteral("王小明印");
    const stamp::StampSeal small = stamp::stampSealFor(*personal);
    QVERIFY2(small.ok(), qPrintable(small.error));
    const QPointF ring(60, 80);
    const QPointF upper(80, 40);
    const QPointF lower(50, 200);
    constexpr double kStraddleY = 150;
    constexpr double kStraddleMove = 2;

    std::vector<stamp::SealOnDocument> seals(3);
    seals[0].sealPdf = seal_;
    // Only the first request carries the document; those of the other two seals are left without
    // one and must go on the same pages.
    seals[0].request.document = document;
    seals[0].request.pages = *stamp::parsePageList("1").list;
    seals[0].request.centreMm = ring;
    seals[0].request.sealBoxMm = kSealBox;
    seals[1].sealPdf = small.pdf;
    // Each place pairs a page with a centre, which lets one seal stand twice on page 3.
    seals[1].request.places = { { 3, upper }, { 3, lower } };
    seals[1].request.sealBoxMm = small.boxMm;
    seals[2].sealPdf = seal_;
    seals[2].request.mode = stamp::StampMode::Straddle;
    seals[2].request.straddleYMm = kStraddleY;
    seals[2].request.sealBoxMm = kSealBox;
    if (varyDegrees > 0)
        seals[2].request.vary = { varyDegrees, kStraddleMove, 5 };
    const stamp::StampResult result = stamp::stampPdfAll(seals);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.incremental, signedDocument);
    // A signature covers stretches of the file by their byte positions, so the signed document has
    // to remain, unchanged, at the start of the result with the seals added after it.
    if (signedDocument)
        QVERIFY(result.pdf.startsWith(document));

    const std::vector<QImage> shown = renderAll(result.pdf);
    QCOMPARE(shown.size(), std::size_t(kPages));
    const double share = kSealDiameter / kPages;
    // The slice is 42 / 4 = 10.5 mm wide and the strip 15.5 mm. The spare 5 mm would show a slice
    // that is too wide, while the other seals stay outside the strip.
    const double strip = share + 5; // from the right edge, mm
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QImage& image = shown[i];
        const QSizeF size = QSizeF(image.size()) * kMmPerPixel;
        const QString where = QStringLiteral("page %1: ").arg(i + 1);
        const Ink slice = redInkWithin(image, QRectF(size.width() - strip, 0, strip, size.height()));
        QVERIFY2(!slice.box.isNull(), qPrintable(where));
        // This holds for the turned seal too: the ring is round, so cutting it into equal strips
        // gives the same widths at any angle.
        QVERIFY2(std::abs(slice.widthMm() - share) <= kTolerance, qPrintable(where + QString::number(slice.widthMm())));
        const double movedY = std::abs(slice.centreMm().y() - kStraddleY);
        // An unvaried seal gets no more than the tolerance; a varied one may also move 2 mm along
        // the edge.
        QVERIFY2(movedY <= (varyDegrees > 0 ? kStraddleMove : 0) + kTolerance, qPrintable(where));

        const double rest = size.width() - strip;
        if (i == 0) {
            const Ink whole = redInkWithin(image, QRectF(0, 0, rest, size.height()));
            QVERIFY2(QLineF(whole.centreMm(), ring).length() <= kTolerance, qPrintable(where));
            QVERIFY(std::abs(whole.widthMm() - kSealDiameter) <= kTolerance);
        } else if (i == 2) {
            for (const QPointF& place : { upper, lower }) {
                // A window of 30 mm holds the 20 mm seal with room to spare, and the two windows,
                // 160 mm apart from centre to centre, do not meet.
                const QRectF around(place - QPointF(15, 15), QSizeF(30, 30));
                const Ink one = redInkWithin(image, around);
                QVERIFY2(QLineF(one.centreMm(), place).length() <= kTolerance, qPrintable(where));
                QVERIFY2(std::abs(one.widthMm() - small.boxMm.width()) <= 0.5,
                    qPrintable(where + QString::number(one.widthMm())));
            }
        } else {
            // Pages 2 and 4 carry nothing but their slice.
            QVERIFY2(redInkWithin(image, QRectF(0, 0, rest, size.height())).box.isNull(), qPrintable(where));
        }
    }
}

void PdfStampTest::severalSealsRefusedByName_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("secondPages");
    QTest::addColumn<QPointF>("secondPlace");
    QTest::addColumn<QByteArray>("thirdSeal");
    QTest::addColumn<QString>("thirdPages");
    QTest::addColumn<QString>("says");

    const QPointF on(50, 50);
    // Seals are counted from 1 in the messages, so this is seals[1] below.
    QTest::newRow("second seal past the end") << document_ << "9" << on << seal_ << "all"
                                              << "第 2 个印章：第 9 页不存在：文档只有 4 页";
    QTest::newRow("second seal off the page") << document_ << "2" << QPointF(250, 250) << seal_ << "all"
                                              << "第 2 个印章：位置 250.0,250.0 毫米不在第 2 页上";
    QTest::newRow("third seal not a PDF") << document_ << "2" << on << QByteArray("印章") << "all"
                                          << "第 3 个印章：图章的 PDF 无法读取";
    QTest::newRow("third seal on one page") << document_ << "2" << on << seal_ << "3"
                                            << "第 3 个印章：骑缝章至少要盖在两页上";
    // Pages 2 and 4 exist, so the part that fails is the 5; having some valid pages does not save
    // the seal.
    QTest::newRow("third seal on no even page") << document_ << "2" << on << seal_ << "even,5"
                                                << "第 3 个印章：第 5 页不存在";
    // Not a seal's fault: no seal named.
    QTest::newRow("the document is no PDF") << QByteArray("合同") << "2" << on << seal_ << "all"
                                            << "不是 PDF 文件";
}

void PdfStampTest::severalSealsRefusedByName()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, secondPages);
    QFETCH(QPointF, secondPlace);
    QFETCH(QByteArray, thirdSeal);
    QFETCH(QString, thirdPages);
    QFETCH(QString, says);

    std::vector<stamp::SealOnDocument> seals(3);
    seals[0].sealPdf = seal_;
    seals[0].request.document = document;
    seals[0].request.pages = stamp::PageList::all();
    seals[0].request.centreMm = QPointF(40, 40);
    seals[1].sealPdf = seal_;
    // The first place is valid in every row, so an error about this seal has to come from looking
    // at the second place as well.
    seals[1].request.places = { { 1, QPointF(100, 100) }, { secondPages.toInt(), secondPlace } };
    seals[2].sealPdf = thirdSeal;
    seals[2].request.mode = stamp::StampMode::Straddle;
    seals[2].request.pages = *stamp::parsePageList(thirdPages).list;
    const stamp::StampResult result = stamp::stampPdfAll(seals);
    QVERIFY(!result.ok());
    QVERIFY(result.pdf.isEmpty());
    QVERIFY2(result.error.contains(says), qPrintable(result.error));
    // Finding the text is not enough, as a message that wrongly names a seal would still contain
    // it. The count must be one where a seal is to blame and zero where the document is.
    QCOMPARE(result.error.count(QStringLiteral("个印章")), says.count(QStringLiteral("个印章")));
}

void PdfStampTest::sealLeftForTheSignature_data()
{
    QTest::addColumn<bool>("straddle");
    QTest::addColumn<int>("signaturePage");
    QTest::addColumn<int>("stampedPage");

    QTest::newRow("the last slice of a turned cross-page seal") << true << 3 << 1;
    // The places are listed with page 3 before page 1, so the signature's part is the first in the
    // list and not the one on the lowest page.
    QTest::newRow("the first of the places") << false << 3 << 1;
}

// The signature's widget shows its seal upright in a clip of the seal's own
// space, so its part is handed back unturned; the rest is stamped.
void PdfStampTest::sealLeftForTheSignature()
{
    QFETCH(bool, straddle);
    QFETCH(int, signaturePage);
    QFETCH(int, stampedPage);

    stamp::StampRequest request;
    request.document = document_;
    request.sealBoxMm = kSealBox;
    // Asks stamping to leave one part of the seal out and return it in signatureSeal, with its
    // page and placement.
    request.sealForSignature = true;
    if (straddle) {
        request.mode = stamp::StampMode::Straddle;
        request.pages = *stamp::parsePageList("1,3").list;
        request.vary = { 8, 2, 9 };
    } else {
        request.places = { { signaturePage, QPointF(70, 70) }, { stampedPage, QPointF(80, 80) } };
    }
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(result.signatureSeal.has_value());
    QCOMPARE(result.signatureSeal->page, signaturePage);
    // In the matrix b and c carry the turn, so zero there means upright; a and d of 1 mean neither
    // scaled nor mirrored.
    const chopmark::pdf::Affine& m = result.signatureSeal->placement.matrix;
    QVERIFY2(std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9, "the signature's seal is turned");
    // True size on the upright page.
    QVERIFY(std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9);
    // Only a slice needs a clip to cut it out of the seal. One of the places takes the whole seal
    // and has none.
    QCOMPARE(result.signatureSeal->placement.clip.has_value(), straddle);
    if (straddle)
        QVERIFY(std::abs(result.signatureSeal->placement.clip->width() - kSealDiameter / 2 * 72 / 25.4) < 0.01);

    // The part that was handed back must not be stamped as well, or it would appear twice once the
    // signature is drawn.
    QVERIFY(redInk(render(result.pdf, signaturePage)).box.isNull());
    const QImage stamped = render(result.pdf, stampedPage);
    QVERIFY(!redInk(stamped).box.isNull());
    if (straddle) {
        // The rest of that seal is moved as the same seed moves it, but
        // not turned, so that it joins the signature's slice.
        request.vary.degrees = 0;
        // The two pictures are equal only if the move drawn from the seed does not depend on the
        // turn asked for.
        QCOMPARE(stamped, render(stamp::stampPdf(seal_, request).pdf, stampedPage));
    }
}

namespace {

// The document with its pages' resources moved up to the page tree's root,
// where every page inherits them.
QByteArray inheritingResources(const QByteArray& document)
{
    auto pdf = openPdf(document);
    auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    // The resources of page 1 are fetched before the loop removes them; the handle keeps them for
    // the page tree's root.
    QPDFObjectHandle resources = pages.front().getObjectHandle().getKey("/Resources");
    for (QPDFPageObjectHelper& page : pages)
        page.getObjectHandle().removeKey("/Resources");
    pdf->getRoot().getKey("/Pages").replaceKey("/Resources", resources);
    return written(*pdf);
}

// The document with its cross-reference offsets all wrong: qpdf opens it by
// reconstructing them, a repair.
QByteArray wrongOffsets(const QByteArray& document)
{
    QByteArray broken = document;
    // Only the closing part that says where the table starts is replaced. The objects stay whole,
    // so a search through the file can still find them.
    const qsizetype table = broken.lastIndexOf("startxref");
    broken.replace(table, broken.size() - table, "startxref\n12\n%%EOF\n");
    return broken;
}

} // namespace

void PdfStampTest::revisionAppended_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<bool>("straddle");
    QTest::addColumn<bool>("appended");

    QTest::newRow("a seal on page 3") << document_ << "3" << false << true;
    QTest::newRow("the cross-page seal") << document_ << "all" << true << true;
    // Here all pages share one resource dictionary. A seal entered in it would show up under every
    // page, and the test below allows it on page 2 alone.
    QTest::newRow("resources inherited from the page tree") << inheritingResources(document_) << "2" << false << true;
    QTest::newRow("encrypted") << locked_ << "1" << false << true;
    QTest::newRow("repaired on opening: written anew") << wrongOffsets(document_) << "1" << false << false;
}

// An unsigned document keeps every byte: the seals come in a revision
// appended to it, which changes the stamped pages and nothing else that was
// there, unless the document needed repair to open.
void PdfStampTest::revisionAppended()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, pages);
    QFETCH(bool, straddle);
    QFETCH(bool, appended);

    const bool encrypted = document == locked_;
    stamp::StampRequest request;
    request.document = document;
    request.password = encrypted ? QStringLiteral("secret") : QString();
    request.pages = *stamp::parsePageList(pages).list;
    request.mode = straddle ? stamp::StampMode::Straddle : stamp::StampMode::Whole;
    request.centreMm = QPointF(100, 100);
    request.sealBoxMm = kSealBox;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(!result.incremental); // no annotations: the document was not signed
    // Checks both ways: an appended revision must leave the old bytes in front, and a repaired
    // document must not begin with the damaged ones.
    QCOMPARE(result.pdf.startsWith(document), appended);

    // qpdf's own program finds nothing wrong (exit 0: no warnings either).
    QProcess check;
    const QString file = fileFor(result.pdf);
    QStringList arguments { QStringLiteral("--check"), file };
    if (encrypted)
        arguments.prepend(QStringLiteral("--password=secret"));
    check.start(QStringLiteral(QPDF_PROGRAM), arguments);
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());

    // Every page shows the seal asked for, or none.
    const char* password = encrypted ? "secret" : nullptr;
    const auto before = openPdf(document, password);
    const auto after = openPdf(result.pdf, password);
    const auto pagesBefore = QPDFPageDocumentHelper(*before).getAllPages();
    const auto pagesAfter = QPDFPageDocumentHelper(*after).getAllPages();
    QCOMPARE(pagesAfter.size(), pagesBefore.size());
    // Holds the object numbers of the pages to be stamped, taken from the document as it was. An
    // appended revision keeps those numbers, so they serve below to tell which objects may differ.
    std::set<QPDFObjGen> stamped;
    for (const int number : stamp::resolvePageList(request.pages, kPages).pages)
        stamped.insert(pagesBefore[static_cast<std::size_t>(number - 1)].getObjectHandle().getObjGen());
    for (std::size_t i = 0; i < pagesAfter.size(); ++i) {
        // Pages are matched by position and the number is taken from the old document, so this
        // also holds for the file written anew, where numbers may have changed.
        const bool sealed = stamped.count(pagesBefore[i].getObjectHandle().getObjGen()) > 0;
        const auto forms = QPDFPageObjectHelper(pagesAfter[i]).getFormXObjects();
        // rfind with position 0 looks only at the start of the name, so this asks whether a name
        // begins with /ChopSeal.
        const bool hasSeal = std::any_of(
            forms.begin(), forms.end(), [](const auto& form) { return form.first.rfind("/ChopSeal", 0) == 0; });
        QVERIFY2(hasSeal == sealed, qPrintable(QStringLiteral("page %1").arg(i + 1)));
    }
    // A file written anew may number its objects differently, so looking them up by their old
    // numbers would compare unrelated ones.
    if (!appended)
        return;
    // Of what was there, only the stamped pages' own dictionaries changed.
    for (QPDFObjectHandle object : before->getAllObjects()) {
        const QPDFObjGen id = object.getObjGen();
        if (stamped.count(id))
            continue;
        QPDFObjectHandle now = after->getObjectByObjGen(id);
        // A stream is compared by its dictionary and the length of its stored data, without
        // decoding it.
        if (object.isStream()) {
            QVERIFY2(now.isStream() && now.getDict().unparse() == object.getDict().unparse()
                    && now.getRawStreamData()->getSize() == object.getRawStreamData()->getSize(),
                qPrintable(QString::fromStdString(id.unparse(' '))));
        } else {
            QVERIFY2(now.unparse() == object.unparse() || now.unparseResolved() == object.unparseResolved(),
                qPrintable(QString::fromStdString(id.unparse(' '))));
        }
    }
}

// Drawing text needs an application object for the fonts, and QTEST_MAIN creates one.
QTEST_MAIN(PdfStampTest)
#include "tst_pdf_stamp.moc"
