/*
 * Runs the renderer as a separate process to stamp seals on a generated PDF, then judges it by
 * exit status, stderr and the file it leaves. Where a seal's place matters, pdftoppm draws the
 * page and the seal is located by the bounding box of its red ink, converted to millimetres.
 * initTestCase writes the input documents and password files once into a temporary folder that all
 * the tests share. The tests must therefore leave doc.pdf and locked.pdf as they were, and each
 * uses output names of its own.
 */
#include "test_files.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "render_process.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>


namespace {

// Pages are drawn at this resolution and pixels are converted back with it, so the two uses must
// stay the same number.
constexpr double kDpi = 300;
constexpr double kMmPerPixel = 25.4 / kDpi;
constexpr double kA4Width = 210;
constexpr double kA4Height = 297;
constexpr double kNameSealMm = 42; // the 姓名章's ring, outer edge
// At 300 dpi a pixel is about 0.085 mm, so this allows roughly three and a half pixels of rounding
// and soft edges.
constexpr double kTolerance = 0.3; // mm
// Several rows of commandLines_data rely on three pages: the page list 1,3, the range 2-last and
// the message that counts the pages.
constexpr int kPages = 3;
// commandLines searches stderr for this string, so it must be one that no ordinary message
// contains.
const QString kUserPassword = QStringLiteral("secret-7f3");

using Run = chopmark::test::RenderRun;

Run run(const QStringList& args, const QString& folder)
{
    return chopmark::test::runRender(args, folder);
}

using chopmark::test::readFile;
using chopmark::test::writeFile;

// Three A4 pages of black text.
QByteArray makeDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    // Without margins the painter's origin is the corner of the sheet, so coordinates are
    // distances from the page's top-left corner.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    // 1200 / 25.4 is about 47.2 device units per millimetre. After the scaling below, positions
    // and the font's pixel size are all in millimetres.
    const double unit = 1200 / 25.4;
    painter.scale(unit, unit);
    QFont font;
    font.setFamilies({ "Noto Serif CJK SC", "LXGW WenKai" });
    font.setPixelSize(5);
    painter.setFont(font);
    for (int page = 1; page <= kPages; ++page) {
        // The writer starts on its first page, so a new one is asked for only from the second on.
        if (page > 1)
            writer.newPage();
        // The baseline lies 30 mm down, within the top quarter of the page that
        // sealAtItsPlaceOnlyThere compares before and after stamping.
        painter.drawText(QPointF(20, 30), QStringLiteral("购销合同 第%1页 contract").arg(page));
    }
    // Ending the painter makes the writer finish the PDF; the bytes are not a complete file before
    // that.
    painter.end();
    return bytes;
}

