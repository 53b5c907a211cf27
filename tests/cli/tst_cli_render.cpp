/*
 * Runs the built chopmark-render in a new temporary folder for each test and compares its exit
 * status, messages and the files it left with exact expectations. run() starts the program there,
 * and entries() lists everything in the folder, so an extra file is noticed as well as a missing
 * one. Status 0 means all was done, 1 that a name or an output failed, and 2 that the command line
 * or the list was refused before anything was drawn. One test also paints a seal in its own
 * process, to compare pixels with the program's.
 */
#include "cp936.h"
#include "seal_face.h"
#include "seal_layout.h"

#include "render_process.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>


using namespace chopmark;

namespace {

// The two reasons for refusing a name: too few or too many characters, or something in it that is
// no hanzi. They are compared letter for letter with what the program prints.
const QString kLength = QStringLiteral("请输入2-18个之内的汉字！");
const QString kNotHanzi = QStringLiteral("不是有效的汉字！");

using Run = chopmark::test::RenderRun;

// The default environment is taken anew at each call. Tests that change a variable pass their own
// copy, so the change does not reach later runs.
Run run(const QStringList& args, const QString& folder,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return chopmark::test::runRender(args, folder, env);
}

QStringList entries(const QString& folder)
{
    // Hidden includes dot files, so a forgotten temporary file changes the result. Names are
    // ordered by code unit and not by language, the same order that QStringList::sort() gives.
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    return list;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

using chopmark::test::readFile;

}  // namespace

class TestCliRender : public QObject {
    Q_OBJECT

private slots:
    void exitStatus_data();
    void exitStatus();
    void rejectionSaysWhyInTheWindowsWords_data();
    void rejectionSaysWhyInTheWindowsWords();
    void drawsWhatTheWindowShows();
    void layoutRows();
    void batchGoesOnPastARejectedName();
    void longListOfMistakesKeepsItsOrder();
    void listOfMistakesDrawsNothing();
    void missingListIsAnError();
    void outputNames_data();
    void outputNames();
    void textCannotLeaveTheFolder();
    void unwritableFile();
    void formatsAndSizes_data();
    void formatsAndSizes();
    void transparentPaper();
    void runsWithoutADisplay();
    void withoutAFaceForHanziNothingIsDrawn();
    void fontsNamesTheFacesThatDraw();
};

void TestCliRender::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // How many entries the folder holds afterwards. It starts empty, so these are the files the
    // program made.
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("error");  // all of stderr

    QTest::newRow("one good text") << QStringList{"张三"} << 0 << 1 << "";
    QTest::newRow("two good texts") << QStringList{"张三", "李四王"} << 0 << 2 << "";
    // The refused text in the middle costs the status but not its neighbours: both are still
    // drawn.
    QTest::newRow("a rejected text among good")
        << QStringList{"张三", "张", "李四"} << 1 << 2 << "chopmark-render: “张”：请输入2-18个之内的汉字！\n";
    QTest::newRow("only rejected") << QStringList{"abcd"} << 1 << 0 << "chopmark-render: “abcd”：不是有效的汉字！\n";
    QTest::newRow("help") << QStringList{"--help"} << 0 << 0 << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << 0 << "";
    // A mistake in the options stops the whole run, so the good text beside it is not drawn.
    QTest::newRow("unknown option") << QStringList{"--colur", "张三"} << 2 << 0
                                    << "chopmark-render: 无法识别的选项 “--colur”（参见 --help）\n";
    QTest::newRow("missing value") << QStringList{"张三", "--dpi"} << 2 << 0
                                   << "chopmark-render: 选项 --dpi 需要一个值\n";
    QTest::newRow("invalid value") << QStringList{"--scale", "big", "张三"} << 2 << 0
                                   << "chopmark-render: 选项 --scale 的值无效：“big”（须为一个数）\n";
    // 1e300 does read as a number, so the complaint is about the range and not about the form as
    // in the row before.
    QTest::newRow("a value out of range")
        << QStringList{"--dpi", "1e300", "张三"} << 2 << 0
        << "chopmark-render: 选项 --dpi 的值超出范围：“1e300”（须在 10 到 9600 之间）\n";
    // 32 pixels a window pixel at 10 dpi: a page 160 * 32 / 10 inches, 36,864 points, wide.
    QTest::newRow("a PDF page past what readers show")
        << QStringList{"--scale", "32", "--dpi", "10", "-f", "pdf", "张三"} << 2 << 0
        << "chopmark-render: PDF 页面会是 36864.0 × 36403.2 点，须在 3 到 14400 点之间：请改变 --scale、--diameter 或 --dpi\n";
    // One stream can hold one seal only; a second would run straight on from the first.
    QTest::newRow("standard output for two") << QStringList{"-o", "-", "张三", "李四"} << 2 << 0
                                             << "chopmark-render: -o - 只能写出一枚图章，却有 2 个名字\n";
    QTest::newRow("layout with -o") << QStringList{"--layout", "-o", "a.png", "张三"} << 2 << 0
                                    << "chopmark-render: --layout 只列出位置，不写文件，不能与 -o 同用\n";
    QTest::newRow("no text") << QStringList{} << 2 << 0 << "chopmark-render: 没有给出名字（参见 --help）\n";
    // Without %n or %t both seals would get the same path.
    QTest::newRow("one file for two texts")
        << QStringList{"-o", "a.png", "张三", "李四"} << 2 << 0
        << "chopmark-render: -o “a.png” 只是一个文件，却有 2 个名字：请给出一个文件夹，或含 %n 或 %t 的文件名模式\n";
    QTest::newRow("a format unknown by its name")
        << QStringList{"-o", "seal.jpg", "张三"} << 2 << 0
        << "chopmark-render: 无法判断 “seal.jpg” 的格式：请让文件名以 .png、.svg 或 .pdf 结尾，或用 --format 指定\n";
}

