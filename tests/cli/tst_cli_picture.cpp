// A picture seal through the built program: drawn to PNG and PDF at its
// true size, stamped on a PDF, signed, and made an electronic seal. What it
// wrote is read back by poppler (pdfimages, pdfsig) and openssl, and the
// PNG's own chunks are read here byte by byte.

#include "render_process.h"
#include "../picture_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using chopmark::test::runRender;

namespace {

using chopmark::test::pngOf;

// With the picture's 200 by 150 pixels this is 5 pixels a millimetre both ways, or 127 an inch.
// Both are whole numbers because the electronic seal is checked for its size as integers.
constexpr double kWidthMm = 40;
constexpr double kHeightMm = 30;

// 200 × 150 pixels, ink on the left half only.
QByteArray leftHalfInk()
{
    // The picture's own red is 200, while the design built in initTestCase() asks for #c00000,
    // which is 192.
    return chopmark::test::leftHalfInk(QSize(200, 150), qRgba(200, 0, 0, 255));
}

// An image row of `pdfimages -list`: its pixels and the size it is shown at.
struct ListedImage {
    int width = 0;
    int height = 0;
    double widthMm = 0;
    double heightMm = 0;
    bool lossless = false;
};

// Keeps the listing's order. The heading has "type" in its third column and a soft mask has
// "smask", so neither is counted as a picture.
std::vector<ListedImage> listedImages(const QString& listing)
{
    std::vector<ListedImage> images;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        // The columns are padded with runs of spaces; simplified() makes each run one space, so
        // the split gives one field a column.
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        if (f.size() < 14 || f[2] != QStringLiteral("image"))
            continue;
        ListedImage image;
        image.width = f[3].toInt();
        image.height = f[4].toInt();
        // Pixels over pixels an inch gives inches: 200 / 127 * 25.4 = 40 mm.
        image.widthMm = image.width / f[12].toDouble() * 25.4;
        image.heightMm = image.height / f[13].toDouble() * 25.4;
        image.lossless = f[8] != QStringLiteral("jpeg");
        images.push_back(image);
    }
    return images;
}

// The dots per metre a PNG's pHYs chunk states, read from its bytes.
std::optional<std::pair<quint32, quint32>> physOf(const QByteArray& png)
{
    // PNG numbers have their highest byte first. The cast to quint8 keeps a byte above 0x7f from
    // being widened as a negative number; 00 00 2E 23 gives 11811.
    const auto be32 = [&](qsizetype at) {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | quint8(png[at + i]);
        return v;
    };
    // The first chunk follows the eight bytes of the signature.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = be32(at);
        // The data begins at +8: four bytes for x, four for y, and at +16 the unit, where 1 means
        // the metre. With another unit the numbers would not be dots per metre, so such a chunk is
        // passed over.
        if (png.mid(at + 4, 4) == "pHYs" && length == 9 && png[at + 16] == 1)
            return std::make_pair(be32(at + 8), be32(at + 12));
        // Length, type and checksum take four bytes each, and the length field counts the data
        // alone.
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}

} // namespace

// initTestCase() runs once and puts every shared input into dir_. The tests name these files
// relative to that folder and write outputs of their own, so none needs another test to have run
// first.
class CliPictureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnToPngAtTrueSize();
    void drawnToPdfAtTrueSize();
    void stampedOnAPdf_data();
    void stampedOnAPdf();
    void madeAnElectronicSeal();
    void brokenPictureIsRefused();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QByteArray tool(const QString& program, const QStringList& args);
    void writeFile(const QString& name, const QByteArray& bytes);

    QTemporaryDir dir_;
};

