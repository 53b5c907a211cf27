#include "cp936.h"
#include "png_deflate.h"
#include "png_writer.h"
#include "seal_export.h"
#include "seal_face.h"
#include "seal_layout.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace chopmark;
using namespace chopmark::render;

// Seal images are written by our own encoder (png_stream.cpp, png_deflate.cpp).
// Every picture is read back by three readers that share no code with it —
// Python's zlib with a few lines of PNG parsing (tests/render/png_read.py, which
// also checks every chunk's CRC and the chunks' order), ImageMagick and Qt — and
// compared pixel by pixel with the image it was made from.

namespace {

QImage seal(const char* utf8, double scale, bool transparent)
{
    SealExportOptions options;
    options.scale = scale;
    options.dpi = kScreenDpi * scale;
    options.transparent = transparent;
    return renderSealImage(classicSealFace(), computeSealLayout(utf8ToCp936(utf8)), options);
}

QByteArray encoded(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return writePngImage(buffer, image) ? buffer.data() : QByteArray();
}

// The image's pixels as 8-bit RGBA rows, straight alpha, as a PNG holds them.
// Qt divides premultiplied colour out just as its own PNG writer does.
QByteArray rgbaRows(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray rows;
    for (int y = 0; y < rgba.height(); ++y)
        rows.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), qsizetype(rgba.width()) * 4);
    return rows;
}

// Standard output of a program, or a null array when it failed.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' '))
                             << "failed:" << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

QByteArray readByPython(const QString& path, const char* what)
{
    return run(QStringLiteral(PYTHON), { QStringLiteral(PNG_READ_SCRIPT), QString::fromLatin1(what), path });
}

QByteArray readByImageMagick(const QString& path)
{
    return run(QStringLiteral(MAGICK_STREAM),
        { QStringLiteral("-map"), QStringLiteral("rgba"), QStringLiteral("-storage-type"), QStringLiteral("char"),
            QStringLiteral("png:") + path, QStringLiteral("-") });
}

QImage readByQt(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

QRgb randomColour(QRandomGenerator& random, bool withAlpha)
{
    const QRgb c = random.generate();
    return withAlpha ? qPremultiply(c) : (c | 0xff000000u);
}

QImage noise(int width, int height, QImage::Format format, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = randomColour(random, format == QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

// One row of noise, and every other row the same: the row above is the only
// repeat there is.
QImage repeatedRow(int width, int height, quint32 seed)
{
    QImage image = noise(width, height, QImage::Format_RGB32, seed);
    for (int y = 1; y < height; ++y)
        std::copy_n(image.constScanLine(0), image.bytesPerLine(), image.scanLine(y));
    return image;
}

// Runs of one colour from 100 to 1500 pixels, different on every row.
QImage longRuns(int width, int height)
{
    QRandomGenerator random(7);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        int x = 0;
        while (x < width) {
            const int run = std::min(width - x, 100 + static_cast<int>(random.bounded(1401)));
            std::fill_n(row + x, run, randomColour(random, false));
            x += run;
        }
    }
    return image;
}

// Bytes whose counts double from one value to the next, shuffled: the best
// prefix code for them is deeper than the 15 bits deflate allows, so the
// encoder has to limit it.
QImage doublingBytes()
{
    std::vector<unsigned char> bytes;
    for (int symbol = 0; symbol < 19; ++symbol) {
        // The commonest is 0, which each row's filter byte adds to.
        bytes.insert(bytes.end(), std::size_t(1) << symbol, static_cast<unsigned char>((18 - symbol) * 13));
    }
    QRandomGenerator random(11);
    std::shuffle(bytes.begin(), bytes.end(), random);
    const int width = 400;
    const int height = static_cast<int>(bytes.size() / (3 * width));
    QImage image(width, height, QImage::Format_RGB32);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, at += 3)
            row[x] = qRgb(bytes[at], bytes[at + 1], bytes[at + 2]);
    }
    return image;
}

QImage filled(int width, int height, QImage::Format format, QRgb colour)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

} // namespace

class TestPngStream : public QObject {
    Q_OBJECT

private slots:
    void independentReadersSeeEveryPixel_data();
    void independentReadersSeeEveryPixel();
    void chunksAsLibpngWritesThem_data();
    void chunksAsLibpngWritesThem();
    void keywordOfNoCharacterIsRefusedAsByLibpng();
    void adlerSumAsZlibs_data();
    void adlerSumAsZlibs();
    void codeLengthsMakeAFullCodeWithinTheLimit_data();
    void codeLengthsMakeAFullCodeWithinTheLimit();
};

