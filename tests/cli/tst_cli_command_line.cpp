#include "command_line.h"
#include "design_csv.h"
#include "design_fields.h"
#include "design_presets.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace chopmark;
using namespace chopmark::cli;

namespace {

std::vector<std::string> toArgs(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& s : list)
        args.push_back(s.toStdString());
    return args;
}

QStringList toList(const std::vector<std::string>& strings)
{
    QStringList list;
    for (const std::string& s : strings)
        list << QString::fromStdString(s);
    return list;
}

// Columns a character takes in a terminal: two for hanzi, full-width
// punctuation and the quotation marks (as a Chinese terminal draws them).
int columns(const QString& line)
{
    int width = 0;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60)
            || u == 0x201C || u == 0x201D;
        width += wide ? 2 : 1;
    }
    return width;
}

// The print size worked out by hand: 42 mm is 42 / 25.4 inches, the ring 119 pixels at scale 1.
constexpr double kPrintScale = 42 / 25.4 * 300 / 119;

} // namespace

class TestCliCommandLine : public QObject {
    Q_OBJECT

private slots:
    void understood_data();
    void understood();
    void sizes_data();
    void sizes();
    void refused_data();
    void refused();
    void helpAndVersionNeedNoText_data();
    void helpAndVersionNeedNoText();
    void usageNamesEveryOption();
    void usageSpeaksChinese();
    void usageFitsATerminal();
};

void TestCliCommandLine::understood_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QString>("output"); // "-" for none
    QTest::addColumn<int>("format"); // -1 for none
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("layout");

    const int png = int(render::SealFileFormat::Png);
    const int svg = int(render::SealFileFormat::Svg);
    const int pdf = int(render::SealFileFormat::Pdf);
    QTest::newRow("texts only") << QStringList { "张三", "李四" } << QStringList { "张三", "李四" } << QStringList {}
                                << "-" << -1 << false << false;
    QTest::newRow("-o and its value") << QStringList { "-o", "a.png", "张三" } << QStringList { "张三" }
                                      << QStringList {} << "a.png" << -1 << false << false;
    QTest::newRow("-o joined") << QStringList { "-oa.png", "张三" } << QStringList { "张三" } << QStringList {}
                               << "a.png" << -1 << false << false;
    QTest::newRow("--output=") << QStringList { "张三", "--output=out/%n.svg" } << QStringList { "张三" }
                               << QStringList {} << "out/%n.svg" << -1 << false << false;
    QTest::newRow("last -o wins") << QStringList { "-o", "a", "-o", "b", "张三" } << QStringList { "张三" }
                                  << QStringList {} << "b" << -1 << false << false;
    QTest::newRow("format in capitals") << QStringList { "--format", "SVG", "张三" } << QStringList { "张三" }
                                        << QStringList {} << "-" << svg << false << false;
    QTest::newRow("-f") << QStringList { "-f", "pdf", "张三" } << QStringList { "张三" } << QStringList {} << "-" << pdf
                        << false << false;
    QTest::newRow("--format=png") << QStringList { "--format=png", "张三" } << QStringList { "张三" } << QStringList {}
                                  << "-" << png << false << false;
    QTest::newRow("transparent") << QStringList { "--transparent", "张三" } << QStringList { "张三" } << QStringList {}
                                 << "-" << -1 << true << false;
    QTest::newRow("layout") << QStringList { "张三", "--layout" } << QStringList { "张三" } << QStringList {} << "-"
                            << -1 << false << true;
    QTest::newRow("lists in order") << QStringList { "--list", "a.txt", "--list=b.txt" } << QStringList {}
                                    << QStringList { "a.txt", "b.txt" } << "-" << -1 << false << false;
    QTest::newRow("after --, a dash is text")
        << QStringList { "--", "-o", "--layout" } << QStringList { "-o", "--layout" } << QStringList {} << "-" << -1
        << false << false;
    QTest::newRow("a lone dash is text") << QStringList { "-" } << QStringList { "-" } << QStringList {} << "-" << -1
                                         << false << false;
}

