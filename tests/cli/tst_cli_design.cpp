/*
 * Runs the chopmark-render program as a child process and judges it by what a user would see: exit
 * status, stderr, stdout and the files left behind. Each test works in its own temporary folder,
 * so relative names in the arguments land there and tests share no files. Table-driven tests take
 * their rows from the matching _data slot, which Qt Test calls first. Drawings are measured in
 * inked pixels or compared byte for byte, so equal options must give identical files. The design
 * library is also called in-process once, to get the wording of a refusal.
 */
#include "design_export.h"
#include "design_presets.h"

#include "render_process.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace chopmark;

namespace {

// Serves both as the seal's main text and, where a row gives no -o, as the expected file name, so
// it must stay free of characters a file name can't hold.
const QString kCompany = QStringLiteral("北京青梧科技有限公司");

using Run = chopmark::test::RenderRun;

// The folder is where relative paths in args resolve: a run given "-o s.png" is read back from
// folder/s.png.
Run run(const QStringList& args, const QString& folder)
{
    return chopmark::test::runRender(args, folder);
}

// Sorted by plain character code, so expected lists must be in that order too. Hidden files are
// included, so a leftover hidden temporary file fails a comparison; subfolders are not listed.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

using chopmark::test::readFile;

// Columns that hold ink (red well above green and blue), first to last.
std::pair<int, int> inkedColumns(const QImage& image)
{
    // -1 stays in both values when no column has ink, and callers must check for it before working
    // out a width.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Pale edge pixels, such as a half-covered one near (240, 130, 130) on white, fail the
            // green and blue limits. The measured extent can thus fall slightly short of the true
            // outline.
            if (c.alpha() > 128 && c.red() > 150 && c.green() < 100 && c.blue() < 100) {
                if (first < 0)
                    first = x;
                // Columns are visited left to right, so the latest inked one is the last. One
                // inked pixel settles a column, hence the break; gaps between inked columns don't
                // matter.
                last = x;
                break;
            }
        }
    }
    return { first, last };
}

} // namespace

// Qt Test finds the private slots by name and pairs each with the slot of the same name ending in
// _data, calling it once per row. Renaming one of a pair without the other loses the rows.
class TestCliDesign : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data();
    void commandLines();
    void presetHasItsTrueSize_data();
    void presetHasItsTrueSize();
    void savedDesignDrawsTheSame();
    void checkReportsAResizedInvoiceSeal();
    void csvListGivesOneSealARow();
    void agedSealsAreRepeatableAndTheirOwn();
    void namePresetIsTheWindowsSeal_data();
    void namePresetIsTheWindowsSeal();
};

