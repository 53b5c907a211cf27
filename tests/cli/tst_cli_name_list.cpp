#include "name_list.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark::cli;

namespace {

QStringList toList(const std::vector<std::string>& strings)
{
    QStringList list;
    for (const std::string& s : strings)
        list << QString::fromStdString(s);
    return list;
}

}  // namespace

class TestCliNameList : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void readsAFile();
    void missingFileIsAnError();
};

void TestCliNameList::parses_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one a line") << QByteArray("张三\n李四\n") << QStringList{"张三", "李四"};
    QTest::newRow("no final line end") << QByteArray("张三\n李四") << QStringList{"张三", "李四"};
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF张三\n李四\n") << QStringList{"张三", "李四"};
    QTest::newRow("blank lines") << QByteArray("\n\n张三\n\n \t\n李四\n\n") << QStringList{"张三", "李四"};
    QTest::newRow("Windows line ends") << QByteArray("张三\r\n李四\r\n\r\n") << QStringList{"张三", "李四"};
    QTest::newRow("spaces around") << QByteArray("  张三\t\n\t李四  \n") << QStringList{"张三", "李四"};
    QTest::newRow("space inside stays") << QByteArray("张 三\n") << QStringList{"张 三"};
    QTest::newRow("mark later is part of a name")
        << QByteArray("张三\n\xEF\xBB\xBF李四\n") << QStringList{"张三", "\xEF\xBB\xBF李四"};
    QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("kept as written, checked later") << QByteArray("abc\n张\n") << QStringList{"abc", "张"};
}

void TestCliNameList::parses()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, names);
    QCOMPARE(toList(parseNameList(contents.toStdString())), names);
}

void TestCliNameList::readsAFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("名单.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF王五\r\n\r\n赵六\r\n");
    file.close();
    const NameList list = readNameList(file.fileName().toStdString());
    QVERIFY2(list.error.empty(), list.error.c_str());
    QCOMPARE(toList(list.names), (QStringList{"王五", "赵六"}));
}

void TestCliNameList::missingFileIsAnError()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("missing.txt")).toStdString();
    const NameList list = readNameList(path);
    QVERIFY(list.names.empty());
    QVERIFY2(list.error.find("'" + path + "'") != std::string::npos, list.error.c_str());
    QVERIFY(list.error.find('\n') == std::string::npos);
}

QTEST_APPLESS_MAIN(TestCliNameList)
#include "tst_cli_name_list.moc"