void TestCliCommandLine::understood()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, lists);
    QFETCH(QString, output);
    QFETCH(int, format);
    QFETCH(bool, transparent);
    QFETCH(bool, layout);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const CommandLine& c = parsed.command;
    QCOMPARE(toList(c.texts), texts);
    QCOMPARE(toList(c.listFiles), lists);
    QCOMPARE(c.output ? QString::fromStdString(*c.output) : QStringLiteral("-"), output);
    QCOMPARE(c.format ? int(*c.format) : -1, format);
    QCOMPARE(c.exportOptions.transparent, transparent);
    QCOMPARE(c.action, layout ? Action::Layout : Action::Render);
}

void TestCliCommandLine::sizes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dpi");

    QTest::newRow("nothing: the print size") << QStringList {} << kPrintScale << 300.0;
    QTest::newRow("scale 1: the window's pixels") << QStringList { "--scale", "1" } << 1.0 << 96.0;
    QTest::newRow("scale keeps the printed size") << QStringList { "--scale", "4" } << 4.0 << 384.0;
    QTest::newRow("fractional scale") << QStringList { "--scale=0.5" } << 0.5 << 48.0;
    QTest::newRow("scale and dpi") << QStringList { "--scale", "4", "--dpi", "300" } << 4.0 << 300.0;
    QTest::newRow("dpi keeps the print size") << QStringList { "--dpi", "600" } << 2 * kPrintScale << 600.0;
    QTest::newRow("the smallest scale") << QStringList { "--scale", "0.05" } << 0.05 << 4.8;
    QTest::newRow("the largest scale") << QStringList { "--scale", "32" } << 32.0 << 3072.0;
    QTest::newRow("diameter prints at 300 dpi") << QStringList { "--diameter", "42" } << kPrintScale << 300.0;
    QTest::newRow("diameter at 600 dpi") << QStringList { "--dpi", "600", "--diameter", "42" } << 2 * kPrintScale
                                         << 600.0;
    QTest::newRow("an inch at 119 dpi") << QStringList { "--diameter", "25.4", "--dpi", "119" } << 1.0 << 119.0;
}

void TestCliCommandLine::sizes()
{
    QFETCH(QStringList, args);
    QFETCH(double, scale);
    QFETCH(double, dpi);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args << "张三"));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QVERIFY(qFuzzyCompare(parsed.command.exportOptions.scale, scale));
    QVERIFY(qFuzzyCompare(parsed.command.exportOptions.dpi, dpi));
}

void TestCliCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown long option") << QStringList { "--foo", "张三" } << "无法识别的选项 “--foo”（参见 --help）";
    QTest::newRow("unknown with a value")
        << QStringList { "--foo=1", "张三" } << "无法识别的选项 “--foo”（参见 --help）";
    QTest::newRow("unknown short option") << QStringList { "-x", "张三" } << "无法识别的选项 “-x”（参见 --help）";
    QTest::newRow("a prefix is not the option")
        << QStringList { "--trans", "张三" } << "无法识别的选项 “--trans”（参见 --help）";
    QTest::newRow("value missing at the end") << QStringList { "张三", "--scale" } << "选项 --scale 需要一个值";
    QTest::newRow("-o missing at the end") << QStringList { "张三", "-o" } << "选项 -o 需要一个值";
    QTest::newRow("empty value") << QStringList { "--dpi=", "张三" } << "选项 --dpi 需要一个值";
    QTest::newRow("empty list name") << QStringList { "--list", "" } << "选项 --list 需要一个值";
    QTest::newRow("scale not a number") << QStringList { "--scale", "nan", "张三" }
                                        << "选项 --scale 的值无效：“nan”（须为一个数）";
    QTest::newRow("scale with a tail") << QStringList { "--scale", "4x", "张三" }
                                       << "选项 --scale 的值无效：“4x”（须为一个数）";
    QTest::newRow("endless dpi") << QStringList { "--dpi", "inf", "张三" }
                                 << "选项 --dpi 的值无效：“inf”（须为一个数）";
    // Each value as given, even where a rounded one would look allowed.
    QTest::newRow("zero scale") << QStringList { "--scale", "0", "张三" }
                                << "选项 --scale 的值超出范围：“0”（须在 0.05 到 32 之间）";
    QTest::newRow("negative scale") << QStringList { "--scale", "-2", "张三" }
                                    << "选项 --scale 的值超出范围：“-2”（须在 0.05 到 32 之间）";
    QTest::newRow("scale a hair past the largest") << QStringList { "--scale", "32.0000001", "张三" }
                                                   << "选项 --scale 的值超出范围：“32.0000001”（须在 0.05 到 32 之间）";
    QTest::newRow("tiny dpi") << QStringList { "--dpi", "1e-300", "张三" }
                              << "选项 --dpi 的值超出范围：“1e-300”（须在 10 到 9600 之间）";
    QTest::newRow("huge dpi") << QStringList { "--dpi", "1e300", "张三" }
                              << "选项 --dpi 的值超出范围：“1e300”（须在 10 到 9600 之间）";
    QTest::newRow("denormal diameter") << QStringList { "--diameter", "1e-320", "--dpi", "1e-10", "张三" }
                                       << "选项 --diameter 的值超出范围：“1e-320”（须在 1 到 1000 之间）";
    QTest::newRow("zero diameter") << QStringList { "--diameter=0", "张三" }
                                   << "选项 --diameter 的值超出范围：“0”（须在 1 到 1000 之间）";
    QTest::newRow("unknown format") << QStringList { "--format", "jpg", "张三" }
                                    << "选项 --format 的值无效：“jpg”（只能是 png、svg 或 pdf）";
    QTest::newRow("flag given a value") << QStringList { "--transparent=yes", "张三" } << "选项 --transparent 不接受值";
    QTest::newRow("short flag given a value") << QStringList { "-hx" } << "选项 -h 不接受值";
    QTest::newRow("scale and diameter") << QStringList { "--scale", "2", "--diameter", "40", "张三" }
                                        << "--scale 和 --diameter 不能同时使用";
    // A metre-wide ring at 300 dpi: 1000 / 25.4 * 300 / 119 = 99.2523.
    QTest::newRow("diameter too large at its dpi") << QStringList { "--diameter", "1000",
        "张三" } << "直径 1000 毫米在 300 dpi 下得出的缩放比例为 99.2523，须在 0.05 到 32 之间";
    // 1 mm at 10 dpi: 1 / 25.4 * 10 / 119 = 0.0033.
    QTest::newRow("diameter too small at its dpi") << QStringList { "--diameter", "1", "--dpi", "10",
        "张三" } << "直径 1 毫米在 10 dpi 下得出的缩放比例为 0.00330841，须在 0.05 到 32 之间";
    QTest::newRow("layout writes no file")
        << QStringList { "--layout", "-o", "a.png", "张三" } << "--layout 只列出位置，不写文件，不能与 -o 同用";
    QTest::newRow("no text") << QStringList { "--transparent" } << "没有给出名字（参见 --help）";
    QTest::newRow("nothing at all") << QStringList {} << "没有给出名字（参见 --help）";
}

void TestCliCommandLine::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    const QString got = QString::fromStdString(parsed.error);
    QCOMPARE(got, error);
    QVERIFY(!got.contains(QLatin1Char('\n')));
}

void TestCliCommandLine::helpAndVersionNeedNoText_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::newRow("--help") << QStringList { "--help" } << true;
    QTest::newRow("-h after options") << QStringList { "--scale", "2", "-h" } << true;
    QTest::newRow("--help before a wrong option") << QStringList { "--help", "--foo" } << true;
    QTest::newRow("--version") << QStringList { "--version" } << false;
    QTest::newRow("-V among texts") << QStringList { "张三", "-V" } << false;
}

void TestCliCommandLine::helpAndVersionNeedNoText()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.command.action, help ? Action::Help : Action::Version);
}