void TestCliRender::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(int, files);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const Run r = run(args, dir.path());
    QCOMPARE(r.status, status);
    QCOMPARE(r.err, error);
    QCOMPARE(entries(dir.path()).size(), files);
    if (status == 2) {
        // One line, naming the program.
        QVERIFY2(r.err.startsWith(QStringLiteral("chopmark-render: ")), qPrintable(r.err));
        // Together with the comparison above, this holds every usage error to a single line, with
        // no usage text after it.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY(r.out.isEmpty());
    }
    // Help that was asked for goes to standard output; stderr has to stay empty, as the row says.
    if (args == QStringList{"--help"})
        QVERIFY(r.out.startsWith(QStringLiteral("用法：chopmark-render")));
    if (status == 0 && files > 0)
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));  // quiet when all is well
}

void TestCliRender::rejectionSaysWhyInTheWindowsWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("one hanzi") << "张" << kLength;
    // One more than the 18 that are allowed; the single hanzi above is one fewer than the 2 that
    // are needed.
    QTest::newRow("nineteen hanzi") << "一二三四五六七八九十一二三四五六七八九" << kLength;
    // An empty argument counts as a name of no length and gets status 1, unlike no argument at
    // all, which is a usage error with status 2.
    QTest::newRow("empty") << "" << kLength;
    QTest::newRow("latin letters") << "abcd" << kNotHanzi;
    // One foreign character is enough to refuse a name that is otherwise good.
    QTest::newRow("hanzi then a letter") << "张三a" << kNotHanzi;
    QTest::newRow("full-width letters") << "ＡＢ" << kNotHanzi;  // A3 lead bytes, below B0
    QTest::newRow("a slash in the name") << "张/三" << kNotHanzi;
}

void TestCliRender::rejectionSaysWhyInTheWindowsWords()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const Run r = run({text}, dir.path());
    QCOMPARE(r.status, 1);
    // Both values go in with one call, so a %1 or %2 inside the text would not be taken for a
    // place to fill.
    QCOMPARE(r.err, QStringLiteral("chopmark-render: “%1”：%2\n").arg(text, message));
    QVERIFY(entries(dir.path()).isEmpty());
}

