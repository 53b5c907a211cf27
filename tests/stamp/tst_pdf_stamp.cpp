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
constexpr double kTolerance = 0.3; // mm
constexpr double kSealDiameter = 42; // the test seal's ring, outer edge
constexpr double kNoHeight = std::numeric_limits<double>::quiet_NaN();
constexpr int kPages = 4;
// Where the test seal's ring lies on its 44 mm page.
const QRectF kSealBox(1, 1, kSealDiameter, kSealDiameter);

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The red ink of a rendered page: its bounding box in pixels and how much
// of it lies above and below the box's middle row.
struct Ink {
    QRect box;
    long long above = 0;
    long long below = 0;
    [[nodiscard]] QPointF centreMm() const
    {
        return QPointF((box.left() + box.right() + 1) / 2.0, (box.top() + box.bottom() + 1) / 2.0) * kMmPerPixel;
    }
    [[nodiscard]] double widthMm() const { return box.width() * kMmPerPixel; }
    [[nodiscard]] double heightMm() const { return box.height() * kMmPerPixel; }
};

Ink redInk(const QImage& image)
{
    Ink ink;
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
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
    const int middle = (top + bottom + 1) / 2;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = left; x <= right; ++x)
            if (isRed(line[x]))
                ++(y < middle ? ink.above : ink.below);
    }
    return ink;
}

int pixel(double mm)
{
    return static_cast<int>(mm / kMmPerPixel);
}

QPDFObjectHandle rectangleArray(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

std::shared_ptr<QPDF> openPdf(const QByteArray& bytes, const char* password = nullptr)
{
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("test", bytes.constData(), static_cast<size_t>(bytes.size()), password);
    return pdf;
}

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

private:
    QByteArray makeDocument();
    QByteArray makeSeal();
    QString fileFor(const QByteArray& pdf);
    QImage render(const QByteArray& pdf, int page, const QStringList& passwordOptions = {});
    QStringList imageList(const QByteArray& pdf);
    QString run(const QString& program, const QStringList& arguments);

    QTemporaryDir dir_;
    int files_ = 0;
    QByteArray document_;
    QByteArray seal_;
    QByteArray locked_; // user password "secret"
    QByteArray readOnly_; // opens without a password, changes need "owner"
    std::vector<QImage> before_;
    QString textBefore_;
    QStringList imagesBefore_;
};

QString PdfStampTest::fileFor(const QByteArray& pdf)
{
    const QString path = dir_.filePath(QStringLiteral("doc-%1.pdf").arg(++files_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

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
    QStringList arguments { "-r", QString::number(kDpi), "-f", QString::number(page), "-l", QString::number(page),
        "-png", "-singlefile", "-cropbox" };
    run(PDFTOPPM, arguments << passwordOptions << input << output);
    return QImage(output + ".png").convertToFormat(QImage::Format_RGB32);
}

// The document's pictures, each by page, size, colours and coding; the
// object numbers and sizes change whenever a document is rewritten.
QStringList PdfStampTest::imageList(const QByteArray& pdf)
{
    QStringList images;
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
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("购销合同"));
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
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
    pages[2].getObjectHandle().replaceKey("/CropBox", rectangleArray(50, 100, 500, 800));
    pages[3].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(270));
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
    annotations.appendItem(field);
    first.replaceKey("/Annots", annotations);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    fields.appendItem(field);
    form.replaceKey("/Fields", fields);
    pdf->getRoot().replaceKey("/AcroForm", form);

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
    const QPageSize size(QSizeF(44, 44), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    const double unit = 1200 / 25.4;
    painter.scale(unit, unit);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(QPointF(22, 22), kSealDiameter / 2, kSealDiameter / 2);
    ring.addEllipse(QPointF(22, 22), kSealDiameter / 2 - 1.5, kSealDiameter / 2 - 1.5);
    painter.fillPath(ring, QColor(255, 0, 0));
    painter.fillRect(QRectF(20, 5, 4, 4), QColor(255, 0, 0));
    painter.end();
    return bytes;
}

void PdfStampTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    document_ = makeDocument();
    seal_ = makeSeal();

    auto plain = openPdf(document_);
    locked_ = written(*plain, [](QPDFWriter& w) {
        w.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    });
    readOnly_ = written(*plain, [](QPDFWriter& w) {
        w.setR6EncryptionParameters("", "owner", true, true, false, false, false, false, qpdf_r3p_full, true);
    });

    for (int page = 1; page <= kPages; ++page) {
        before_.push_back(render(document_, page));
        QVERIFY(!before_.back().isNull());
        QCOMPARE(redInk(before_.back()).box, QRect());
    }
    // The turned pages render turned.
    QVERIFY(before_[1].width() > before_[1].height());
    QVERIFY(before_[3].width() > before_[3].height());
    textBefore_ = run(PDFTOTEXT, { fileFor(document_), "-" });
    QVERIFY2(textBefore_.contains(QStringLiteral("签字 盖章 333")), qPrintable(textBefore_));
    QCOMPARE(textBefore_.count(QStringLiteral("chopmark contract")), kPages);
    imagesBefore_ = imageList(document_);
    QCOMPARE(imagesBefore_, QStringList { "1 0 image 16 16 rgb 3 8 jpeg no" });
}