// Runs in dir_, so relative names in args mean the test's files. QVERIFY cannot be used in a
// function that returns a value; a tool that fails ends the whole program with its stderr, since
// what follows would lack its input.
QByteArray CliPictureTest::tool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        qFatal(
            "%s %s: %s", qPrintable(program), qPrintable(args.join(' ')), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

void CliPictureTest::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void CliPictureTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The shape gives the size in millimetres, from the same constants the checks use. JSON cannot
    // hold raw bytes, so the picture goes in as base64.
    const QJsonObject design { { "version", 1 }, { "kind", "picture" },
        { "shape", QJsonObject { { "type", "rect" }, { "width", kWidthMm }, { "height", kHeightMm } } },
        { "color", "#c00000" }, { "picture", QString::fromLatin1(leftHalfInk().toBase64()) } };
    writeFile("scan.seal.json", QJsonDocument(design).toJson());

    // A one-page A4 document of the test's own.
    QPdfWriter pdf(path("doc.pdf"));
    // Set before the painter begins, because that is when the first page is opened.
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&pdf);
    painter.drawText(QPointF(500, 500), QStringLiteral("Contract"));
    painter.end();

    // SM2 signatures hash this identifier together with the data, so signing and verifying must
    // name the same one.
    const QString id = QStringLiteral("distid:1234567812345678");
    const QString openssl = QStringLiteral(OPENSSL);
    // An SM2 seal maker and owner for the electronic seal, and an RSA key for signing a PDF.
    tool(openssl, { "genpkey", "-algorithm", "SM2", "-out", "maker-key.pem" });
    tool(openssl,
        { "req", "-new", "-x509", "-key", "maker-key.pem", "-sm3", "-sigopt", id, "-subj", "/CN=Maker", "-days", "3650",
            "-out", "maker.pem" });
    // Key and certificate go into one file, as --maker takes only one.
    tool(openssl,
        { "pkcs12", "-export", "-inkey", "maker-key.pem", "-in", "maker.pem", "-passout", "pass:maker-pw", "-out",
            "maker.p12" });
    // The newline is not part of the password given to openssl above, so the program has to do
    // without it for the seal to succeed.
    writeFile("maker-pw.txt", "maker-pw\n");
    tool(openssl, { "genpkey", "-algorithm", "SM2", "-out", "owner-key.pem" });
    tool(openssl,
        { "req", "-new", "-key", "owner-key.pem", "-sm3", "-sigopt", id, "-subj", "/CN=owner", "-out", "owner.csr" });
    // -vfyopt repeats the identifier that owner.csr was signed with, or the request's own
    // signature would not verify; -sigopt sets the one for the maker's signature on the new
    // certificate.
    tool(openssl,
        { "x509", "-req", "-in", "owner.csr", "-CA", "maker.pem", "-CAkey", "maker-key.pem", "-CAcreateserial", "-days",
            "365", "-sm3", "-sigopt", id, "-vfyopt", id, "-out", "owner.pem" });
    // -nodes leaves the key unencrypted, so openssl does not stop to ask for a pass phrase.
    tool(openssl,
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.crt", "-days", "30",
            "-subj", "/CN=Chopmark Test" });
    tool(openssl,
        { "pkcs12", "-export", "-inkey", "self.key", "-in", "self.crt", "-out", "self.p12", "-passout",
            "pass:pw-self" });
    writeFile("self.pw", "pw-self\n");
}

void CliPictureTest::drawnToPngAtTrueSize()
{
    const auto run = runRender({ "--design", "scan.seal.json", "-o", "scan.png", "--dpi", "300" }, dir_.path());
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QFile file(path("scan.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    // The seal and a millimetre of paper on every side, at 300 dpi.
    QImage image;
    QVERIFY(image.loadFromData(png, "PNG"));
    // 42 mm at 300 dpi is 496.06 pixels, and a part of a pixel needs a whole one: 497. The 32 mm
    // of height are 377.95 and become 378.
    QCOMPARE(image.width(), int(std::ceil((kWidthMm + 2) / 25.4 * 300)));
    QCOMPARE(image.height(), int(std::ceil((kHeightMm + 2) / 25.4 * 300)));
    const auto phys = physOf(png);
    QVERIFY(phys);
    // 300 / 0.0254 = 11811.02, stored as a whole number.
    QCOMPARE(phys->first, quint32(11811));
    QCOMPARE(phys->second, quint32(11811));
    // The ink on the left half in the design's colour, paper on the right.
    const double perMm = 300 / 25.4;
    // The middle of the left half: 1 mm of paper and 10 of the seal's 40, times 11.81 pixels, is
    // column 129. The right half is looked at 31 mm in, at column 366.
    const QRgb left = image.pixel(int((1 + kWidthMm / 4) * perMm), image.height() / 2);
    QVERIFY(qRed(left) > 170 && qRed(left) < 215 && qGreen(left) < 30 && qBlue(left) < 30);
    QCOMPARE(image.pixel(int((1 + kWidthMm * 3 / 4) * perMm), image.height() / 2), qRgb(255, 255, 255));
}

void CliPictureTest::drawnToPdfAtTrueSize()
{
    const auto run = runRender({ "--design", "scan.seal.json", "-o", "scan.pdf" }, dir_.path());
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const std::vector<ListedImage> images
        = listedImages(QString::fromUtf8(tool(QStringLiteral(PDFIMAGES), { "-list", path("scan.pdf") })));
    QCOMPARE(images.size(), std::size_t(1));
    // The picture's own pixel count, so it was not resampled on the way into the PDF.
    QCOMPARE(images[0].width, 200);
    QVERIFY2(images[0].lossless, "the picture went into the PDF as a JPEG");
    QCOMPARE(images[0].height, 150);
    // pdfimages shows whole pixels an inch. Half a unit off 127 moves 40 mm by 0.16, so 0.3 leaves
    // room for the rounding and for little else.
    QVERIFY2(std::abs(images[0].widthMm - kWidthMm) < 0.3, qPrintable(QString::number(images[0].widthMm)));
    QVERIFY2(std::abs(images[0].heightMm - kHeightMm) < 0.3, qPrintable(QString::number(images[0].heightMm)));
    // The page is the seal with its millimetre of paper.
    const QString info = QString::fromUtf8(tool(QStringLiteral(PDFINFO), { path("scan.pdf") }));
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    QVERIFY(size.hasMatch());
    // pdfinfo gives whole points: within half a point, some 0.18 mm.
    QVERIFY(std::abs(size.captured(1).toDouble() / 72 * 25.4 - (kWidthMm + 2)) < 0.2);
    // 32 mm is 90.7 points; shown as 91 it reads back as 32.1 mm.
    QVERIFY(std::abs(size.captured(2).toDouble() / 72 * 25.4 - (kHeightMm + 2)) < 0.2);
}

void CliPictureTest::stampedOnAPdf_data()
{
    QTest::addColumn<QStringList>("extra");
    // Without the underscore the variable that QFETCH declares would be a C++ keyword.
    QTest::addColumn<bool>("signed_");
    QTest::newRow("stamped") << QStringList() << false;
    QTest::newRow("stamped and signed") << QStringList { "--sign", "self.p12", "--sign-password-file", "self.pw" }
                                        << true;
}

void CliPictureTest::stampedOnAPdf()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, signed_);
    // One name for each row, so the signed row cannot pass on the file the plain row left behind.
    const QString out = QStringLiteral("stamped-%1.pdf").arg(signed_ ? 1 : 0);
    const auto run = runRender(
        QStringList { "--design", "scan.seal.json", "--stamp", "doc.pdf", "--page", "1", "--at", "100,150", "-o", out }
            + extra,
        dir_.path());
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const std::vector<ListedImage> images
        = listedImages(QString::fromUtf8(tool(QStringLiteral(PDFIMAGES), { "-list", path(out) })));
    QVERIFY(!images.empty());
    // doc.pdf holds only text, so whatever is listed here came with the seal and must have its
    // size.
    for (const ListedImage& image : images) {
        QCOMPARE(image.width, 200);
        QVERIFY(image.lossless);
        QVERIFY2(std::abs(image.widthMm - kWidthMm) < 0.3, qPrintable(QString::number(image.widthMm)));
        QVERIFY2(std::abs(image.heightMm - kHeightMm) < 0.3, qPrintable(QString::number(image.heightMm)));
    }
    if (signed_) {
        QProcess pdfsig;
        // Not through tool(), which ends the program at any exit status but 0; here the text of
        // the report decides.
        pdfsig.start(QStringLiteral(PDFSIG), { path(out) });
        QVERIFY(pdfsig.waitForFinished(60000));
        const QString report = QString::fromUtf8(pdfsig.readAllStandardOutput());
        QVERIFY2(report.contains(QStringLiteral("Signature Validation: Signature is Valid.")), qPrintable(report));
    }
}

