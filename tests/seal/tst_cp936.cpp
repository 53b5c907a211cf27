/*
 * Checks the conversion between UTF-8 and code page 936 in both directions. Two tables feed
 * hand-picked rows to the slot of the same name, with the code page bytes written in hex so that a
 * mismatch prints readably. A third test takes the GB2312 hanzi from bytes to UTF-8 and back, and
 * the last compares the outward direction with iconv across the Basic Multilingual Plane. The
 * fixed rows settle what damaged input gives, which neither loop feeds in.
 */
#include "cp936.h"

#include <QtTest>

#include <iconv.h>

using namespace chopmark;

class TestCp936 : public QObject {
    Q_OBJECT

private slots:
    void toCp936_data();
    void toCp936();
    void backToUtf8_data();
    void backToUtf8();
    void hanziRoundTrip();
    void everyCharacterAsIconvConvertsIt();
};

void TestCp936::toCp936_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("cp936Hex");

    QTest::newRow("张三") << QByteArray("张三") << QByteArray("d5c5c8fd");
    QTest::newRow("ASCII stays") << QByteArray("Ab 1") << QByteArray("41622031");
    QTest::newRow("traditional 說 in GBK") << QByteArray("說") << QByteArray("d566");
    QTest::newRow("full-width exclamation") << QByteArray("！") << QByteArray("a3a1");
    QTest::newRow("black star") << QByteArray("★") << QByteArray("a1ef");
    // A well-formed character without a code gives a single "?", however many bytes it took: four
    // here.
    QTest::newRow("emoji becomes ?") << QByteArray("张\xF0\x9F\x98\x80") << QByteArray("d5c53f");
    QTest::newRow("GB18030-only hanzi becomes ?") << QByteArray("\xF0\xA0\x80\x80") << QByteArray("3f"); // U+20000
    QTest::newRow("Hangul becomes ?") << QByteArray("한") << QByteArray("3f");
    // Malformed UTF-8 gives one "?" for each byte instead, so these three bytes give 3f3f3f, and
    // the truncated and overlong pairs below give 3f3f.
    QTest::newRow("lone surrogate bytes") << QByteArray("\xED\xA0\x80") << QByteArray("3f3f3f");
    QTest::newRow("truncated sequence") << QByteArray("\xE5\xBC") << QByteArray("3f3f");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QByteArray("3f3f");
    QTest::newRow("stray trail byte between hanzi") << QByteArray("张\x80三") << QByteArray("d5c53fc8fd");
    // The length is passed because the constructor would otherwise stop at the NUL and keep just
    // the "a".
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QByteArray("610062");
}

void TestCp936::toCp936()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, cp936Hex);
    const std::string out = utf8ToCp936(std::string_view(utf8.constData(), size_t(utf8.size())));
    QCOMPARE(QByteArray::fromStdString(out).toHex(), cp936Hex);
}

void TestCp936::backToUtf8_data()
{
    QTest::addColumn<QByteArray>("cp936Hex");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("张三") << QByteArray("d5c5c8fd") << QByteArray("张三");
    QTest::newRow("龍") << QByteArray("fd88") << QByteArray("龍");
    QTest::newRow("lone lead byte") << QByteArray("d5") << QByteArray("\xEF\xBF\xBD");
    // Only the lead byte is replaced: 0x20 lies below the lowest trail byte, 0x40, and must
    // survive as a space.
    QTest::newRow("lead byte then ASCII that is no trail") << QByteArray("d520") << QByteArray("\xEF\xBF\xBD ");
    QTest::newRow("message bytes") << QByteArray("cce1cabe") << QByteArray("提示");
}

void TestCp936::backToUtf8()
{
    QFETCH(QByteArray, cp936Hex);
    QFETCH(QByteArray, utf8);
    const QByteArray bytes = QByteArray::fromHex(cp936Hex);
    QCOMPARE(QByteArray::fromStdString(cp936ToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())))), utf8);
}

void TestCp936::hanziRoundTrip()
{
    // Every GB2312 hanzi (rows B0 to F7) survives the way out and back.
    int checked = 0;
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (lead == 0xD7 && trail > 0xF9)
                continue; // the five unassigned codes at the end of row 55
            const std::string bytes { char(lead), char(trail) };
            const std::string utf8 = cp936ToUtf8(bytes);
            QVERIFY2(
                utf8.find("\xEF\xBF\xBD") == std::string::npos, qPrintable(QByteArray::fromStdString(bytes).toHex()));
            QCOMPARE(utf8ToCp936(utf8), bytes);
            ++checked;
        }
    }
    // 72 rows of 94 codes make 6768, less the five skipped above. The count shows that the loop
    // left out nothing else.
    QCOMPARE(checked, 6763);
}

void TestCp936::everyCharacterAsIconvConvertsIt()
{
    // Every character of the Basic Multilingual Plane, alone, between two
    // others, and a second time (once known, it is not asked again): what
    // iconv itself makes of it, or "?" where code page 936 has none.
    const iconv_t toGbk = iconv_open("GBK", "UTF-8");
    QVERIFY(toGbk != reinterpret_cast<iconv_t>(-1));
    int twoByte = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // By hand: Qt would take U+FEFF for a byte order mark and drop it.
        std::string text;
        // Two bytes reach up to U+07FF, three cover the rest of the plane: U+5F20 becomes E5 BC
        // A0.
        if (c < 0x800)
            text = { char(0xC0 | c >> 6), char(0x80 | (c & 0x3F)) };
        else
            text = { char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F)) };
        const QByteArray utf8 = QByteArray::fromStdString(text);
        char out[8];
        char* in = const_cast<char*>(utf8.constData());
        std::size_t inLeft = std::size_t(utf8.size()), outLeft = sizeof out;
        char* at = out;
        // With null buffers iconv returns to its initial state, so a character it refused cannot
        // affect the next one.
        iconv(toGbk, nullptr, nullptr, nullptr, nullptr);
        const bool converted = iconv(toGbk, &in, &inLeft, &at, &outLeft) != std::size_t(-1) && inLeft == 0;
        const std::size_t length = std::size_t(at - out);
        const std::string expected = converted && length >= 1 && length <= 2 ? std::string(out, length) : "?";
        twoByte += expected.size() == 2;
        QVERIFY2(utf8ToCp936(text) == expected, qPrintable(QString::number(uint(c), 16)));
        QCOMPARE(utf8ToCp936("a" + text + "b"), "a" + expected + "b");
        QCOMPARE(utf8ToCp936(text), expected);
    }
    iconv_close(toGbk);
    // Had iconv refused everything, each expectation would be "?" and prove little. This floor
    // shows that real two-byte codes were compared.
    QVERIFY2(twoByte > 21000, qPrintable(QString::number(twoByte))); // GBK's 21,886 characters, less a few
}

QTEST_APPLESS_MAIN(TestCp936)
#include "tst_cp936.moc"