void TestCliDesign::commandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // a part of stderr; empty when nothing may be said
    QTest::addColumn<QStringList>("files"); // what the folder holds afterwards

    // With no -o, the output is named after the seal's text, in PNG format.
    const QString png = kCompany + QStringLiteral(".png");
    QTest::newRow("preset by Chinese name")
        << QStringList { "--preset", "公章", kCompany } << 0 << QString() << QStringList { png };
    QTest::newRow("preset by alias, --text")
        << QStringList { "--preset", "finance", "--text", kCompany } << 0 << QString() << QStringList { png };
    QTest::newRow("every row, PDF") << QStringList { "--preset", "invoice", "--text", kCompany, "--serial",
        "91110108MA01ABCD2X", "-o", "i.pdf" }
                                    << 0 << QString() << QStringList { "i.pdf" };
    QTest::newRow("personal, SVG") << QStringList { "--preset", "personal", "张三", "-o", "p.svg" } << 0 << QString()
                                   << QStringList { "p.svg" };
    QTest::newRow("name seal kind") << QStringList { "--preset", "name", "张三李四", "--transparent" } << 0 << QString()
                                    << QStringList { "张三李四.png" };
    QTest::newRow("colour, size, field") << QStringList { "--preset", "contract", "--color", "0,0,255", "--size", "38",
        "--field", "main.height=6", "-o", "c.png", kCompany }
                                         << 0 << QString() << QStringList { "c.png" };
    // 戊 (U+620A) sorts before 甲 (U+7532), so the expected list is in the opposite order to the
    // arguments.
    QTest::newRow("two names, two files")
        << QStringList { "--preset", "official", "甲乙丙丁有限公司", "戊己庚辛有限公司" } << 0 << QString()
        << QStringList { "戊己庚辛有限公司.png", "甲乙丙丁有限公司.png" };
    // From here on the rows are failures. Status 2 goes with a command line refused as a whole,
    // leaving the folder empty; status 1 goes with a text that can't be drawn while the others
    // still are.
    QTest::newRow("design option alone") << QStringList { "--text", kCompany } << 2
                                         << QStringLiteral("选项 --text 只能与 --preset 或 --design 同用")
                                         << QStringList {};
    QTest::newRow("unknown preset") << QStringList { "--preset", "nope", kCompany } << 2
                                    << QStringLiteral("没有名为 “nope” 的预设") << QStringList {};
    QTest::newRow("preset and design") << QStringList { "--preset", "official", "--design", "a.json", kCompany } << 2
                                       << QStringLiteral("--preset 和 --design 不能同时使用") << QStringList {};
    // --diameter belongs to the classic seal. The refusal has to point to --size, the option that
    // works with this preset.
    QTest::newRow("classic size") << QStringList { "--preset", "official", "--diameter", "40", kCompany } << 2
                                  << QStringLiteral("--size") << QStringList {};
    QTest::newRow("bad field value") << QStringList { "--preset", "official", "--field", "main.height=abc", kCompany }
                                     << 2 << QStringLiteral("选项 --field main.height 的值无效") << QStringList {};
    QTest::newRow("unknown field") << QStringList { "--preset", "official", "--field", "main.colour=1", kCompany } << 2
                                   << QStringLiteral("未知的设计字段 “main.colour”") << QStringList {};
    QTest::newRow("size out of range") << QStringList { "--preset", "official", "--size", "400", kCompany } << 2
                                       << QStringLiteral("选项 --size 的值无效") << QStringList {};
    // An empty message here means the wording is not checked; the status and the program's prefix
    // on stderr still are.
    QTest::newRow("round made oval") << QStringList { "--preset", "official", "--field", "shape.height=30", kCompany }
                                     << 2 << QString() << QStringList {};
    QTest::newRow("missing design file") << QStringList { "--design", "none.json" } << 2 << QStringLiteral("none.json")
                                         << QStringList {};
    QTest::newRow("save and draw") << QStringList { "--preset", "official", "--save-design", "a.json", "-o", "a.png" }
                                   << 2 << QStringLiteral("-o") << QStringList {};
    // The compiler turns \x01 into one control byte, ending the escape at 公, which is no hex
    // digit. The message must show it as the four visible characters \x01, and the second name
    // must still be drawn.
    QTest::newRow("control character") << QStringList { "--preset", "official", "北京\x01公司", "好的有限公司" } << 1
                                       << QStringLiteral("“北京\\x01公司”：") << QStringList { "好的有限公司.png" };
    // A 42 mm seal at 9600 dpi would be about 15,874 pixels across.
    QTest::newRow("huge PNG") << QStringList { "--preset", "official", "--dpi", "9600", kCompany } << 2
                              << QStringLiteral("--dpi") << QStringList {};
}

void TestCliDesign::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, files);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Run result = run(args, folder.path());
    QCOMPARE(result.status, status);
    if (!message.isEmpty())
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Success has to be silent on stderr, so even a warning fails the row. A failure has to name
    // the program first, whatever the row's own message is.
    if (status == 0)
        QCOMPARE(result.err, QString());
    else
        QVERIFY(result.err.startsWith(QStringLiteral("chopmark-render: ")));
    // The whole listing is compared, so a stray or half-written file fails the row as surely as a
    // missing one.
    QCOMPARE(entries(folder.path()), files);
}

void TestCliDesign::presetHasItsTrueSize_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widthMm"); // the outer border's extent across
    QTest::newRow("公章") << QStringLiteral("公章") << kCompany << 42.0;
    QTest::newRow("合同专用章") << QStringLiteral("contract") << kCompany << 40.0;
    QTest::newRow("发票专用章") << QStringLiteral("invoice") << kCompany << 40.0;
    QTest::newRow("私章") << QStringLiteral("personal") << QStringLiteral("张三") << 20.0;
}

// Measures the ink rather than the picture, because a picture may have a margin around the seal.
void TestCliDesign::presetHasItsTrueSize()
{
    QFETCH(QString, preset);
    QFETCH(QString, text);
    QFETCH(double, widthMm);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Run result = run({ "--preset", preset, "-o", "s.png", text }, folder.path());
    QCOMPARE(result.status, 0);
    const QImage image(folder.filePath(QStringLiteral("s.png")));
    QVERIFY(!image.isNull());
    // 300 / 25.4 * 1000 = 11811.02, stored as a whole number of dots per metre. A wrong value
    // would print the seal at the wrong size even with the right pixels.
    QCOMPARE(image.dotsPerMeterX(), 11811); // 300 dpi
    const auto [first, last] = inkedColumns(image);
    // Without ink both ends are -1, and the formula below would report a width of 1.
    QVERIFY(first >= 0);
    const double expected = widthMm / 25.4 * 300; // 公章: about 496 px
    // Both end columns count, hence the + 1. The 2 pixels allow for soft edges: for 公章, 495 to 498
    // columns pass.
    QVERIFY2(std::abs((last - first + 1) - expected) <= 2.0, qPrintable(QString::number(last - first + 1)));
}