void TestPngStream::independentReadersSeeEveryPixel_data()
{
    QTest::addColumn<QImage>("image");
    const char* longest = "欧阳司马上官东方独孤南宫诸葛慕容令狐";
    QTest::newRow("seal at 4x") << seal(longest, 4, false);
    QTest::newRow("see-through seal at 4x") << seal(longest, 4, true);
    QTest::newRow("two hanzi at 1x") << seal("张三", 1, false);
    QTest::newRow("1 x 1") << filled(1, 1, QImage::Format_RGB32, qRgb(12, 34, 56));
    QTest::newRow("1 x 1 see-through") << filled(1, 1, QImage::Format_ARGB32_Premultiplied, qRgba(60, 20, 0, 128));
    // 11,000 RGB pixels make 33,001 bytes a row: the row above is out of
    // deflate's 32 KiB reach, and nothing else repeats.
    QTest::newRow("row longer than 32 KiB") << repeatedRow(11000, 4, 3);
    QTest::newRow("rows that repeat, many bands") << repeatedRow(1000, 400, 5);
    QTest::newRow("noise") << noise(300, 200, QImage::Format_RGB32, 1);
    QTest::newRow("see-through noise") << noise(130, 90, QImage::Format_ARGB32_Premultiplied, 2);
    QTest::newRow("one colour") << filled(700, 500, QImage::Format_RGB32, qRgb(200, 30, 40));
    QTest::newRow("all transparent") << filled(300, 200, QImage::Format_ARGB32_Premultiplied, 0);
    QTest::newRow("runs longer than 258") << longRuns(3000, 60);
    QTest::newRow("byte counts that double") << doublingBytes();
}

void TestPngStream::independentReadersSeeEveryPixel()
{
    QFETCH(QImage, image);
    QVERIFY(!image.isNull());
    const QByteArray file = encoded(image);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.png"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file), file.size());
    out.close();

    const QByteArray expected = rgbaRows(image);
    QCOMPARE(expected.size(), qsizetype(image.width()) * image.height() * 4);
    const QByteArray byPython = readByPython(path, "pixels");
    QCOMPARE(byPython.size(), expected.size());
    QVERIFY(byPython == expected);
    const QByteArray byImageMagick = readByImageMagick(path);
    QCOMPARE(byImageMagick.size(), expected.size());
    QVERIFY(byImageMagick == expected);
    const QImage byQt = readByQt(file);
    QCOMPARE(byQt.size(), image.size());
    QCOMPARE(byQt.hasAlphaChannel(), image.hasAlphaChannel());
    QVERIFY(rgbaRows(byQt) == expected);
}

// Straight alpha (ARGB32) still goes through libpng, so the same image in
// that format shows which chunks libpng would have written for it.
void TestPngStream::chunksAsLibpngWritesThem_data()
{
    QTest::addColumn<QImage>("image");
    QImage texts = seal("王小明", 1, true);
    texts.setText(QStringLiteral("Title"), QString(45, QChar(0x9F8D))); // 45 × 龍, compressed
    texts.setText(QStringLiteral("Comment"), QStringLiteral("café, naïve"));
    texts.setText(QStringLiteral("Description"), QString(50, QLatin1Char('x')));
    texts.setText(QStringLiteral("Author"), QStringLiteral("张三\n李四"));
    QTest::newRow("texts of every kind") << texts;

    QImage keys = filled(8, 8, QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 90, 90));
    keys.setText(QStringLiteral("  Two   spaces\t "), QStringLiteral("cleaned"));
    keys.setText(QString(90, QLatin1Char('k')), QStringLiteral("cut to 79"));
    keys.setText(QStringLiteral("钥匙 key"), QStringLiteral("not Latin-1"));
    keys.setText(QStringLiteral("Nul"), QStringLiteral("up to") + QChar(0) + QString(60, QLatin1Char('n')));
    keys.setText(QStringLiteral("Nul first"), QChar(0) + QString(60, QLatin1Char('n')));
    keys.setDotsPerMeterX(1234);
    keys.setDotsPerMeterY(4321);
    QTest::newRow("keys to clean, values with NUL, unequal dpi") << keys;

    QImage plain = filled(5, 3, QImage::Format_ARGB32_Premultiplied, qRgba(255, 255, 255, 255));
    QTest::newRow("no texts") << plain;
}

void TestPngStream::chunksAsLibpngWritesThem()
{
    QFETCH(QImage, image);
    QTemporaryDir dir;
    const auto listed = [&](const QImage& written, const QString& name) {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(encoded(written)) <= 0)
            return QByteArray();
        out.close();
        return readByPython(path, "chunks");
    };
    for (const QImage::Format format : { QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32 }) {
        const QByteArray ours = listed(image.convertToFormat(format), QStringLiteral("ours.png"));
        const QByteArray libpng = listed(image.convertToFormat(QImage::Format_ARGB32), QStringLiteral("libpng.png"));
        QVERIFY(!ours.isNull());
        QVERIFY(!libpng.isNull());
        QCOMPARE(ours, libpng);
    }
    // And the entries read back as the image had them.
    const QImage back = readByQt(encoded(image));
    if (image.textKeys().contains(QStringLiteral("Title")))
        QCOMPARE(back.text(QStringLiteral("Title")), image.text(QStringLiteral("Title")));
    QCOMPARE(back.dotsPerMeterX(), image.dotsPerMeterX());
    QCOMPARE(back.dotsPerMeterY(), image.dotsPerMeterY());
}