void CliPictureTest::madeAnElectronicSeal()
{
    const auto run = runRender({ "--design", "scan.seal.json", "某某有限公司", "--make-eseal", "scan.esl", "--maker",
                                   "maker.p12", "--maker-password-file", "maker-pw.txt", "--owner", "owner.pem" },
        dir_.path());
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // asn1parse prints one element a line in the order of the file, so neighbouring fields are
    // neighbouring lines.
    const QString text
        = QString::fromUtf8(tool(QStringLiteral(OPENSSL), { "asn1parse", "-inform", "DER", "-in", "scan.esl" }));
    QVERIFY(text.contains(QStringLiteral("UTF8STRING        :某某有限公司")));
    // The picture: its type, its PNG, then its width and height in mm.
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(
                QRegularExpression(QStringLiteral("IA5STRING\\s+:png$"), QRegularExpression::CaseInsensitiveOption)))
            at = i;
    // The three lines after the type are read below, so they have to exist.
    QVERIFY(at >= 0 && at + 3 < lines.size());
    QVERIFY(lines[at + 1].contains(QStringLiteral("OCTET STRING")));
    // asn1parse prints integers in hexadecimal: 40 mm appears as 28 and 30 mm as 1E, hence base 16
    // in toInt.
    const QRegularExpression integer(QStringLiteral("INTEGER\\s+:([0-9A-F]+)$"));
    const QRegularExpressionMatch width = integer.match(lines[at + 2]);
    const QRegularExpressionMatch height = integer.match(lines[at + 3]);
    QVERIFY(width.hasMatch() && height.hasMatch());
    QCOMPARE(width.captured(1).toInt(nullptr, 16), int(kWidthMm));
    QCOMPARE(height.captured(1).toInt(nullptr, 16), int(kHeightMm));
}

void CliPictureTest::brokenPictureIsRefused()
{
    QByteArray png = leftHalfInk();
    // The signature and the header chunk take 33 bytes, so the data still begins as a PNG with a
    // stated size, but it breaks off before its end.
    png.truncate(60);
    // The shape is valid, so that the picture is the only thing to refuse.
    const QJsonObject design { { "version", 1 }, { "kind", "picture" },
        { "shape", QJsonObject { { "type", "rect" }, { "width", 40 }, { "height", 30 } } },
        { "picture", QString::fromLatin1(png.toBase64()) } };
    writeFile("broken.seal.json", QJsonDocument(design).toJson());
    const auto run = runRender({ "--design", "broken.seal.json", "-o", "broken.png" }, dir_.path());
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("印章图片（picture）无法解码")), qPrintable(run.err));
    // A refused design must not leave an empty or partial output either.
    QVERIFY(!QFile::exists(path("broken.png")));
}

QTEST_MAIN(CliPictureTest)
#include "tst_cli_picture.moc"