// Rewrites the document through qpdf with a user password. The owner password differs from it, so
// the rows that open locked.pdf do so with the user password.
QByteArray encrypted(const QByteArray& document)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so the caller's bytes must outlive the QPDF
    // object.
    pdf.processMemoryFile("doc", document.constData(), static_cast<size_t>(document.size()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(
        kUserPassword.toUtf8().constData(), "owner-7f3", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    // The buffer is there only after write(). The QByteArray built from it is a copy and stays
    // valid once the writer is gone.
    const auto out = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
}

// Tells seal ink from black text, which fails on red, and from white paper, which fails on green
// and blue. A soft edge pixel halfway between pure red and white, about (255, 128, 128), does not
// count, so a measured box may be a little tight.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The bounding box of the red ink on an image, empty when there is none.
QRect redBox(const QImage& image)
{
    // The box starts inside out, so the first red pixel sets all four edges. If none is found,
    // right stays -1, which is the test for an empty result.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs a 32-bit format, which is why renderPage converts its image
        // to RGB32.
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
    // QRect made from two corners includes both, so its width is right - left + 1 pixels.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Uses left and width rather than right(), because the last column of a QRect is one short of its
// outer edge. A box from column 0 to 2479 is 2480 pixels wide and gives 209.97 mm, not 209.89.
QRectF inMm(const QRect& pixels)
{
    return QRectF(pixels.left() * kMmPerPixel, pixels.top() * kMmPerPixel, pixels.width() * kMmPerPixel,
        pixels.height() * kMmPerPixel);
}

} // namespace

class TestCliStamp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLines_data();
    void commandLines();
    void sealAtItsPlaceOnlyThere();
    void crossPageSealAtTheRightEdges();
    void outputMayReplaceTheDocument();

private:
    QImage renderPage(const QString& pdf, int page);
    // For the test's own access to files. The command lines use bare names, which the program
    // resolves in the same folder.
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    // The bytes of doc.pdf as first written, kept to prove that stamping leaves the source alone.
    QByteArray document_;
};

// Qt Test calls this once before the other tests and does not run them if it fails, so they may
// count on these files being there.
void TestCliStamp::initTestCase()
{
    QVERIFY(dir_.isValid());
    document_ = makeDocument();
    writeFile(path("doc.pdf"), document_);
    writeFile(path("locked.pdf"), encrypted(document_));
    // The line break at the end is deliberate: the password file row succeeds only if the program
    // does not take it as part of the password.
    writeFile(path("password.txt"), kUserPassword.toUtf8() + "\n");
    writeFile(path("wrong.txt"), "not-it\n");
    // It has a PDF's name but plain text inside, so only a look at the content can refuse it.
    writeFile(path("notes.pdf"), "Dear all,\nthis is not a PDF.\n");
}

// Draws one page, counted from 1, with pdftoppm and returns it as a 32-bit image. A null image
// means that the tool did not start or reported failure.
QImage TestCliStamp::renderPage(const QString& pdf, int page)
{
    // With -singlefile pdftoppm adds just .png to the prefix, so page 2 of placed.pdf becomes
    // placed.pdf-page2.png, and pages of one document do not overwrite each other.
    const QString prefix = pdf + QStringLiteral("-page%1").arg(page);
    QProcess process;
    process.start(QStringLiteral(PDFTOPPM),
        { "-r", QString::number(kDpi), "-f", QString::number(page), "-l", QString::number(page), "-png", "-singlefile",
            pdf, prefix });
    // -1 waits without a time limit; the call still returns false when the process could not be
    // started.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return {};
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// Each row gives a command line and what must come of it. Status 1 stands for a well-formed
// command that fails on its document, password or name, and status 2 for a command line that is
// itself wrong. The output is written only with status 0.
void TestCliStamp::commandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // a part of stderr; empty when nothing may be said
    QTest::addColumn<bool>("written");

    const QString company = QStringLiteral("北京青梧科技有限公司");
    // Added at the end of every row except the one that tests a missing -o.
    const QStringList out { "-o", "out.pdf" };
    QTest::newRow("classic seal, last page")
        << (QStringList { "张三李四", "--stamp", "doc.pdf", "--page", "last", "--at", "100,150" } + out) << 0
        << QString() << true;
    QTest::newRow("preset, page list, ink") << (QStringList { "--preset", "contract", company, "--stamp", "doc.pdf",
                                                    "--page", "1,3", "--at", "150,250", "--ink-blend" }
        + out) << 0 << QString() << true;
    QTest::newRow("cross-page seal on every page")
        << (QStringList { "--preset", "official", company, "--stamp", "doc.pdf", "--straddle" } + out) << 0 << QString()
        << true;
    // For a cross-page seal --at takes one number, the height on the page. The range 2-last means
    // pages 2 and 3 here.
    QTest::newRow("cross-page seal, pages and height")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--straddle", "--page", "2-last", "--at", "80" } + out) << 0
        << QString() << true;
    QTest::newRow("password on the line")
        << (QStringList { "张三", "--stamp", "locked.pdf", "--page", "1", "--at", "50,50", "--password", kUserPassword }
               + out)
        << 0 << QString() << true;
    QTest::newRow("password file") << (QStringList { "张三", "--stamp", "locked.pdf", "--page", "1", "--at", "50,50",
                                           "--password-file", "password.txt" }
        + out) << 0 << QString() << true;

    // The number is valid in itself and is refused only against the page count, hence status 1;
    // page 0 further down is status 2.
    QTest::newRow("page past the end") << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "9", "--at", "50,50" }
        + out) << 1 << QStringLiteral("doc.pdf：第 9 页不存在：文档只有 3 页")
                                       << false;
    // 250 mm lies beyond the 210 mm width of A4, which shows only once the page's size is known.
    QTest::newRow("position off the page")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "250,50" } + out) << 1
        << QStringLiteral("不在第 1 页上") << false;
    QTest::newRow("not a PDF") << (QStringList { "张三", "--stamp", "notes.pdf", "--page", "1", "--at", "50,50" } + out)
                               << 1 << QStringLiteral("notes.pdf：不是 PDF 文件") << false;
    QTest::newRow("no such document") << (QStringList { "张三", "--stamp", "none.pdf", "--page", "1", "--at", "50,50" }
        + out) << 1 << QStringLiteral("无法读取文档 “none.pdf”")
                                      << false;
    QTest::newRow("encrypted, no password")
        << (QStringList { "张三", "--stamp", "locked.pdf", "--page", "1", "--at", "50,50" } + out) << 1
        << QStringLiteral("文档已加密，请给出打开它的密码") << false;
    QTest::newRow("encrypted, wrong password") << (QStringList { "张三", "--stamp", "locked.pdf", "--page", "1", "--at",
                                                       "50,50", "--password-file", "wrong.txt" }
        + out) << 1 << QStringLiteral("密码不对")
                                               << false;
    QTest::newRow("missing password file") << (QStringList { "张三", "--stamp", "locked.pdf", "--page", "1", "--at",
                                                   "50,50", "--password-file", "nothing.txt" }
        + out) << 1 << QStringLiteral("无法读取密码文件 “nothing.txt”")
                                           << false;
    QTest::newRow("classic name too short")
        << (QStringList { "张", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50" } + out) << 1
        << QStringLiteral("“张”：请输入2-18个之内的汉字！") << false;
    QTest::newRow("classic name not hanzi")
        << (QStringList { "Zhang", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50" } + out) << 1
        << QStringLiteral("“Zhang”：不是有效的汉字！") << false;

    QTest::newRow("page zero") << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "0", "--at", "50,50" } + out)
                               << 2 << QStringLiteral("选项 --page 的值无效") << false;
    QTest::newRow("range backwards") << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "3-1", "--at", "50,50" }
        + out) << 2 << QStringLiteral("选项 --page 的值无效")
                                     << false;
    QTest::newRow("position not two numbers")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "50;50" } + out) << 2
        << QStringLiteral("选项 --at 的值无效：“50;50”") << false;
    // A value that begins with a minus sign must still be read as the value of --at, and not as
    // another option.
    QTest::newRow("negative position") << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "-5,50" }
        + out) << 2 << QStringLiteral("选项 --at 的值无效")
                                       << false;
    // This row and the next fix the two forms of --at: X,Y for a seal on a page, and Y alone for a
    // cross-page seal, whose X is the page's edge.
    QTest::newRow("height alone on a page")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "50" } + out) << 2
        << QStringLiteral("--at X,Y") << false;
    QTest::newRow("cross-page seal with X")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--straddle", "--at", "50,50" } + out) << 2
        << QStringLiteral("--at Y") << false;
    QTest::newRow("no page") << (QStringList { "张三", "--stamp", "doc.pdf", "--at", "50,50" } + out) << 2
                             << QStringLiteral("--page") << false;
    QTest::newRow("no position") << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1" } + out) << 2
                                 << QStringLiteral("--at X,Y") << false;
    QTest::newRow("no output") << QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50" } << 2
                               << QStringLiteral("-o") << false;
    QTest::newRow("no seal") << (QStringList { "--stamp", "doc.pdf", "--page", "1", "--at", "50,50" } + out) << 2
                             << QStringLiteral("没有给出名字") << false;
    QTest::newRow("two names") << (QStringList { "张三", "李四", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50" }
        + out) << 2 << QStringLiteral("只能给一个名字")
                               << false;
    // The file holds the right password, so status 2 shows that the pair is refused as such and
    // neither password is quietly preferred.
    QTest::newRow("both passwords") << (QStringList { "张三", "--stamp", "locked.pdf", "--page", "1", "--at", "50,50",
                                            "--password", "x", "--password-file", "password.txt" }
        + out) << 2 << QStringLiteral("--password 和 --password-file 不能同时使用")
                                    << false;
    QTest::newRow("PNG asked for")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50", "--format", "png" } + out) << 2
        << QStringLiteral("--format 只能是 pdf") << false;
    // A name without a preset makes a classic seal, and the message must point to --size, the
    // option that belongs to it.
    QTest::newRow("classic size")
        << (QStringList { "张三", "--stamp", "doc.pdf", "--page", "1", "--at", "50,50", "--diameter", "30" } + out) << 2
        << QStringLiteral("--size") << false;
    QTest::newRow("page without a document") << (QStringList { "张三", "--page", "1" } + out) << 2
                                             << QStringLiteral("选项 --page 只能与 --stamp 同用") << false;
}

