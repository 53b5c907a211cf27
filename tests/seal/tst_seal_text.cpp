/*
 * Checks the rules a seal text must pass and the exact bytes of the messages shown when it fails.
 * Each table row gives code page 936 bytes and an outcome, and the test passes a recording
 * callback in place of a real message box. It then compares the returned verdict with what was
 * recorded: nothing for accepted text, exactly one box otherwise.
 */
#include "seal_text.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace chopmark;

namespace {

// Holds copies, so the contents stay valid whatever becomes of the views passed to the callback.
struct ShownBox {
    std::string message;
    std::string caption;
};

}  // namespace

class TestSealText : public QObject {
    Q_OBJECT

private slots:
    void messagesAreTheExactBytes();
    void checkInput_data();
    void checkInput();
};

void TestSealText::messagesAreTheExactBytes()
{
    // 请输入2-18个之内的汉字！, 不是有效的汉字！ and 提示 as written by iconv -t GBK.
    QCOMPARE(QByteArray(kLengthMessage.data(), qsizetype(kLengthMessage.size())).toHex(),
             QByteArray("c7ebcae4c8eb322d3138b8f6d6aec4dab5c4babad7d6a3a1"));
    QCOMPARE(QByteArray(kNotHanziMessage.data(), qsizetype(kNotHanziMessage.size())).toHex(),
             QByteArray("b2bbcac7d3d0d0a7b5c4babad7d6a3a1"));
    QCOMPARE(QByteArray(kMessageCaption.data(), qsizetype(kMessageCaption.size())).toHex(), QByteArray("cce1cabe"));
}

// The rows fit two rules, tried in this order: the text has 4 to 36 bytes, and each byte at an
// even offset is at least B0. Trail bytes are not looked at.
void TestSealText::checkInput_data()
{
    QTest::addColumn<QByteArray>("text");  // code page 936 bytes, written in hex
    QTest::addColumn<int>("outcome");      // 0 accepted, 1 length message, 2 not-hanzi message

    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    QTest::newRow("empty") << hex("") << 1;
    QTest::newRow("one hanzi") << hex("d5c5") << 1;
    // Three bytes are too few and 61 is no lead byte, yet only the length message is due.
    QTest::newRow("one hanzi and a letter, both rules broken") << hex("d5c561") << 1;
    QTest::newRow("张三") << hex("d5c5c8fd") << 0;
    QTest::newRow("18 hanzi") << hex("d5c5").repeated(18) << 0;
    QTest::newRow("18 hanzi and a letter") << hex("d5c5").repeated(18) + "a" << 1;
    QTest::newRow("19 hanzi") << hex("d5c5").repeated(19) << 1;
    QTest::newRow("four letters") << QByteArray("abcd") << 2;
    QTest::newRow("张三 and a letter") << hex("d5c5c8fd61") << 2;
    QTest::newRow("letter between hanzi") << hex("d5c561c8fd") << 2;
    QTest::newRow("letter in front") << hex("61d5c5c8fd") << 2;
    QTest::newRow("张三 and full-width exclamation") << hex("d5c5c8fda3a1") << 2;
    QTest::newRow("啊 the first GB2312 hanzi") << hex("b0a1d5c5") << 0;
    QTest::newRow("国 and 爱") << hex("b9fab0ae") << 0;
    QTest::newRow("癅 lead byte B0, low trail") << hex("b040d5c5") << 0;
    QTest::newRow("疈 lead byte AF") << hex("af40d5c5") << 2;
    QTest::newRow("說 trail byte is ASCII f") << hex("d566d5c5") << 0;
    QTest::newRow("龍") << hex("fd88d5c5") << 0;
    // Real hanzi too, but their lead bytes (82, and 87, 90 and 88 below) lie under B0, so they are
    // refused.
    QTest::newRow("們") << hex("8283d5c5") << 2;
    QTest::newRow("國") << hex("87f8d5c5") << 2;
    QTest::newRow("愛") << hex("90dbd5c5") << 2;
    QTest::newRow("堃") << hex("88d2d5c5") << 2;
    QTest::newRow("full-width comma") << hex("d5c5a3ac") << 2;
    QTest::newRow("black star") << hex("a1efd5c5") << 2;
    QTest::newRow("full-width A") << hex("a3c1d5c5") << 2;
    QTest::newRow("full-width 1") << hex("a3b1d5c5") << 2;
    // As a signed char FF would be -1 and fail against B0. The 00 also needs the explicit size to
    // count as a byte.
    QTest::newRow("unsigned: FF passes") << hex("ff00d5c5") << 0;
    QTest::newRow("unsigned: 80 fails") << hex("8000d5c5") << 2;
    QTest::newRow("odd length ending in a lone lead byte") << hex("d5c5c8fdd5") << 0;
    QTest::newRow("user-defined code F8") << hex("f8a1d5c5") << 0;
}

void TestSealText::checkInput()
{
    QFETCH(QByteArray, text);
    QFETCH(int, outcome);

    std::vector<ShownBox> shown;
    const InfoBox record = [&](std::string_view message, std::string_view caption) {
        shown.push_back({std::string(message), std::string(caption)});
    };
    // Qualified because the slot of the same name hides the function here.
    const bool accepted = chopmark::checkInput(std::string_view(text.constData(), size_t(text.size())), record);

    QCOMPARE(accepted, outcome == 0);
    if (outcome == 0) {
        QVERIFY(shown.empty());
        return;
    }
    // A mismatch returns at once, so shown[0] is not read from an empty list.
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].message, std::string(outcome == 1 ? kLengthMessage : kNotHanziMessage));
    QCOMPARE(shown[0].caption, std::string(kMessageCaption));
}

QTEST_APPLESS_MAIN(TestSealText)
#include "tst_seal_text.moc"