void PdfStampTest::wholeSealAtItsPlace_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("centre");

    QTest::newRow("upright page") << "1" << 1 << QPointF(60, 80);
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
            QCOMPARE(image, before_[static_cast<std::size_t>(n - 1)]);
            continue;
        }
        const Ink ink = redInk(image);
        const bool onEdge = centre.x() == 0;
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
            QCOMPARE(ink.box.bottom(), image.height() - 1);
            QVERIFY(std::abs(ink.widthMm() - kSealDiameter / 2) <= kTolerance);
            QVERIFY(std::abs(ink.heightMm() - kSealDiameter / 2) <= kTolerance);
        }
    }
    QCOMPARE(run(PDFTOTEXT, { fileFor(result.pdf), "-" }), textBefore_);
    QCOMPARE(imageList(result.pdf), imagesBefore_);
}

void PdfStampTest::paperSeeThroughInkMultiplied_data()
{
    QTest::addColumn<bool>("inkBlend");
    QTest::addColumn<QColor>("ringOverBlue");

    QTest::newRow("covering") << false << QColor(255, 0, 0);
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
    QTest::addColumn<std::vector<int>>("stamped");

    QTest::newRow("every page, the middle") << "" << kNoHeight << std::vector<int> { 1, 2, 3, 4 };
    QTest::newRow("three pages at 60 mm") << "1-3" << 60.0 << std::vector<int> { 1, 2, 3 };
    QTest::newRow("two pages at 150 mm") << "2,4" << 150.0 << std::vector<int> { 2, 4 };
}