void TestPngStream::keywordOfNoCharacterIsRefusedAsByLibpng()
{
    QImage image = filled(4, 4, QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 0, 255));
    image.setText(QStringLiteral(" \t "), QStringLiteral("no key left"));
    QVERIFY(encoded(image.convertToFormat(QImage::Format_ARGB32)).isEmpty());
    QVERIFY(encoded(image).isEmpty());
    QVERIFY(encoded(image.convertToFormat(QImage::Format_RGB32)).isEmpty());
}

void TestPngStream::adlerSumAsZlibs_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("allOnes");
    // Around the 16-byte blocks and the 5552-byte chunks after which the sums
    // must be reduced; 0xff bytes are the ones that would overflow first.
    for (const int size : { 0, 1, 15, 16, 17, 5551, 5552, 5553, 5552 * 3 + 7, 200003 }) {
        QTest::addRow("%d bytes of 0xff", size) << size << true;
        QTest::addRow("%d random bytes", size) << size << false;
    }
}

void TestPngStream::adlerSumAsZlibs()
{
    QFETCH(int, size);
    QFETCH(bool, allOnes);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size) + 1, 0xff);
    if (!allOnes) {
        QRandomGenerator random(static_cast<quint32>(size));
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random.bounded(256));
    }
    // From the start, carried on from a value with both halves near the
    // modulus, and from an odd address.
    for (const std::uint32_t start : { 1u, (65520u << 16) | 65519u }) {
        const auto zlibs = static_cast<std::uint32_t>(adler32_z(start, bytes.data() + 1, bytes.size() - 1));
        QCOMPARE(pngAdler32(start, bytes.data() + 1, bytes.size() - 1), zlibs);
        QCOMPARE(pngAdler32Plain(start, bytes.data() + 1, bytes.size() - 1), zlibs);
    }
}

void TestPngStream::codeLengthsMakeAFullCodeWithinTheLimit_data()
{
    QTest::addColumn<std::vector<std::uint32_t>>("counts");
    QTest::addColumn<int>("maxBits");
    std::vector<std::uint32_t> fibonacci { 1, 1 };
    while (fibonacci.size() < 30)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    QTest::newRow("30 Fibonacci counts, 15 bits") << fibonacci << 15;
    QTest::newRow("19 Fibonacci counts, 7 bits")
        << std::vector<std::uint32_t>(fibonacci.begin(), fibonacci.begin() + 19) << 7;
    std::vector<std::uint32_t> doubling(286, 0);
    for (std::size_t s = 0; s < 31; ++s)
        doubling[s * 9] = 1u << s;
    QTest::newRow("doubling counts among unused symbols") << doubling << 15;
    QTest::newRow("equal counts") << std::vector<std::uint32_t>(256, 5) << 15;
    QTest::newRow("two symbols") << std::vector<std::uint32_t> { 0, 9, 0, 1 } << 15;
}

void TestPngStream::codeLengthsMakeAFullCodeWithinTheLimit()
{
    QFETCH(std::vector<std::uint32_t>, counts);
    QFETCH(int, maxBits);
    std::vector<std::uint8_t> lengths(counts.size(), 99);
    PngRowDeflater::codeLengths(counts.data(), static_cast<int>(counts.size()), maxBits, lengths.data());
    // Kraft's sum, in units of 2^-maxBits: exactly 1 for a full code.
    std::uint64_t kraft = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        QCOMPARE(lengths[s] == 0, counts[s] == 0);
        QVERIFY(lengths[s] <= maxBits);
        if (lengths[s] > 0)
            kraft += std::uint64_t(1) << (maxBits - lengths[s]);
    }
    QCOMPARE(kraft, std::uint64_t(1) << maxBits);
    // A commoner symbol never has the longer code.
    for (std::size_t s = 0; s < counts.size(); ++s) {
        for (std::size_t t = 0; t < counts.size(); ++t) {
            if (counts[s] > counts[t] && counts[t] > 0)
                QVERIFY2(lengths[s] <= lengths[t], qPrintable(QStringLiteral("%1 and %2").arg(s).arg(t)));
        }
    }
    // For equal counts in a power of two, the code is that many bits for all.
    if (counts.size() == 256 && counts.front() == counts.back())
        QVERIFY(std::all_of(lengths.begin(), lengths.end(), [](std::uint8_t l) { return l == 8; }));
}

QTEST_MAIN(TestPngStream)
#include "tst_png_stream.moc"
