/*
 * Checks how a list of names is read, both from bytes in memory with parseNameList and from a path
 * with readNameList. Table rows give the parser contents to accept or refuse, and the tests
 * compare the names, the note and the error it returns. The path tests use real files in a
 * temporary folder, and a device without an end. In the refused cases the error is set and the
 * names are empty, so a list is taken whole or not at all. Messages about contents start with the
 * label or path passed in, followed by a line number where one line is to blame.
 */
#include "name_list.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace chopmark::cli;

namespace {

// Drops the line numbers and decodes the text as UTF-8, so that a failed comparison prints
// readable names.
QStringList toList(const std::vector<ListedName>& names)
{
    QStringList list;
    for (const ListedName& name : names)
        list << QString::fromStdString(name.text);
    return list;
}

QList<int> lineNumbers(const std::vector<ListedName>& names)
{
    QList<int> lines;
    for (const ListedName& name : names)
        lines << int(name.line);
    return lines;
}

}  // namespace

class TestCliNameList : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void readsAFile();
    void endlessInputStops();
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
    // A # starts a comment only as the first character after leading spaces, so 王#五 is kept whole.
    QTest::newRow("comments") << QByteArray("# 第一批\n张三\n  # 李四\n王#五\n") << QStringList{"张三", "王#五"};
    // 张三 and 李四 as a Windows program saves them in code page 936.
    QTest::newRow("GBK") << QByteArray("\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n") << QStringList{"张三", "李四"};
    // The limit is inclusive and does not count the line end: kLongestListLine bytes pass here,
    // and one more is refused in refuses_data().
    QTest::newRow("a line of exactly the longest")
        << QByteArray(int(kLongestListLine), 'a') + "\n张三" << QStringList{QString(int(kLongestListLine), 'a'), "张三"};
}

void TestCliNameList::parses()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, names);
    const NameList list = parseNameList(contents.toStdString(), "names.txt");
    QVERIFY2(list.error.empty(), list.error.c_str());
    QCOMPARE(toList(list.names), names);
    // The row is recognised by its tag, so renaming the "GBK" row means changing this string too.
    // In the other rows the note must be empty.
    const bool readAsGbk = QByteArray(QTest::currentDataTag()) == "GBK";
    QCOMPARE(QString::fromStdString(list.note), readAsGbk ? QStringLiteral("names.txt: 名单不是 UTF-8 文本，已按 GBK 读取") : QString());
}

void TestCliNameList::refuses_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error");

    QTest::newRow("neither UTF-8 nor GBK on line 3")
        << QByteArray("张三\n李四\n\xFF\xFE\n") << "names.txt:3: 既不是 UTF-8 文本，也不是 GBK 文本";
    // The long line has no line end, so its length has to be noticed without one.
    QTest::newRow("a line too long on line 2") << QByteArray("张三\n") + QByteArray(int(kLongestListLine) + 1, 'a')
                                               << "names.txt:2: 这一行超过 4096 字节，不像是一个名字";
    // Blank lines hold no names, so only the size limit can be reached. After kLargestList line
    // ends the count stands at kLargestList + 1, which is the line reported.
    QTest::newRow("line ends past the largest list")
        << QByteArray(int(kLargestList) + 1, '\n') << QStringLiteral("names.txt:%1: 名单超过 64 MiB，不再读下去").arg(kLargestList + 1);
    // At two bytes a name, 1000001 names take about 2 MB, far below 64 MiB, so the limit on names
    // is met first.
    QTest::newRow("a name past the most names") << QByteArray("a\n").repeated(int(kMostNames) + 1)
                                                << QStringLiteral("names.txt:%1: 名单超过 1000000 个名字，不再读下去").arg(kMostNames + 1);
    // Zero bytes are valid UTF-8, so the complaint is about the length and not the encoding.
    QTest::newRow("zeros without a line end") << QByteArray(100000, '\0') << "names.txt:1: 这一行超过 4096 字节，不像是一个名字";
}

void TestCliNameList::refuses()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    // toStdString() copies by length and so keeps zero bytes, which the row of zeros depends on.
    const NameList list = parseNameList(contents.toStdString(), "names.txt");
    QCOMPARE(QString::fromStdString(list.error), error);
    QVERIFY(list.names.empty());
}

void TestCliNameList::readsAFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("名单.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF王五\r\n\r\n# 备注\n赵六\r\n");
    file.close();
    const NameList list = readNameList(file.fileName().toStdString());
    QVERIFY2(list.error.empty(), list.error.c_str());
    // The brackets around the braced list keep its comma from splitting the macro's arguments.
    QCOMPARE(toList(list.names), (QStringList{"王五", "赵六"}));
    QCOMPARE(lineNumbers(list.names), (QList<int>{1, 4}));
}

void TestCliNameList::endlessInputStops()
{
    // Reading never ends if the reader waits for the end of the file.
    const NameList list = readNameList("/dev/zero");
    QCOMPARE(QString::fromStdString(list.error), QStringLiteral("/dev/zero:1: 这一行超过 4096 字节，不像是一个名字"));
}

void TestCliNameList::unreadableFileIsAnError_data()
{
    QTest::addColumn<QString>("name");  // in a folder holding the files "plain" and "locked.txt" and a folder "folder"
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing.txt" << "没有这个文件";
    QTest::newRow("a folder") << "folder" << "这是一个文件夹，不是文件";
    // "plain" is a regular file, so the system reports a part that is not a folder, which is a
    // different error from a missing file.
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
    // Must follow the writing above. Owner write permission alone leaves the file unreadable even
    // to its owner.
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked.txt")), QFileDevice::WriteOwner));
    if (name == QLatin1String("locked.txt") && geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");

    const std::string path = dir.filePath(name).toStdString();
    const NameList list = readNameList(path);
    QVERIFY(list.names.empty());
    // Both values go into one arg() call, so a %2 inside the path would not be taken for a place
    // to fill.
    QCOMPARE(QString::fromStdString(list.error),
        QStringLiteral("无法读取名单文件 “%1”：%2").arg(QString::fromStdString(path), reason));
    // The message has to fit on one line of standard error.
    QVERIFY(list.error.find('\n') == std::string::npos);
}

QTEST_APPLESS_MAIN(TestCliNameList)
#include "tst_cli_name_list.moc"