// A design saved to a file and loaded again must draw the same bytes as the options that made it.
void TestCliDesign::savedDesignDrawsTheSame()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Shared by the saving and the direct run, so the two can't drift apart. The size is 41 mm
    // rather than the preset's 40, so a size lost in the file would show in the picture.
    const QStringList options { "--preset", "contract", "--text", kCompany, "--serial", "1101080012345", "--color",
        "#c00010", "--size", "41" };
    QCOMPARE(run(options + QStringList { "--save-design", "d.json" }, folder.path()).status, 0);
    QCOMPARE(entries(folder.path()), QStringList { "d.json" }); // saved, nothing drawn
    QCOMPARE(run(options + QStringList { "-o", "direct.png" }, folder.path()).status, 0);
    QCOMPARE(run({ "--design", "d.json", "-o", "loaded.png" }, folder.path()).status, 0);
    const QByteArray direct = readFile(folder.filePath(QStringLiteral("direct.png")));
    // Two empty results would compare equal, so the first is checked before the comparison.
    QVERIFY(!direct.isEmpty());
    QCOMPARE(readFile(folder.filePath(QStringLiteral("loaded.png"))), direct);

    // The row options override the file's texts.
    QCOMPARE(run({ "--design", "d.json", "-o", "other.png", "--text", "上海别的有限公司" }, folder.path()).status, 0);
    QVERIFY(readFile(folder.filePath(QStringLiteral("other.png"))) != direct);
}

// --check reports on stdout and by exit status and draws nothing. It needs no main text here.
void TestCliDesign::checkReportsAResizedInvoiceSeal()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Run standard = run({ "--preset", "invoice", "--check" }, folder.path());
    QCOMPARE(standard.status, 0);
    // Width by height in millimetres. The standard seal is 40 mm wide, so the report has to
    // mention the 45.
    const Run resized = run({ "--preset", "invoice", "--size", "45x30", "--check" }, folder.path());
    QCOMPARE(resized.status, 1);
    QVERIFY2(resized.out.contains(QStringLiteral("45")), qPrintable(resized.out));
    QVERIFY(resized.out != standard.out);
    QCOMPARE(entries(folder.path()), QStringList {});
}

