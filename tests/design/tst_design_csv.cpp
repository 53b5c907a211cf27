/*
 * Follows a seal list through its steps: parseRowList turns CSV bytes into rows of optional texts,
 * writeRowList produces such bytes, and withRowTexts lays one row over a design. A text without a
 * column stays unset while an empty field gives an empty text, and the tests keep the two apart
 * because the first leaves the design's text and the second clears it. Refused input gives a
 * message with the file name and a line, and no rows.
 */
#include "design_csv.h"

#include <QtTest>

using namespace chopmark::design;

namespace {

using Column = std::optional<QString>;

} // namespace

class DesignCsvTest : public QObject {
    Q_OBJECT

private slots:
    void readsRows_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("rows");
        QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBFtext,under\r\n示例有限公司,合同专用章\r\n") << 0 << 2
                                      << "示例有限公司"
                                      << "合同专用章"
                                      << "(none)" << 1;
        // The columns are matched by name, since serial stands before text here.
        QTest::newRow("LF, no BOM, no last line end")
            << QByteArray("serial,text\n123,甲公司\n456,乙公司") << 1 << 3 << "乙公司"
            << "(none)"
            << "456" << 2;
        QTest::newRow("comma and quotes in quotes")
            << QByteArray("text,serial\r\n\"甲,乙 \"\"丙\"\"\",7\r\n") << 0 << 2 << "甲,乙 \"丙\""
            << "(none)"
            << "7" << 1;
        QTest::newRow("line break in quotes counts its lines")
            << QByteArray("text,serial\r\n\"上\r\n下\",1\r\n甲,2\r\n") << 1 << 4 << "甲"
            << "(none)"
            << "2" << 2;
        QTest::newRow("blank lines are skipped") << QByteArray("text\r\n\r\n甲\r\n\r\n乙\r\n") << 1 << 5 << "乙"
                                                 << "(none)"
                                                 << "(none)" << 2;
        QTest::newRow("empty field is an empty text") << QByteArray("text,under\r\n甲,\r\n") << 0 << 2 << "甲"
                                                      << ""
                                                      << "(none)" << 1;
    }
    void readsRows()
    {
        QFETCH(QByteArray, csv);
        QFETCH(int, row);
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QString, under);
        QFETCH(QString, serial);
        QFETCH(int, rows);
        const RowList list = parseRowList(csv, QStringLiteral("l.csv"));
        QCOMPARE(list.error, QString());
        // Checked before the index below is used: a failed QCOMPARE returns from the test, so a
        // short list cannot be read past its end.
        QCOMPARE(int(list.rows.size()), rows);
        const RowTexts& r = list.rows[static_cast<std::size_t>(row)];
        QCOMPARE(r.line, line);
        // "(none)" marks an unset text, which an empty string could not do, as that is a valid
        // value of its own.
        QCOMPARE(r.text.value_or("(none)"), text);
        QCOMPARE(r.under.value_or("(none)"), under);
        QCOMPARE(r.serial.value_or("(none)"), serial);
        QVERIFY(!r.title);
    }

    void refusesWithLine_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray("")
                               << "列表文件 l.csv 第 1 行：是空的，首行应列出 text,under,serial,title 中的列名";
        QTest::newRow("unknown column") << QByteArray("text,name\r\n甲,乙\r\n")
                                        << "列表文件 l.csv 第 1 行：未知的列名“name”（可用：text,under,serial,title）";
        QTest::newRow("column twice") << QByteArray("text,text\r\n") << "列表文件 l.csv 第 1 行：列名“text”重复";
        QTest::newRow("short row") << QByteArray("text,under\r\n甲,乙\r\n丙\r\n")
                                   << "列表文件 l.csv 第 3 行：有 1 个字段，首行有 2 列";
        QTest::newRow("open quote") << QByteArray("text\r\n甲\r\n\"乙\r\n") << "列表文件 l.csv 第 4 行：引号没有结束";
        QTest::newRow("text after quote")
            << QByteArray("text\r\n\"甲\"乙\r\n") << "列表文件 l.csv 第 2 行：引号外还有字符";
        QTest::newRow("quote inside a field")
            << QByteArray("text\r\n甲\"乙\"\r\n") << "列表文件 l.csv 第 2 行：引号只能出现在字段开头";
        QTest::newRow("not UTF-8") << QByteArray("text\r\n\xBC\xD7\r\n") << "列表文件 l.csv 第 1 行：不是 UTF-8 文本";
    }
    void refusesWithLine()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, message);
        const RowList list = parseRowList(csv, QStringLiteral("l.csv"));
        QCOMPARE(list.error, message);
        QVERIFY(list.rows.empty());
    }

    void writtenListReadsBack()
    {
        const QStringList columns { "text", "serial", "title" };
        // The first row holds what needs quoting to survive: a comma, a quote and a line break.
        // The second has an empty field, written as nothing between two commas.
        const std::vector<QStringList> rows { { "甲,乙", "1\"2", "上\r\n下" }, { "丙", "", "丁" } };
        const QByteArray bytes = writeRowList(columns, rows);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFtext,serial,title\r\n"));
        QVERIFY(bytes.endsWith("丙,,丁\r\n"));
        const RowList list = parseRowList(bytes, QStringLiteral("w.csv"));
        QCOMPARE(list.error, QString());
        QCOMPARE(list.rows.size(), 2u);
        QCOMPARE(*list.rows[0].text, QStringLiteral("甲,乙"));
        QCOMPARE(*list.rows[0].serial, QStringLiteral("1\"2"));
        QCOMPARE(*list.rows[0].title, QStringLiteral("上\r\n下"));
        QCOMPARE(*list.rows[1].serial, QString());
    }

    void rowTextsReplaceOnlyTheirColumns()
    {
        SealDesign design;
        design.under.text = QStringLiteral("合同专用章");
        design.serial.text = QStringLiteral("123");
        RowTexts row;
        row.text = QStringLiteral("甲公司");
        // Set but empty, unlike the unset under text: it must clear the 123 already in the design.
        row.serial = QString();
        const SealDesign result = withRowTexts(design, row);
        QCOMPARE(result.main.text, QStringLiteral("甲公司"));
        QCOMPARE(result.under.text, QStringLiteral("合同专用章"));
        QCOMPARE(result.serial.text, QString());
    }
};

QTEST_GUILESS_MAIN(DesignCsvTest)
#include "tst_design_csv.moc"
