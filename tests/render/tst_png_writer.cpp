/*
 * Writes images through writePngImage into memory buffers and devices and judges the result by
 * decoding it again. Seals and a straight-alpha pattern are also written by Qt's QImageWriter, and
 * the two decoded images must agree in pixels, resolution and texts. Grey, indexed and offset
 * images are compared with their source instead. The failure tests give the writer a device with
 * limited room, or a null image, and expect false with nothing printed or nothing written.
 */
#include "cp936.h"
#include "png_writer.h"
#include "seal_export.h"
#include "seal_face.h"
#include "seal_layout.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

#include <cstdio>

using namespace chopmark;
using namespace chopmark::render;

namespace {

// A device that takes the first few bytes and then refuses, as a full disk does.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room)
        : room_(room)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override
    {
        // A write that does not fit is refused whole and leaves room_ as it was, so a later,
        // smaller one can still succeed: with 40 bytes of room, 33 are taken and 7 remain, then 12
        // are refused but 5 would pass.
        if (length > room_)
            return -1;
        room_ -= length;
        return length;
    }

private:
    qint64 room_;
};

// Everything written to the process's stderr while action runs.
QByteArray stderrDuring(const std::function<void()>& action)
{
    QTemporaryFile capture;
    // The text returned here is not empty, so a caller expecting silence fails instead of passing
    // without a capture; action is not run.
    if (!capture.open())
        return "no capture file";
    // Text buffered earlier must reach the real stderr before the switch, or it would be counted
    // as action's output.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    action();
    // Flushed again while descriptor 2 still points at the file; after the restore, buffered
    // output would escape the capture.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the capture file, and action's output has
    // moved it on, so rewind before reading.
    capture.seek(0);
    return capture.readAll();
}

QByteArray withQtWriter(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? buffer.data() : QByteArray();
}

QByteArray withPngWriter(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return writePngImage(buffer, image) ? buffer.data() : QByteArray();
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    // QBuffer ignores setData while it is open, so the bytes go in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

QImage seal(const char* utf8, double scale, bool transparent)
{
    SealExportOptions options;
    options.scale = scale;
    options.dpi = kScreenDpi * scale;
    options.transparent = transparent;
    return renderSealImage(classicSealFace(), computeSealLayout(utf8ToCp936(utf8)), options);
}

} // namespace

class TestPngWriter : public QObject {
    Q_OBJECT

private slots:
    void readsBackAsQtsOwnOutput_data();
    void readsBackAsQtsOwnOutput();
    void otherImageKindsStillWrite_data();
    void otherImageKindsStillWrite();
    void refusedWriteIsFalseAndSilent_data();
    void refusedWriteIsFalseAndSilent();
    void nullImageWritesNothing();
};

void TestPngWriter::readsBackAsQtsOwnOutput_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("18 hanzi at 4x") << seal("欧阳司马上官东方独孤南宫诸葛慕容令狐", 4, false);
    QTest::newRow("18 hanzi at 4x, see-through") << seal("欧阳司马上官东方独孤南宫诸葛慕容令狐", 4, true);
    // The scale works out to about 4.17, so this row covers one that is not a whole number.
    QTest::newRow("two hanzi at print size") << seal("张三", 42 / 25.4 * 300 / 119, false);
    QTest::newRow("see-through at screen size") << seal("张三李四王", 1, true);

    // Texts of every kind the writer tells apart: printable Latin-1, long
    // enough to be compressed, and non-Latin-1 short and long.
    QImage texts = seal("王小明", 1, false);
    texts.setText(QStringLiteral("Title"), QString(45, QChar(0x9F8D))); // 45 × 龍, compressed
    texts.setText(QStringLiteral("Comment"), QStringLiteral("café, naïve"));
    texts.setText(QStringLiteral("Description"), QString(50, QLatin1Char('x')));
    texts.setText(QStringLiteral("Author"), QStringLiteral("张三\n李四"));
    QTest::newRow("texts of every kind") << texts;

    QImage argb(37, 23, QImage::Format_ARGB32); // straight alpha, odd size, no dpi
    // Red and green stay in range unreduced, at most 36 * 7 = 252 and 22 * 11 = 242. Alpha is 0
    // where x + y is 0 and reaches 255 where it is 51.
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            argb.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, (x + y) * 5 % 256));
    QTest::newRow("straight alpha, every alpha level") << argb;
}