void TestCliRender::drawsWhatTheWindowShows()
{
    QTemporaryDir dir;
    // Eighteen hanzi, the longest name that is accepted and so the most crowded ring.
    const QString text = QStringLiteral("欧阳司马上官东方独孤南宫诸葛慕容令狐");
    // At scale 1 one pixel of the file is one pixel of the window, so the two images can be
    // compared without resampling.
    QCOMPARE(run({QStringLiteral("--scale"), QStringLiteral("1"), text}, dir.path()).status, 0);
    QImage written;
    QVERIFY(written.load(dir.filePath(text + QStringLiteral(".png"))));

    // What the window's paint box does with the same text.
    QImage expected(render::kSealFieldSize, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is read. The image starts with
        // undefined pixels, so the comparison also relies on paintSeal covering the whole field.
        QPainter painter(&expected);
        render::paintSeal(painter, render::classicSealFace(), computeSealLayout(utf8ToCp936(text.toStdString())), 96);
    }
    // QImage calls two images of different formats unequal even when their pixels agree, hence the
    // conversion.
    QCOMPARE(written.convertToFormat(QImage::Format_RGB32), expected);
}

void TestCliRender::layoutRows()
{
    QTemporaryDir dir;
    const Run r = run({QStringLiteral("--layout"), QStringLiteral("张三李四王")}, dir.path());
    QCOMPARE(r.status, 0);
    // The angles run from 215 through 360 on to 125, which is 270 degrees in all. Five characters
    // make four gaps of 67.5 degrees, so the second stands near 282 and the third at 350.
    QCOMPARE(r.out,
        QStringLiteral("序号\tX\tY\t角度\t字\n"
                       "1\t54\t117\t215\t张\n"
                       "2\t36\t70\t282\t三\n"
                       "3\t72\t36\t350\t李\n"
                       "4\t118\t56\t58\t四\n"
                       "5\t117\t106\t125\t王\n"));
    QVERIFY(r.err.isEmpty());
    QVERIFY(entries(dir.path()) == QStringList{});  // nothing drawn

    // A rejected text is reported, the others still laid out.
    const Run mixed = run({QStringLiteral("--layout"), QStringLiteral("张"), QStringLiteral("李四")}, dir.path());
    QCOMPARE(mixed.status, 1);
    QCOMPARE(mixed.err, QStringLiteral("chopmark-render: “张”：%1\n").arg(kLength));
    // Two characters have a single gap and stand at the two ends, 215 and 125. The refused name
    // leaves no row and does not move the numbering.
    QCOMPARE(mixed.out, QStringLiteral("序号\tX\tY\t角度\t字\n1\t54\t117\t215\t李\n2\t117\t106\t125\t四\n"));
}

void TestCliRender::batchGoesOnPastARejectedName()
{
    QTemporaryDir dir;
    // A byte order mark, both kinds of line ending, blank lines and spaces around a name; none of
    // these may reach a file name or make a name invalid.
    writeFile(dir.filePath(QStringLiteral("names.txt")), "\xEF\xBB\xBF张三\r\n\r\n李\r\n  王五  \n\n赵六\n");
    const Run r = run({QStringLiteral("--list"), QStringLiteral("names.txt"), QStringLiteral("孙七")}, dir.path());
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, QStringLiteral("chopmark-render: names.txt:3: “李”：%1\n").arg(kLength));
    // The name from the command line is drawn along with those of the list. The order here is by
    // code unit, with 孙 before 张, 王 and 赵.
    QCOMPARE(entries(dir.path()),
        (QStringList { QStringLiteral("names.txt"), QStringLiteral("孙七.png"), QStringLiteral("张三.png"),
            QStringLiteral("王五.png"), QStringLiteral("赵六.png") }));
    QImage seal;
    QVERIFY(seal.load(dir.filePath(QStringLiteral("王五.png"))));
    // The default print size, worked out in formatsAndSizes_data().
    QCOMPARE(seal.size(), QSize(667, 659));
}

