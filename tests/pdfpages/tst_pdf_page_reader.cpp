// The pages of a PDF read through the Poppler module: found by a test
// program as by chopmark-render, drawn at the size pdfinfo reads for each
// page as shown, and a document it cannot open told apart from a module it
// cannot load.
#include "pdf_page_reader.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace chopmark;

class PdfPageReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictureAtItsShownSize_data();
    void pictureAtItsShownSize();
    void wordsWhereTheyWereWritten();
    void pagesOutsideTheDocument();
    void notAPdf_data();
    void notAPdf();

private:
    QTemporaryDir dir_;
    QByteArray document_; // A4 with a word, then A5 landscape turned a quarter
    QString documentPath_;
};

namespace {

constexpr int kResolution = 72;
// Where the word goes on page 1, in points from its top-left corner.
const QPointF kWordAt(100, 200);

QByteArray twoPages()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(kWordAt, QStringLiteral("Contract"));
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.newPage();
    painter.fillRect(QRectF(10, 10, 50, 50), Qt::black);
    painter.end();
    buffer.close();

    // The second page shown turned a quarter clockwise.
    QPDF pdf;
    pdf.processMemoryFile("pages", bytes.constData(), static_cast<size_t>(bytes.size()));
    QPDFPageDocumentHelper(pdf).getAllPages().at(1).getObjectHandle().replaceKey(
        "/Rotate", QPDFObjectHandle::newInteger(90));
    QPDFWriter out(pdf);
    out.setOutputMemory();
    out.write();
    const auto written = out.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(written->getBuffer()), static_cast<qsizetype>(written->getSize()));
}

// The page's size as shown (its rotation applied) in points, as pdfinfo reads it.
QSizeF shownSizeByPdfinfo(const QString& path, int page)
{
    QProcess info;
    info.start(QStringLiteral(PDFINFO),
        { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path });
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral(R"(size:\s+([\d.]+) x ([\d.]+) pts)")).match(out);
    const QRegularExpressionMatch turn = QRegularExpression(QStringLiteral(R"(rot:\s+(\d+))")).match(out);
    if (!size.hasMatch())
        return {};
    QSizeF points(size.captured(1).toDouble(), size.captured(2).toDouble());
    if (turn.hasMatch() && turn.captured(1).toInt() % 180 == 90)
        points.transpose();
    return points;
}

} // namespace

void PdfPageReaderTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    document_ = twoPages();
    documentPath_ = dir_.filePath(QStringLiteral("pages.pdf"));
    QFile file(documentPath_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(document_), document_.size());
}

void PdfPageReaderTest::pictureAtItsShownSize_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("dpi");
    QTest::newRow("A4, 72 dpi") << 0 << 72.0;
    QTest::newRow("A4, 150 dpi") << 0 << 150.0;
    QTest::newRow("A5 landscape turned a quarter, 200 dpi") << 1 << 200.0;
}

void PdfPageReaderTest::pictureAtItsShownSize()
{
    QFETCH(int, index);
    QFETCH(double, dpi);
    const pdfpages::OpenedPages opened = pdfpages::openPdfPages(document_);
    QVERIFY2(opened.pages, qPrintable(opened.error));
    QCOMPARE(opened.pages->pageCount(), 2);

    const QSizeF expected = shownSizeByPdfinfo(documentPath_, index + 1);
    QVERIFY(!expected.isEmpty());
    const QSizeF shown = opened.pages->shownSizePoints(index);
    QVERIFY2(std::abs(shown.width() - expected.width()) < 0.5 && std::abs(shown.height() - expected.height()) < 0.5,
        qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));

    const QImage picture = opened.pages->picture(index, dpi);
    QVERIFY(!picture.isNull());
    QVERIFY(std::abs(picture.width() - expected.width() * dpi / 72) <= 1);
    QVERIFY(std::abs(picture.height() - expected.height() * dpi / 72) <= 1);
    // Bare paper is white, not see-through or black.
    QCOMPARE(QColor(picture.pixel(picture.width() - 2, picture.height() - 2)), QColor(Qt::white));
}

void PdfPageReaderTest::wordsWhereTheyWereWritten()
{
    const pdfpages::OpenedPages opened = pdfpages::openPdfPages(document_);
    QVERIFY2(opened.pages, qPrintable(opened.error));
    const std::vector<pdfpages::Word> words = opened.pages->words(0, 0);
    QCOMPARE(words.size(), std::size_t(1));
    QCOMPARE(words.front().text, QStringLiteral("Contract"));
    QCOMPARE(words.front().characterBoxes.size(), std::size_t(8));
    // The base line the text was drawn on runs through the word's box, which starts where it was written.
    const QRectF box = words.front().box;
    QVERIFY2(std::abs(box.left() - kWordAt.x()) < 3 && box.top() < kWordAt.y() && box.bottom() > kWordAt.y() - 2,
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.left()).arg(box.top()).arg(box.width()).arg(box.height())));
    // Read turned a quarter, the page is 842 points wide: the word runs down near its right edge.
    const std::vector<pdfpages::Word> turned = opened.pages->words(0, 1);
    QCOMPARE(turned.size(), std::size_t(1));
    QVERIFY(turned.front().box.height() > turned.front().box.width());
    QVERIFY(std::abs(turned.front().box.right() - (842 - kWordAt.y())) < 25);
}

void PdfPageReaderTest::pagesOutsideTheDocument()
{
    const pdfpages::OpenedPages opened = pdfpages::openPdfPages(document_);
    QVERIFY2(opened.pages, qPrintable(opened.error));
    for (const int index : { -1, 2, 1000 }) {
        QVERIFY(opened.pages->picture(index, 72).isNull());
        QVERIFY(opened.pages->words(index, 0).empty());
        QVERIFY(opened.pages->shownSizePoints(index).isEmpty());
    }
}

void PdfPageReaderTest::notAPdf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("合同");
    QTest::newRow("a PDF cut after its header") << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<");
}

void PdfPageReaderTest::notAPdf()
{
    QFETCH(QByteArray, bytes);
    const pdfpages::OpenedPages opened = pdfpages::openPdfPages(bytes);
    QVERIFY(!opened.pages);
    QVERIFY(!opened.moduleMissing);
    QVERIFY(opened.error.contains(QStringLiteral("PDF")));
}

QTEST_MAIN(PdfPageReaderTest)
#include "tst_pdf_page_reader.moc"