void TestCliCommandLine::usageNamesEveryOption()
{
    const QString usage = QString::fromStdString(usageText());
    QVERIFY(usage.startsWith(QStringLiteral("用法：chopmark-render ")));
    for (const char* option :
        { "--output", "-o,", "--format", "--scale", "--diameter", "--dpi", "--transparent", "--list", "--layout",
            "--fonts", "--help", "--version", "%n", "%t", "0.05 到 32", "10 到 9600", "1 到 1000" })
        QVERIFY2(usage.contains(QString::fromUtf8(option)), option);
    QVERIFY(QString::fromStdString(versionText()).startsWith(QStringLiteral("chopmark-render ")));
}

void TestCliCommandLine::usageSpeaksChinese()
{
    // Only these stay in Latin letters: the program, the options, the
    // placeholders, the formats, the numbers N and MM, the encodings UTF-8
    // and GBK, and the unit MiB; the comma
    // between an option's two names is the only ASCII punctuation.
    // A design's field names, choice words and the presets' aliases are
    // typed as they are, like the options, and so are the columns of a CSV
    // list and a colour's #rrggbb, and the position and page words of
    // stamping.
    QString rest = QString::fromStdString(usageText());
    QStringList typed { QStringLiteral("csv"), QStringLiteral("#rrggbb"), QStringLiteral("x"), QStringLiteral("X,Y"),
        QStringLiteral("Y"), QStringLiteral("1,3-5"), QStringLiteral("2-last"), QStringLiteral("last"),
        QStringLiteral("all") };
    typed << chopmark::design::rowListColumns();
    for (const chopmark::design::DesignField& field : chopmark::design::designFields())
        typed << field.name << field.choices;
    for (const chopmark::design::PresetName& preset : chopmark::design::presetNames())
        typed << preset.alias;
    for (QString& word : typed)
        word = QRegularExpression::escape(word);
    std::sort(typed.begin(), typed.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    rest.remove(QRegularExpression(
        QStringLiteral("(?<![A-Za-z])(") + typed.join(QLatin1Char('|')) + QStringLiteral(")(?![A-Za-z])")));
    rest.remove(QRegularExpression(QStringLiteral(
        R"(chopmark-render|--?[A-Za-z]+(-[a-z]+)?,?|%[nt]|\b(png|svg|pdf|PNG|SVG|PDF|N|MM|UTF-8|GBK|MiB)\b)")));
    const QRegularExpressionMatch english = QRegularExpression(QStringLiteral("[A-Za-z]+")).match(rest);
    QVERIFY2(!english.hasMatch(), qPrintable(english.captured()));
    QVERIFY(!rest.contains(QLatin1Char(':'))); // the Chinese colon, as in the window's messages
    QVERIFY(!rest.contains(QLatin1Char(',')));
    QVERIFY(!rest.contains(QLatin1Char('(')));
}

void TestCliCommandLine::usageFitsATerminal()
{
    const QStringList lines = QString::fromStdString(usageText()).split(QLatin1Char('\n'));
    int descriptions = -1; // the column where the options' descriptions start
    int options = 0;
    for (const QString& line : lines) {
        QVERIFY2(columns(line) <= 80, qPrintable(line));
        if (!line.startsWith(QLatin1String("  ")))
            continue;
        // Names too long for the column stand alone, their description on the next line.
        if (QRegularExpression(QStringLiteral(R"(^\s+-\S+( \S+)?$)")).match(line).hasMatch()) {
            ++options;
            continue;
        }
        // An option line: its names, then at least two spaces; or a description carried on.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral(R"(^(\s+-\S.*?\s{2,}|\s{6,}))")).match(line);
        if (!m.hasMatch())
            continue;
        const int column = columns(m.captured(1));
        if (descriptions < 0)
            descriptions = column;
        QVERIFY2(column == descriptions, qPrintable(line));
        options += line.trimmed().startsWith(QLatin1Char('-')) ? 1 : 0;
    }
    QCOMPARE(options, 11 + 7 + 7 + 19); // the classic seal's, stamping's, signing's, then those of designs
    QCOMPARE(descriptions, 23);
}

QTEST_APPLESS_MAIN(TestCliCommandLine)
#include "tst_cli_command_line.moc"