void TestCliStamp::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, written);

    // All rows write to the same name, so a result left by an earlier row would hide that this run
    // wrote nothing.
    QFile::remove(path("out.pdf"));
    // The encrypted bytes are not kept from initTestCase, so they are read afresh before each run.
    const QByteArray lockedBefore = readFile(path("locked.pdf"));
    const Run result = run(args, dir_.path());
    QCOMPARE(result.status, status);
    // An empty message demands complete silence on stderr, so a successful run may not even warn.
    if (message.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Checked on every row, which covers those that pass the password on the command line or in a
    // file.
    QVERIFY2(!result.err.contains(kUserPassword), "a password was shown");
    QCOMPARE(QFile::exists(path("out.pdf")), written);
    if (written)
        QVERIFY(readFile(path("out.pdf")).startsWith("%PDF-"));
    QCOMPARE(readFile(path("doc.pdf")), document_);
    QCOMPARE(readFile(path("locked.pdf")), lockedBefore);
    // Nothing half-written or temporary is left beside the output.
    const QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    // The list includes hidden files, since a temporary file may well have a name that starts with
    // a dot.
    for (const QString& name : left)
        QVERIFY2(!name.startsWith('.') && !name.contains("tmp", Qt::CaseInsensitive), qPrintable(name));
}

