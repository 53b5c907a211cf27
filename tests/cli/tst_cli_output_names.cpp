/*
 * Checks how the -o and --format choices become file paths. planOutput first settles the kind of
 * target, the format and any folder to make, or gives an error; outputPath then builds the path
 * for one numbered name from such a target. Below them, safeFileStem turns a name into a single
 * path component, and expandPattern fills %n and %t. The tests build their own inputs for each
 * step, so a failure points at one step of that path. Rows that depend on what exists on disk
 * write {dir}, which the test replaces with a new temporary folder.
 */
#include "output_names.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark;
using namespace chopmark::cli;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

class TestCliOutputNames : public QObject {
    Q_OBJECT

private slots:
    void safeStems_data();
    void safeStems();
    void patterns_data();
    void patterns();
    void plans_data();
    void plans();
    void foldersToMake_data();
    void foldersToMake();
    void paths_data();
    void paths();
};

void TestCliOutputNames::safeStems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stem");

    QTest::newRow("hanzi stay") << "张三"
                                << "张三";
    QTest::newRow("slash") << "张/三"
                           << "张_三";
    QTest::newRow("backslash") << "张\\三"
                               << "张_三";
    // Each dot at the start is replaced, not just the first, so the result has two underscores.
    QTest::newRow("parent folder") << ".."
                                   << "__";
    QTest::newRow("this folder") << "."
                                 << "_";
    QTest::newRow("hidden name") << ".张三"
                                 << "_张三";
    // The leading ".." gives "__" and each slash gives "_". The second ".." is no longer at the
    // start, so it stays: "__" + "_" + ".." + "_etc" + "_passwd".
    QTest::newRow("climbing out") << "../../etc/passwd"
                                  << "___.._etc_passwd";
    QTest::newRow("inner dots stay") << "张.三"
                                     << "张.三";
    QTest::newRow("absolute") << "/tmp/x"
                              << "_tmp_x";
    QTest::newRow("line break and tab") << "张\n三\t"
                                        << "张_三_";
    // An empty stem would leave just ".png" once the extension is added, a hidden file without a
    // name.
    QTest::newRow("empty") << ""
                           << "_";
}

void TestCliOutputNames::safeStems()
{
    QFETCH(QString, text);
    QFETCH(QString, stem);
    const QString got = q(safeFileStem(text.toStdString()));
    QCOMPARE(got, stem);
    // These two rules hold whatever a row expects, so a new row with a wrong stem that matches
    // wrong output still fails here.
    QVERIFY(!got.contains(QLatin1Char('/')));
    QVERIFY(!got.startsWith(QLatin1Char('.')));
}

void TestCliOutputNames::patterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<QString>("path");

    QTest::newRow("number") << "%n.png" << 3 << "张三" << true << "3.png";
    QTest::newRow("text") << "out/%t.svg" << 1 << "张三" << true << "out/张三.svg";
    QTest::newRow("both, twice") << "%n-%t-%n" << 12 << "李四" << true << "12-李四-12";
    // Only the inserted text is changed; the slash written in the pattern still separates folders.
    // "../x" becomes "__" + "_" + "x".
    QTest::newRow("text made safe") << "out/%t.png" << 1 << "../x" << true << "out/___x.png";
    QTest::newRow("escaped percent") << "100%%-%n" << 7 << "张三" << true << "100%-7";
    // Reading goes from left to right: %% is taken as a pair and gives one percent sign, which
    // leaves the n as an ordinary letter.
    QTest::newRow("escaped is no placeholder") << "a%%n.png" << 1 << "张三" << false << "a%n.png";
    // A percent sign before an unknown letter, or at the very end, is copied as it is.
    QTest::newRow("other percent stays") << "%x%" << 1 << "张三" << false << "%x%";
    QTest::newRow("no placeholder") << "seal.png" << 1 << "张三" << false << "seal.png";
}

void TestCliOutputNames::patterns()
{
    QFETCH(QString, pattern);
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(bool, placeholder);
    QFETCH(QString, path);
    // Both functions must read %% alike. Otherwise a pattern could be reported to tell names apart
    // and still expand to one path for all of them.
    QCOMPARE(hasPlaceholder(pattern.toStdString()), placeholder);
    QCOMPARE(q(expandPattern(pattern.toStdString(), std::size_t(number), text.toStdString())), path);
}

