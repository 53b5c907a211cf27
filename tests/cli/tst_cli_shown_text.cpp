/*
 * Checks how shownText() makes raw bytes fit to print in a message: control characters, a
 * direction override and bytes outside UTF-8 must come out as visible escapes, and text beyond
 * forty characters is cut and its length stated.
 */
#include "shown_text.h"

#include <QtTest>

using namespace chopmark::cli;

class TestCliShownText : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
};

void TestCliShownText::shown_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("hanzi as they are") << QByteArray("张三") << "张三";
    QTest::newRow("an escape sequence") << QByteArray("\x1b[2J张三") << "\\x1B[2J张三";
    QTest::newRow("carriage return and bell") << QByteArray("张\r三\a") << "张\\x0D三\\x07";
    QTest::newRow("delete") << QByteArray("a\x7f") << "a\\x7F";
    QTest::newRow("a C1 control in UTF-8") << QByteArray("a\xc2\x9b" "31m") << "a\\u009B31m";
    QTest::newRow("a right-to-left override") << QByteArray("abc\xe2\x80\xae" "gnp.exe") << "abc\\u202Egnp.exe";
    QTest::newRow("bytes that are not UTF-8") << QByteArray("\xff\xfe张") << "\\xFF\\xFE张";
    QTest::newRow("forty characters stay whole") << QByteArray("一").repeated(40) << QString(40, QChar(0x4E00));
    // The number counts the whole text, including the forty characters kept.
    QTest::newRow("forty-one are cut") << QByteArray("一").repeated(41)
                                       << QString(40, QChar(0x4E00)) + QStringLiteral("…（共 41 个字符）");
    QTest::newRow("a hundred thousand bytes")
        << QByteArray(100000, 'a') << QString(40, QLatin1Char('a')) + QStringLiteral("…（共 100000 个字符）");
}

void TestCliShownText::shown()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(shownText(text.toStdString())), shown);
}

QTEST_APPLESS_MAIN(TestCliShownText)
#include "tst_cli_shown_text.moc"