void TestCliStamp::sealAtItsPlaceOnlyThere()
{
    // Must match the numbers after --at in the command below, which give the seal's centre in
    // millimetres from the top-left corner.
    const QPointF centre(120, 180);
    const Run result
        = run({ "张三李四", "--stamp", "doc.pdf", "--page", "2", "--at", "120,180", "-o", "placed.pdf" }, dir_.path());
    QCOMPARE(result.status, 0);

    const QImage stamped = renderPage(path("placed.pdf"), 2);
    QVERIFY(!stamped.isNull());
    // The seal's outermost ink is its ring, so the centre of the ink's box is the centre of the
    // seal and its sides are the ring's diameter.
    const QRectF seal = inMm(redBox(stamped));
    QVERIFY2(std::abs(seal.center().x() - centre.x()) <= kTolerance, qPrintable(QString::number(seal.center().x())));
    QVERIFY2(std::abs(seal.center().y() - centre.y()) <= kTolerance, qPrintable(QString::number(seal.center().y())));
    QVERIFY2(std::abs(seal.width() - kNameSealMm) <= kTolerance, qPrintable(QString::number(seal.width())));
    QVERIFY2(std::abs(seal.height() - kNameSealMm) <= kTolerance, qPrintable(QString::number(seal.height())));
    // The seal's ink is the only red on the page; the text is still there.
    const QImage before = renderPage(path("doc.pdf"), 2);
    // With no red in the source, whatever red the stamped page shows must come from the seal.
    QCOMPARE(redBox(before), QRect());
    // The quarter ends near 74 mm and the seal spans about 159 to 201 mm, so this strip holds the
    // text but no seal and must match pixel for pixel.
    QCOMPARE(stamped.copy(0, 0, stamped.width(), stamped.height() / 4),
        before.copy(0, 0, before.width(), before.height() / 4));
    // The other pages carry no seal.
    for (const int page : { 1, 3 })
        QCOMPARE(redBox(renderPage(path("placed.pdf"), page)), QRect());
}

void TestCliStamp::crossPageSealAtTheRightEdges()
{
    // No --page is given, and the loop below expects a slice on each of the three pages, so
    // --straddle alone means the whole document.
    const Run result
        = run({ "张三李四", "--stamp", "doc.pdf", "--straddle", "--at", "100", "-o", "straddle.pdf" }, dir_.path());
    QCOMPARE(result.status, 0);
    double widths = 0;
    for (int page = 1; page <= kPages; ++page) {
        const QImage image = renderPage(path("straddle.pdf"), page);
        const QRectF slice = inMm(redBox(image));
        QVERIFY2(!slice.isEmpty(), qPrintable(QString::number(page)));
        // The slice has to reach the paper's edge, where the pages meet when they are fanned out.
        QVERIFY2(std::abs(slice.right() - kA4Width) <= kTolerance, qPrintable(QString::number(slice.right())));
        // --at 100 sets the height of the seal's centre, so each slice must have ink both above
        // and below that line.
        QVERIFY2(slice.top() < 100 && slice.bottom() > 100, qPrintable(QString::number(slice.top())));
        QVERIFY(slice.bottom() < kA4Height);
        widths += slice.width();
    }
    // Put together, the slices must be as wide as the whole seal. Each is measured with its own
    // rounding, so the tolerance is taken once per page: 0.9 mm for three.
    QVERIFY2(std::abs(widths - kNameSealMm) <= kPages * kTolerance, qPrintable(QString::number(widths)));
}

void TestCliStamp::outputMayReplaceTheDocument()
{
    // Works on a copy, because commandLines expects doc.pdf to keep its first bytes.
    writeFile(path("own.pdf"), document_);
    const Run result
        = run({ "张三李四", "--stamp", "own.pdf", "--page", "1", "--at", "60,60", "-o", "own.pdf" }, dir_.path());
    QCOMPARE(result.status, 0);
    // Changed bytes alone could also be a damaged file, so the page is drawn as well and must show
    // the seal.
    QVERIFY(readFile(path("own.pdf")) != document_);
    QVERIFY(!redBox(renderPage(path("own.pdf"), 1)).isNull());
}

// Drawing text into the PDF needs the application object that QTEST_MAIN creates for its fonts.
QTEST_MAIN(TestCliStamp)
#include "tst_cli_stamp.moc"