void TestCliRender::longListOfMistakesKeepsItsOrder()
{
    // Thousands of refused names, past what is held back before writing,
    // with seals to draw among them: every message in the list's order,
    // and each seal under its own line's number.
    QTemporaryDir dir;
    QByteArray list;
    QString expected;
    QStringList files { QStringLiteral("names.txt") };
    // Three seals among 2,997 refusals. The last one is on the list's last line, so the run ends
    // with drawing and not with a message.
    const QMap<int, QString> drawn { { 700, QStringLiteral("张三") }, { 1801, QStringLiteral("李四") },
        { 3000, QStringLiteral("王五") } };
    for (int line = 1; line <= 3000; ++line) {
        QString text;
        if (drawn.contains(line)) {
            text = drawn[line];
            files << QStringLiteral("%1-%2.png").arg(line).arg(text);
        } else {
            // Odd lines are too short and even ones have a space between two hanzi, so both
            // messages alternate and a swapped pair would show.
            text = line % 2 ? QStringLiteral("李") : QStringLiteral("张 三");
            // The line number fills %1 first; the second call then fills the two places that are
            // left together.
            expected += QStringLiteral("chopmark-render: names.txt:%1: “%2”：%3\n")
                            .arg(line)
                            .arg(text, line % 2 ? kLength : kNotHanzi);
        }
        list += text.toUtf8() + '\n';
    }
    writeFile(dir.filePath(QStringLiteral("names.txt")), list);
    const Run r = run(
        { QStringLiteral("--list"), QStringLiteral("names.txt"), QStringLiteral("-o"), QStringLiteral("%n-%t.png") },
        dir.path());
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, expected);
    QStringList written = entries(dir.path());
    written.sort();
    // files was built by rising line number, but as text 1801 and 3000 come before 700, so both
    // lists are sorted the same way.
    files.sort();
    QCOMPARE(written, files);
}

void TestCliRender::listOfMistakesDrawsNothing()
{
    // fontconfig given a broken file: it complains on stderr as soon as
    // anything asks it for a face, as drawing a seal does.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("fonts.conf")), "not a fontconfig file");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), dir.filePath(QStringLiteral("fonts.conf")));
    // One name too short and one with a space inside, so nothing in this list is fit to be drawn.
    writeFile(dir.filePath(QStringLiteral("names.txt")), "李\n张 三\n");
    const Run mistakes = run({ QStringLiteral("--list"), QStringLiteral("names.txt") }, dir.path(), env);
    QCOMPARE(mistakes.status, 1);
    // Equality is the proof here: a single line from fontconfig would mean a face was looked up
    // for names that are never drawn.
    QCOMPARE(mistakes.err,
        QStringLiteral("chopmark-render: names.txt:1: “李”：%1\nchopmark-render: names.txt:2: “张 三”：%2\n")
            .arg(kLength, kNotHanzi));
    // A name to draw does ask for faces: the broken file shows.
    const Run drawing
        = run({ QStringLiteral("--list"), QStringLiteral("names.txt"), QStringLiteral("张三") }, dir.path(), env);
    // The counterpart: it shows that the broken file does reach the program, without which the
    // silence above would mean nothing. What else is printed does not matter, so only the word is
    // looked for.
    QVERIFY2(drawing.err.contains(QStringLiteral("Fontconfig")), qPrintable(drawing.err));
}

void TestCliRender::missingListIsAnError()
{
    QTemporaryDir dir;
    const Run r = run({QStringLiteral("--list"), QStringLiteral("none.txt"), QStringLiteral("张三")}, dir.path());
    // The good name given beside the list is not drawn either: a list that cannot be read stops
    // the run before the first seal.
    QCOMPARE(r.status, 2);
    QCOMPARE(r.err, QStringLiteral("chopmark-render: 无法读取名单文件 “none.txt”：没有这个文件\n"));
    QVERIFY(entries(dir.path()).isEmpty());
}

void TestCliRender::outputNames_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("files");  // within the folder "out"

    QTest::newRow("a folder") << "out" << QStringList{"张三.png", "李四.png"};
    // %n counts the names as given, so the refused second one leaves a gap between 1 and 3. The
    // extension of the pattern also chooses the format.
    QTest::newRow("a numbered pattern") << "out/%n.svg" << QStringList{"1.svg", "3.svg"};
    QTest::newRow("a named pattern") << "out/seal-%t.pdf" << QStringList{"seal-张三.pdf", "seal-李四.pdf"};
}

void TestCliRender::outputNames()
{
    QFETCH(QString, output);
    QFETCH(QStringList, files);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The rejected second text keeps its number.
    const Run r
        = run({QStringLiteral("-o"), output, QStringLiteral("张三"), QStringLiteral("张"), QStringLiteral("李四")},
            dir.path());
    QCOMPARE(r.status, 1);
    files.sort();
    QCOMPARE(entries(dir.filePath(QStringLiteral("out"))), files);
    // Nothing may land beside the folder that was named.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out")});
}