void TestCliOutputNames::plans_data()
{
    QTest::addColumn<QString>("output");  // "{none}" for no -o; "{dir}" stands for an existing folder
    QTest::addColumn<int>("format");  // --format, -1 for none
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kind");  // -1 when refused
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("error");

    const int png = int(render::SealFileFormat::Png);
    const int svg = int(render::SealFileFormat::Svg);
    const int pdf = int(render::SealFileFormat::Pdf);
    const int folder = int(OutputKind::Folder);
    const int file = int(OutputKind::File);
    const int pattern = int(OutputKind::Pattern);
    const int standardOutput = int(OutputKind::StandardOutput);
    QTest::newRow("nothing: here, png") << "{none}" << -1 << 3 << folder << png << "";
    QTest::newRow("nothing, svg asked") << "{none}" << svg << 3 << folder << svg << "";
    QTest::newRow("standard output") << "-" << -1 << 1 << standardOutput << png << "";
    QTest::newRow("standard output, pdf") << "-" << pdf << 1 << standardOutput << pdf << "";
    // Where kind is -1 the written column is a filler, since plans() returns before comparing it.
    QTest::newRow("standard output for many") << "-" << -1 << 2 << -1 << png << "-o - 只能写出一枚图章，却有 2 个名字";
    QTest::newRow("one file, by extension") << "seal.pdf" << -1 << 1 << file << pdf << "";
    QTest::newRow("capital extension") << "seal.SVG" << -1 << 1 << file << svg << "";
    // The format is settled in steps: --format wins, then the extension in either case, then PNG
    // if there is no extension. An extension that is not known is refused only when --format is
    // absent, as the "seal.jpg" rows show.
    QTest::newRow("no extension: png") << "seal" << -1 << 1 << file << png << "";
    QTest::newRow("format beats extension") << "seal.png" << pdf << 1 << file << pdf << "";
    QTest::newRow("unknown extension") << "seal.jpg" << -1 << 1 << -1 << png
                                       << "无法判断 “seal.jpg” 的格式：请让文件名以 .png、.svg 或 .pdf 结尾，或用 --format 指定";
    QTest::newRow("unknown extension with --format") << "seal.jpg" << svg << 1 << file << svg << "";
    QTest::newRow("folder for many") << "{dir}" << -1 << 5 << folder << png << "";
    // One name without a closing slash would otherwise mean a file, as with "seal" above; here the
    // folder already exists, and that decides it.
    QTest::newRow("folder for one") << "{dir}" << pdf << 1 << folder << pdf << "";
    QTest::newRow("pattern for many") << "out/%n.svg" << -1 << 5 << pattern << svg << "";
    QTest::newRow("pattern for one") << "%t.pdf" << -1 << 1 << pattern << pdf << "";
    QTest::newRow("one file for many")
        << "seal.png" << -1 << 2 << -1 << png
        << "-o “seal.png” 只是一个文件，却有 2 个名字：请给出一个文件夹，或含 %n 或 %t 的文件名模式";
    // For a path that does not exist yet, the count and the extension decide. Two names and no
    // extension make "new" a folder; a closing slash does so even for one name; "new.png" counts
    // as a file and is refused for two.
    QTest::newRow("a new folder for many") << "{dir}/new" << -1 << 2 << folder << png << "";
    QTest::newRow("a new folder by its slash") << "{dir}/new/" << svg << 1 << folder << svg << "";
    QTest::newRow("a new file with an extension for many")
        << "{dir}/new.png" << -1 << 2 << -1 << png << "-o “{dir}/new.png” 只是一个文件，却有 2 个名字：请给出一个文件夹，或含 %n 或 %t 的文件名模式";
}

void TestCliOutputNames::plans()
{
    QFETCH(QString, output);
    QFETCH(int, format);
    QFETCH(int, count);
    QFETCH(int, kind);
    QFETCH(int, written);
    QFETCH(QString, error);

    QTemporaryDir dir;
    // Left without a value for {none}, which keeps "no -o at all" apart from an -o with an empty
    // value.
    std::optional<std::string> o;
    if (output != QLatin1String("{none}"))
        o = QString(output).replace(QStringLiteral("{dir}"), dir.path()).toStdString();
    std::optional<render::SealFileFormat> f;
    // The column holds the enumerator's number, so -1 can mean "none" only while no enumerator is
    // negative.
    if (format >= 0)
        f = render::SealFileFormat(format);

    const OutputPlan plan = planOutput(o, f, std::size_t(count));
    if (kind < 0) {
        // The message quotes the output as it was given, so the real folder has to be put into the
        // expected text too. The copy is needed because replace() changes the string it is called
        // on.
        QCOMPARE(q(plan.error), QString(error).replace(QStringLiteral("{dir}"), dir.path()));
        return;
    }
    QVERIFY2(plan.error.empty(), plan.error.c_str());
    QCOMPARE(int(plan.target.kind), kind);
    QCOMPARE(int(plan.target.format), written);
}

