#include "name_list.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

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
    void unreadableFileIsAnError_data();
    void unreadableFileIsAnError();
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

void TestCliNameList::unreadableFileIsAnError_data()
{
    QTest::addColumn<QString>("name");  // in a folder holding the files "plain" and "locked.txt" and a folder "folder"
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing.txt" << "没有这个文件";
    QTest::newRow("a folder") << "folder" << "这是一个文件夹，不是文件";
    QTest::newRow("through a file") << "plain/names.txt" << "路径中有一部分不是文件夹";
    QTest::newRow("no permission") << "locked.txt" << "没有读取权限";
}

void TestCliNameList::unreadableFileIsAnError()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    for (const char* file : {"plain", "locked.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("张三\n");
    }
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked.txt")), QFileDevice::WriteOwner));
    if (name == QLatin1String("locked.txt") && geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");

    const std::string path = dir.filePath(name).toStdString();
    const NameList list = readNameList(path);
    QVERIFY(list.names.empty());
    QCOMPARE(QString::fromStdString(list.error),
        QStringLiteral("无法读取名单文件 “%1”：%2").arg(QString::fromStdString(path), reason));
    QVERIFY(list.error.find('\n') == std::string::npos);
}

QTEST_APPLESS_MAIN(TestCliNameList)
#include "tst_cli_name_list.moc"