void TestCliRender::textCannotLeaveTheFolder()
{
    QTemporaryDir dir;
    // The output folder is two levels down, so a path that climbed out of it would still end
    // inside dir, where the checks below can find it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/out")));
    const QString folder = dir.filePath(QStringLiteral("a"));
    for (const QString& text :
        {QStringLiteral("../张三"), QStringLiteral("张三/../../李四"), QStringLiteral("/tmp/张三")}) {
        // Put into the pattern unchecked, the first two texts would name files in a, one level
        // above out, and the third would ask for a folder tmp.
        const Run r = run({QStringLiteral("-o"), QStringLiteral("out/%t.png"), text}, folder);
        QCOMPARE(r.status, 1);  // such a text is no name, so the window refuses it as well
        QVERIFY2(r.err.endsWith(kNotHanzi + QLatin1Char('\n')), qPrintable(r.err));
    }
    // All three levels are looked at, since a stray file could stand in any of them.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a")});
    QCOMPARE(entries(folder), QStringList{QStringLiteral("out")});
    QVERIFY(entries(dir.filePath(QStringLiteral("a/out"))).isEmpty());
}

void TestCliRender::unwritableFile()
{
    // The folder of a pattern is made once, before the batch, and a folder
    // that cannot be made is reported once, not for every name.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("plain")), "a file, not a folder");
    const Run r
        = run({QStringLiteral("-o"), QStringLiteral("plain/%t.png"), QStringLiteral("张三"), QStringLiteral("李四")},
            dir.path());
    QCOMPARE(r.status, 1);
    // One message for two names. The comparison is exact, so a second line for the other name
    // would fail it.
    QCOMPARE(r.err, QStringLiteral("chopmark-render: 无法建立文件夹 “plain”：路径中有一部分不是文件夹\n"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("plain")});
    // The file that stood in the way must not be replaced by a folder or emptied.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("plain"))), QByteArray("a file, not a folder"));
}

void TestCliRender::formatsAndSizes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("magic");
    // Left invalid for SVG and PDF, where formatsAndSizes() looks only at the first bytes. Part of
    // a pixel counts as a whole one, so 1317.3 becomes 1318.
    QTest::addColumn<QSize>("size");  // of a PNG
    QTest::addColumn<int>("dotsPerMetre");

    QTest::newRow("svg by extension") << QStringList{"-o", "seal.svg"} << "seal.svg" << QByteArray("<?xml")
                                      << QSize() << 0;
    // Without -o the file is named after the text, and the format gives the extension.
    QTest::newRow("pdf by --format") << QStringList{"--format", "pdf"} << "张三.pdf" << QByteArray("%PDF-")
                                     << QSize() << 0;
    // A name without an extension is used as it stands; nothing is added to it.
    QTest::newRow("--format beats the name")
        << QStringList{"-f", "svg", "-o", "seal"} << "seal" << QByteArray("<?xml") << QSize() << 0;
    // The print size by default: 42 / 25.4 * 300 / 119 = 4.1686 pixels a window pixel, so 160 by 158 become
    // 667 by 659; 300 / 0.0254 = 11811 dots a metre.
    QTest::newRow("png, print size") << QStringList{} << "张三.png" << QByteArray("\x89PNG") << QSize(667, 659)
                                     << 11811;
    // 96 / 0.0254 = 3779.5 dots a metre; 4 times that is 15118.
    QTest::newRow("png, the window's size") << QStringList{"--scale", "1"} << "张三.png" << QByteArray("\x89PNG")
                                            << QSize(160, 158) << 3780;
    QTest::newRow("png, four times") << QStringList{"--scale", "4"} << "张三.png" << QByteArray("\x89PNG")
                                     << QSize(640, 632) << 15118;
    // 42 mm at 600 dpi is 992.1 pixels for the 119 of the ring: a field of 1333.9 by 1317.3.
    QTest::newRow("png, 42 mm at 600 dpi") << QStringList{"--diameter", "42", "--dpi", "600"} << "张三.png"
                                           << QByteArray("\x89PNG") << QSize(1334, 1318) << 23622;
}