void TestCliDesign::csvListGivesOneSealARow()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile list(folder.filePath(QStringLiteral("rows.csv")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The header names the fields its columns fill. A trailing comma leaves the serial empty, and
    // the quoted empty field in the second row is the main text to be refused.
    list.write("text,under,serial\r\n"
               "甲乙丙丁有限公司,合同专用章,\r\n"
               "\"\",合同专用章,\r\n"
               "戊己庚辛有限公司,,1101080012345\r\n");
    list.close();
    // %n becomes the row's number. The out folder is not made here, so the program has to create
    // it.
    const Run result = run({ "--preset", "official", "--list", "rows.csv", "-o", "out/%n.png" }, folder.path());
    // One refused row is enough for status 1, though the other two are drawn.
    QCOMPARE(result.status, 1);
    // The empty main text of line 3 is refused in the design's own words; the rest are drawn.
    design::SealDesign empty = *design::findPreset(QStringLiteral("official"));
    // Rebuilds the refused row in-process, so that the expected reason comes from the same check
    // and follows any change in its wording.
    empty.under.text = QStringLiteral("合同专用章");
    const QStringList why = render::checkDesignForDrawing(empty);
    QVERIFY(!why.isEmpty());
    QCOMPARE(result.err, QStringLiteral("chopmark-render: rows.csv:3: “”：") + why.front() + QLatin1Char('\n'));
    QCOMPARE(entries(folder.filePath(QStringLiteral("out"))), (QStringList { "1.png", "3.png" }));

    // Each row's own texts: the first seal has the row under the star.
    QCOMPARE(run({ "--preset", "official", "-o", "plain.png", "甲乙丙丁有限公司" }, folder.path()).status, 0);
    QCOMPARE(
        run({ "--preset", "official", "--under", "合同专用章", "-o", "under.png", "甲乙丙丁有限公司" }, folder.path())
            .status,
        0);
    // Equality with under.png shows the row's text was used; the difference from plain.png shows
    // that text changes the drawing at all.
    const QByteArray first = readFile(folder.filePath(QStringLiteral("out/1.png")));
    QCOMPARE(first, readFile(folder.filePath(QStringLiteral("under.png"))));
    QVERIFY(first != readFile(folder.filePath(QStringLiteral("plain.png"))));
}

void TestCliDesign::agedSealsAreRepeatableAndTheirOwn()
{
    QTemporaryDir dir;
    const QString company = QStringLiteral("北京青梧科技有限公司");
    const QString other = QStringLiteral("上海青梧贸易有限公司");
    // The file's bytes, or nothing when the program failed.
    const auto draw = [&](const QString& file, const QStringList& options, const QString& text) {
        const Run r = run(QStringList { QStringLiteral("--preset"), QStringLiteral("公章"), QStringLiteral("-o"), file }
                + options + QStringList { text },
            dir.path());
        // A failed run gives an empty array, so one check after the runs covers them all.
        return r.status == 0 ? readFile(dir.filePath(file)) : QByteArray();
    };
    const QStringList aged { QStringLiteral("--aged") };
    const QByteArray plain = draw(QStringLiteral("plain.png"), {}, company);
    const QByteArray worn = draw(QStringLiteral("aged.png"), aged, company);
    // Same text and options under another file name: neither the name nor the moment of the run
    // may influence the ageing.
    const QByteArray again = draw(QStringLiteral("again.png"), aged, company);
    const QByteArray otherWorn = draw(QStringLiteral("other.png"), aged, other);
    const QByteArray otherSeed = draw(
        QStringLiteral("other-seed.png"), aged + QStringList { QStringLiteral("--seed"), QStringLiteral("1") }, other);
    // Amounts given beside --aged win: all of them at nothing is the plain seal.
    const QByteArray nothing = draw(QStringLiteral("none.png"),
        aged
            + QStringList { QStringLiteral("--wear"), QStringLiteral("0"), QStringLiteral("--ink"), QStringLiteral("0"),
                QStringLiteral("--rough"), QStringLiteral("0"), QStringLiteral("--turn"), QStringLiteral("0") },
        company);
    // Must come before the comparisons, since two failed runs would be equal and pass for a
    // repeatable result.
    for (const QByteArray* file : { &plain, &worn, &again, &otherWorn, &otherSeed, &nothing })
        QVERIFY(!file->isEmpty());
    QVERIFY(worn != plain);
    QCOMPARE(again, worn);
    QVERIFY(otherWorn != otherSeed); // the seed from the texts, not a fixed one
    QCOMPARE(nothing, plain);
}

// The name preset must give the same bytes as a command line with no preset at all, the classic
// seal.
void TestCliDesign::namePresetIsTheWindowsSeal_data()
{
    QTest::addColumn<QStringList>("preset"); // the 姓名章 by one of its names
    QTest::addColumn<QStringList>("size"); // the classic seal's size options, and what else both lines share
    QTest::addColumn<QString>("file");

    QTest::newRow("alias, scale 1") << QStringList { "--preset", "name" } << QStringList { "--scale", "1" } << "s.png";
    QTest::newRow("Chinese name, diameter")
        << QStringList { "--preset", "姓名章" } << QStringList { "--diameter", "30" } << "d.png";
    // Covers the joined --preset=value form and upper case, which is why the column holds whole
    // arguments and not just a name.
    QTest::newRow("diameter and dpi, transparent SVG")
        << QStringList { "--preset=NAME" } << QStringList { "--diameter", "50", "--dpi", "600", "--transparent" }
        << "t.svg";
}

void TestCliDesign::namePresetIsTheWindowsSeal()
{
    QFETCH(QStringList, preset);
    QFETCH(QStringList, size);
    QFETCH(QString, file);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Separate folders let both runs use the same base name, so the two command lines differ only
    // in the preset and the folder.
    QVERIFY(QDir(folder.path()).mkdir("preset") && QDir(folder.path()).mkdir("plain"));
    // Ends in -o, so each run must append its output path directly after it.
    const QStringList tail = size + QStringList { "张三", "-o" };
    const Run withPreset = run(preset + tail + QStringList { "preset/" + file }, folder.path());
    const Run plain = run(tail + QStringList { "plain/" + file }, folder.path());
    QVERIFY2(withPreset.status == 0, qPrintable(withPreset.err));
    QVERIFY2(plain.status == 0, qPrintable(plain.err));
    const QByteArray drawn = readFile(folder.filePath("preset/" + file));
    QVERIFY(!drawn.isEmpty());
    QVERIFY(drawn == readFile(folder.filePath("plain/" + file)));
}

// The class is declared in a .cpp file, so the moc output has to be included below it for the
// slots to be found.
QTEST_MAIN(TestCliDesign)
#include "tst_cli_design.moc"