void TestCliOutputNames::foldersToMake_data()
{
    QTest::addColumn<QString>("output");  // "{dir}" stands for an existing folder
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("folder");  // to be made before the first file; "" for none

    QTest::newRow("existing folder") << "{dir}" << 3 << "";
    // Neither "new" nor "deeper" exists, and the plan names only the full path, so whoever makes
    // it must make the parents as well.
    QTest::newRow("new folder for many") << "{dir}/new/deeper" << 3 << "{dir}/new/deeper";
    QTest::newRow("new folder by its slash") << "{dir}/new/" << 1 << "{dir}/new/";
    // For a single file the missing folder is not offered for creation, unlike the pattern two
    // rows below.
    QTest::newRow("a file's folder is not made") << "{dir}/new/a.png" << 1 << "";
    // The folder is the part before the last slash, without that slash, while a folder given with
    // its slash keeps it.
    QTest::newRow("a pattern's folder") << "{dir}/new/%n.svg" << 3 << "{dir}/new";
    // With %t in the folder part the folder differs from name to name, so no single one can be
    // made beforehand.
    QTest::newRow("a pattern in the folder part") << "{dir}/%t/seal.png" << 3 << "";
    QTest::newRow("a pattern here") << "%n.png" << 3 << "";
}

void TestCliOutputNames::foldersToMake()
{
    QFETCH(QString, output);
    QFETCH(int, count);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const OutputPlan plan
        = planOutput(QString(output).replace(QStringLiteral("{dir}"), dir.path()).toStdString(), std::nullopt, count);
    QVERIFY2(plan.error.empty(), plan.error.c_str());
    QCOMPARE(q(plan.folderToCreate), folder.replace(QStringLiteral("{dir}"), dir.path()));
}

void TestCliOutputNames::paths_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");

    const int folder = int(OutputKind::Folder);
    const int file = int(OutputKind::File);
    const int pattern = int(OutputKind::Pattern);
    const int png = int(render::SealFileFormat::Png);
    const int svg = int(render::SealFileFormat::Svg);
    // An empty folder must add no slash, or "/张三.png" would point to the root of the file system.
    QTest::newRow("current folder") << folder << "" << png << "张三"
                                    << "张三.png";
    QTest::newRow("a folder") << folder << "out" << svg << "张三"
                              << "out/张三.svg";
    // The slash already there is not doubled.
    QTest::newRow("a folder with its slash") << folder << "out/" << png << "张三"
                                             << "out/张三.png";
    QTest::newRow("cannot climb out") << folder << "out" << png << "../张三"
                                      << "out/___张三.png";
    // The name's own leading slash becomes an underscore, so it cannot replace the folder chosen
    // by the target.
    QTest::newRow("cannot go absolute") << folder << "" << png << "/etc/张三"
                                        << "_etc_张三.png";
    // A file target ignores the name, the number and the format: the path keeps .png although SVG
    // is asked for.
    QTest::newRow("file as given") << file << "a/b.png" << svg << "张三"
                                   << "a/b.png";
    // The extension comes from the pattern itself, and the slash in the name becomes an underscore
    // before it is put in.
    QTest::newRow("pattern") << pattern << "out/%n-%t.png" << png << "张/三"
                             << "out/4-张_三.png";
}

void TestCliOutputNames::paths()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(QString, path);
    const OutputTarget t{OutputKind(kind), target.toStdString(), render::SealFileFormat(format)};
    // The number 4 shows only in the pattern row; the other kinds must leave it out of the path.
    QCOMPARE(q(outputPath(t, 4, text.toStdString())), path);
}

// No application object is made, as these tests need only strings and temporary folders.
QTEST_APPLESS_MAIN(TestCliOutputNames)
#include "tst_cli_output_names.moc"
