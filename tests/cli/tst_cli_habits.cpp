// What a user of command-line tools expects of chopmark-render's lists and
// output: standard input, comments, lists saved as GBK, empty lists, new
// folders, hostile names, and no display needed whatever the environment says.

#include "render_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>


namespace {

using Run = chopmark::test::RenderRun;

// Standard input comes before the environment here, while runRender takes the environment first,
// so the last two arguments cross over in the call.
Run run(const QStringList& args, const QString& folder, const QByteArray& input, const QProcessEnvironment& env)
{
    return chopmark::test::runRender(args, folder, env, input);
}

// Every file under folder, with its path from there, in order.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Without QDir::Hidden a file whose name starts with a dot would be missed, and a stray one
    // would go unnoticed. Folders are not listed themselves; they show only as part of a file's
    // path.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the paths are sorted to compare equal with a fixed list.
    files.sort();
    return files;
}

}  // namespace

class TestCliHabits : public QObject {
    Q_OBJECT

private slots:
    void habits_data();
    void habits();
};

void TestCliHabits::habits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("list");  // written to names.txt when not empty
    QTest::addColumn<QByteArray>("input");  // standard input
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM as inherited; empty for none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");  // all of standard error
    QTest::addColumn<QStringList>("files");  // besides names.txt

    const QByteArray none;
    // The files column must be written in sorted order, because habits() sorts it only when it
    // adds names.txt. Sorting goes by character code: 张 (U+5F20) comes before 李 (U+674E).
    QTest::newRow("a list from standard input")
        << QStringList{"--list", "-"} << none << QByteArray("张三\n# 不画\n李四\n") << "" << 0 << ""
        << QStringList{"张三.png", "李四.png"};
    QTest::newRow("a rejected name names its line")
        << QStringList{"--list", "names.txt"} << QByteArray("张三\n\n李\n") << none << "" << 1
        << "chopmark-render: names.txt:3: “李”：请输入2-18个之内的汉字！\n" << QStringList{"张三.png"};
    // Reading as GBK puts a note on standard error and still ends with status 0.
    QTest::newRow("a list saved as GBK") << QStringList{"--list", "names.txt"} << QByteArray("\xD5\xC5\xC8\xFD\r\n")
                                         << none << "" << 0
                                         << "chopmark-render: names.txt: 名单不是 UTF-8 文本，已按 GBK 读取\n"
                                         << QStringList{"张三.png"};
    // An empty list makes the status 1, yet the name given as an argument is still drawn.
    QTest::newRow("an empty list") << QStringList{"--list", "names.txt", "王五"} << QByteArray("# 只有注释\n\n")
                                   << none << "" << 1 << "chopmark-render: names.txt: 名单中没有名字\n"
                                   << QStringList{"王五.png"};
    QTest::newRow("an empty standard input") << QStringList{"--list", "-"} << none << none << "" << 1
                                             << "chopmark-render: 标准输入: 名单中没有名字\n" << QStringList{};
    QTest::newRow("a new folder for many") << QStringList{"-o", "out/seals", "张三", "李四"} << none << none << ""
                                           << 0 << "" << QStringList{"out/seals/张三.png", "out/seals/李四.png"};
    QTest::newRow("a pattern's new folder") << QStringList{"-o", "out/%n.svg", "张三", "李四"} << none << none << ""
                                            << 0 << "" << QStringList{"out/1.svg", "out/2.svg"};
    // In the argument \x07 is one byte, ended by 张; a hex digit right after it would be read into
    // the escape. The expected text has doubled backslashes, so it holds the visible characters
    // \x1B and \x07.
    QTest::newRow("escape sequences in a name are shown, not obeyed")
        << QStringList{"\x1b]0;owned\x07张三"} << none << none << "" << 1
        << "chopmark-render: “\\x1B]0;owned\\x07张三”：不是有效的汉字！\n" << QStringList{};
    // With no display to connect to, a program that obeyed the inherited xcb could not start its
    // GUI platform.
    QTest::newRow("a display platform inherited without a display")
        << QStringList{"张三"} << none << none << "xcb" << 0 << "" << QStringList{"张三.png"};
}

void TestCliHabits::habits()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, input);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(QStringList, files);

    // A new folder for each row keeps files of earlier rows out of the final comparison.
    QTemporaryDir dir;
    if (!list.isEmpty()) {
        QFile names(dir.filePath(QStringLiteral("names.txt")));
        QVERIFY(names.open(QIODevice::WriteOnly));
        names.write(list);
        names.close();
        files << QStringLiteral("names.txt");
        files.sort();
    }
    // The rest of the environment is kept, and only the display settings are replaced, so the
    // result does not depend on the session the test is started from.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    const Run r = run(args, dir.path(), input, env);
    QCOMPARE(r.status, status);
    QCOMPARE(r.err, err);
    QCOMPARE(filesUnder(dir.path()), files);
}

QTEST_GUILESS_MAIN(TestCliHabits)
#include "tst_cli_habits.moc"