void PdfStampTest::crossPageSeal()
{
    QFETCH(QString, pages);
    QFETCH(double, height);
    QFETCH(std::vector<int>, stamped);

    stamp::StampRequest request;
    request.document = document_;
    if (!pages.isEmpty())
        request.pages = *stamp::parsePageList(pages).list;
    request.mode = stamp::StampMode::Straddle;
    if (!std::isnan(height))
        request.straddleYMm = height;
    request.sealBoxMm = kSealBox;
    const stamp::StampResult result = stamp::stampPdf(seal_, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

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
        // At the page's right edge as shown, its share of the seal's width.
        QVERIFY2(ink.box.right() >= image.width() - 2,
            qPrintable(QStringLiteral("page %1: %2 of %3").arg(n).arg(ink.box.right()).arg(image.width())));
        QVERIFY2(std::abs(ink.widthMm() - share) <= kTolerance, qPrintable(QString::number(ink.widthMm())));
        total += ink.widthMm();
        // Every slice of the ring reaches as far above its centre as below.
        const double wantedY = std::isnan(height) ? image.height() * kMmPerPixel / 2 : height;
        QVERIFY2(std::abs(ink.centreMm().y() - wantedY) <= kTolerance, qPrintable(QString::number(ink.centreMm().y())));

        // In page order: the first page shows the ring's left end, where the
        // ring crosses the centre line at the slice's left side; the last
        // page its right end.
        const int row = pixel(wantedY);
        const bool firstPage = at == stamped.begin();
        const bool lastPage = at + 1 == stamped.end();
        if (firstPage) {
            QVERIFY(isRed(image.pixel(ink.box.left() + 2, row)));
            QVERIFY(!isRed(image.pixel(ink.box.right() - 2, row)));
        }
        if (lastPage) {
            QVERIFY(isRed(image.pixel(ink.box.right() - 2, row)));
            QVERIFY(!isRed(image.pixel(ink.box.left() + 2, row)));
        }
    }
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
    QTest::newRow("header and rubbish") << QByteArray("%PDF-1.7\n") + QByteArray(4000, 'x') << ""
                                        << "1" << false << inside << kNoHeight << "PDF 文件已损坏，无法修复";
    QTest::newRow("cut after its header") << document_.left(400) << ""
                                          << "1" << false << inside << kNoHeight << "PDF 文件已损坏，无法修复";
    QTest::newRow("encrypted, no password") << locked_ << ""
                                            << "1" << false << inside << kNoHeight << "文档已加密，请给出打开它的密码";
    QTest::newRow("encrypted, wrong password") << locked_ << "secret2"
                                               << "1" << false << inside << kNoHeight << "密码不对";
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
    QTest::newRow("below the page") << document_ << ""
                                    << "1" << false << QPointF(50, 298) << kNoHeight
                                    << "不在第 1 页上：这一页宽 209.9 毫米，高 297.0 毫米";
    QTest::newRow("below the turned page")
        << document_ << ""
        << "2" << false << QPointF(50, 250) << kNoHeight << "不在第 2 页上：这一页宽 297.0 毫米，高 209.9 毫米";
    QTest::newRow("right of the crop box") << document_ << ""
                                           << "3" << false << QPointF(170, 50) << kNoHeight << "不在第 3 页上";
    QTest::newRow("one page of several off it") << document_ << ""
                                                << "all" << false << QPointF(250, 50) << kNoHeight << "不在第 1 页上";
    QTest::newRow("cross-page seal on one page") << document_ << ""
                                                 << "2" << true << inside << kNoHeight << "骑缝章至少要盖在两页上";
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
    QVERIFY(result.pdf.isEmpty());
    QVERIFY2(result.error.contains(says), qPrintable(result.error));
}

void PdfStampTest::encryptedDocumentWithPassword_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("viewerOption");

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
    QVERIFY(design.has_value());
    design->main.text = text;
    const stamp::StampSeal seal = stamp::stampSealFor(*design);
    QVERIFY2(seal.ok(), qPrintable(seal.error));

    stamp::StampRequest request;
    request.document = document_;
    request.pages = *stamp::parsePageList("2").list;
    request.centreMm = QPointF(150, 100);
    request.sealBoxMm = seal.boxMm;
    const stamp::StampResult result = stamp::stampPdf(seal.pdf, request);
    QVERIFY2(result.ok(), qPrintable(result.error));

    const Ink ink = redInk(render(result.pdf, 2));
    QVERIFY2(std::abs(ink.centreMm().x() - 150) <= kTolerance, qPrintable(QString::number(ink.centreMm().x())));
    QVERIFY2(std::abs(ink.centreMm().y() - 100) <= kTolerance, qPrintable(QString::number(ink.centreMm().y())));
    if (!sizeMm.isEmpty()) {
        QVERIFY2(std::abs(ink.widthMm() - sizeMm.width()) <= kTolerance, qPrintable(QString::number(ink.widthMm())));
        QVERIFY2(std::abs(ink.heightMm() - sizeMm.height()) <= kTolerance, qPrintable(QString::number(ink.heightMm())));
    }
    QCOMPARE(imageList(result.pdf), imagesBefore_);
}

QTEST_MAIN(PdfStampTest)
#include "tst_pdf_stamp.moc"