void TestCliRender::formatsAndSizes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QByteArray, magic);
    QFETCH(QSize, size);
    QFETCH(int, dotsPerMetre);

    QTemporaryDir dir;
    // The fetched list is this test's own copy, and the name goes last, after the row's options.
    const Run r = run(args << QStringLiteral("张三"), dir.path());
    QCOMPARE(r.status, 0);
    QCOMPARE(entries(dir.path()), QStringList{file});
    QVERIFY(readFile(dir.filePath(file)).startsWith(magic));
    // A QSize() without arguments is -1 by -1 and so not valid, which skips the image for the
    // vector formats.
    if (size.isValid()) {
        QImage image;
        QVERIFY(image.load(dir.filePath(file)));
        QCOMPARE(image.size(), size);
        QCOMPARE(image.dotsPerMeterX(), dotsPerMetre);
    }
}

void TestCliRender::transparentPaper()
{
    QTemporaryDir dir;
    QCOMPARE(run({QStringLiteral("--scale"), QStringLiteral("1"), QStringLiteral("--transparent"), QStringLiteral("张三李四")},
                 dir.path())
                 .status,
        0);
    QImage image;
    QVERIFY(image.load(dir.filePath(QStringLiteral("张三李四.png"))));
    // A PNG may load in one of several formats; in this one alpha stands apart and the colours are
    // not multiplied by it.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The corner lies outside the ring, the next point inside it, so paper is clear on both sides
    // of the ink.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(79, 130)), 0);  // paper inside the ring, below the star
    // qRgb gives an alpha of 255, so the ring has to be fully opaque as well as red.
    QCOMPARE(image.pixel(20, 80), qRgb(255, 0, 0));  // the ring's left edge
}

void TestCliRender::runsWithoutADisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With none of these set, a Qt program that depended on a display server would fail at startup
    // and say so on stderr.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    QTemporaryDir dir;
    const Run r = run({QStringLiteral("张三")}, dir.path(), env);
    QCOMPARE(r.status, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("张三.png")});
}

void TestCliRender::withoutAFaceForHanziNothingIsDrawn()
{
    // fontconfig told of DejaVu alone, which has no hanzi: the state of a
    // machine without any CJK face, made without touching the system.
    QTemporaryDir dir;
    // The cache is kept in the test's own folder, so neither the user's nor the system's font
    // cache is read or changed.
    writeFile(dir.filePath(QStringLiteral("fonts.conf")),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>" + QFile::encodeName(dir.filePath(QStringLiteral("cache")))
            + "</cachedir>\n</fontconfig>\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), dir.filePath(QStringLiteral("fonts.conf")));
    const Run r = run({QStringLiteral("张三")}, dir.path(), env);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("chopmark-render: “张三”：")), qPrintable(r.err));
    // The message has to name the first character that cannot be drawn and a package that would
    // help.
    QVERIFY2(r.err.contains(QStringLiteral("“张”")) && r.err.contains(QStringLiteral("fonts-lxgw-wenkai")), qPrintable(r.err));
    // The folder also holds fonts.conf and perhaps the cache, so only the seal's absence is
    // checked and not the full list.
    QVERIFY(!entries(dir.path()).contains(QStringLiteral("张三.png")));
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);

    const Run fonts = run({QStringLiteral("--fonts")}, dir.path(), env);
    // Listing the faces succeeds even when there is none for hanzi; the first line says so
    // instead.
    QCOMPARE(fonts.status, 0);
    QCOMPARE(fonts.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("图章的字：（没有能写出它的字体）"));
}

void TestCliRender::fontsNamesTheFacesThatDraw()
{
    QTemporaryDir dir;
    const Run r = run({QStringLiteral("--fonts")}, dir.path());
    QCOMPARE(r.status, 0);
    // The piece after the last newline is empty and would count as a third line.
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The stand-ins that install-deps brings, unless the named faces are installed.
    QVERIFY2(lines[0] == QStringLiteral("图章的字：LXGW WenKai") || lines[0] == QStringLiteral("图章的字：华文行楷")
            || lines[0] == QStringLiteral("图章的字：霞鹜文楷"),
        qPrintable(lines[0]));
    // The face for the star may be any, as long as one was found.
    QVERIFY2(lines[1].startsWith(QStringLiteral("五角星：")) && !lines[1].contains(QStringLiteral("没有")), qPrintable(lines[1]));
    QVERIFY(entries(dir.path()).isEmpty());
}

// drawsWhatTheWindowShows() paints text in this process, which needs a QGuiApplication; with Qt
// Gui linked in, QTEST_MAIN sets one up before the tests run.
QTEST_MAIN(TestCliRender)
#include "tst_cli_render.moc"