void TestPngWriter::readsBackAsQtsOwnOutput()
{
    QFETCH(QImage, image);
    const QImage old = decode(withQtWriter(image));
    const QImage now = decode(withPngWriter(image));
    // Both null checks come before the comparison, because two null images would compare equal.
    QVERIFY(!old.isNull());
    QVERIFY(!now.isNull());
    QCOMPARE(now.format(), old.format());
    QCOMPARE(now.size(), image.size());
    QCOMPARE(now, old);
    // Comparing QImages does not cover resolution or texts, so these are checked separately.
    QCOMPARE(now.dotsPerMeterX(), old.dotsPerMeterX());
    QCOMPARE(now.dotsPerMeterY(), old.dotsPerMeterY());
    QCOMPARE(now.dotsPerMeterX(), image.dotsPerMeterX());
    QCOMPARE(now.textKeys(), old.textKeys());
    for (const QString& key : image.textKeys()) {
        QCOMPARE(now.text(key), image.text(key));
        QCOMPARE(now.text(key), old.text(key));
    }
}

void TestPngWriter::otherImageKindsStillWrite_data()
{
    QTest::addColumn<QImage>("image");
    QImage grey(30, 20, QImage::Format_Grayscale8);
    grey.fill(90);
    QTest::newRow("grey") << grey;
    QImage indexed(30, 20, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(255, 0, 0), qRgb(0, 0, 255) });
    indexed.fill(1);
    QTest::newRow("indexed") << indexed;
    QImage shifted = seal("张三", 1, false);
    shifted.setOffset(QPoint(3, 4));
    QTest::newRow("with an offset") << shifted;
}

void TestPngWriter::otherImageKindsStillWrite()
{
    QFETCH(QImage, image);
    const QImage now = decode(withPngWriter(image));
    // Comparison needs equal formats, and the decoder may choose another than the source had, so
    // both sides are converted first.
    QCOMPARE(now.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(now.offset(), image.offset());
}

void TestPngWriter::refusedWriteIsFalseAndSilent_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<qint64>("room");
    const QImage opaque = seal("欧阳司马上官东方独孤南宫诸葛慕容令狐", 4, false);
    QTest::newRow("no room at all") << opaque << qint64(0);
    // The PNG signature and the IHDR chunk take 8 + 25 = 33 bytes; the 7 left are fewer than the
    // 12 that even an empty chunk needs.
    QTest::newRow("room for the header only") << opaque << qint64(40);
    QTest::newRow("full in the middle of the pixels") << opaque << qint64(20000);
    QTest::newRow("see-through, full in the pixels") << seal("张三", 4, true) << qint64(5000);
}

void TestPngWriter::refusedWriteIsFalseAndSilent()
{
    QFETCH(QImage, image);
    QFETCH(qint64, room);
    QVERIFY(withPngWriter(image).size() > room); // the whole file would not fit
    // Starts as true so that the check below fails if the writer was never run.
    bool written = true;
    const QByteArray printed = stderrDuring([&] {
        FullDevice device(room);
        written = writePngImage(device, image);
    });
    QVERIFY(!written);
    QCOMPARE(printed, QByteArray());
}

void TestPngWriter::nullImageWritesNothing()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(!writePngImage(buffer, QImage()));
    QCOMPARE(buffer.size(), 0);
}

QTEST_MAIN(TestPngWriter)
#include "tst_png_writer.moc"
