/*
 * Checks how chopmark-render reads its command line, without running the program or opening a
 * file. Most tests are tables: a row's arguments go through parseCommandLine, and either the
 * parsed command is compared field by field, or the error is compared word for word. To make a
 * missing value comparable, helpers turn the parsed options into lists of name=value text, and the
 * tables write "-", -1 or 0 for what was not given. The last three tests read the usage text
 * itself, for the options it names, its language and its layout. A new option therefore usually
 * needs a row that accepts it, rows that refuse it, and an entry in the usage tests.
 */
#include "command_line.h"
#include "design_csv.h"
#include "design_fields.h"
#include "design_presets.h"

#include <QtTest>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace chopmark;
using namespace chopmark::cli;

namespace {

// Gives the arguments as UTF-8, without the program's own name: the first element is already the
// first argument that the user typed.
std::vector<std::string> toArgs(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& s : list)
        args.push_back(s.toStdString());
    return args;
}

// The way back from toArgs, so that a failed comparison prints readable text and the rows can be
// written as QStringList on both sides.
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
    // Counts UTF-16 units. "用法：" is 6 columns, as the full-width colon U+FF1A lies in the last
    // range; “a” in curly quotes is 2 + 1 + 2 = 5. A character outside the basic plane comes as
    // two units of one column each, which gives the two columns it takes.
    int width = 0;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60)
            || u == 0x201C || u == 0x201D;
        width += wide ? 2 : 1;
    }
    return width;
}

// A stamping line that is right in itself, for the signing options to join.
const QStringList kStamp { "张三", "--stamp", "in.pdf", "--page", "1", "--at", "50,50", "-o", "out.pdf" };

// Every signing field that is set, as name=value (flags by name alone), so
// that a row shows what it expects and nothing else may be set.
QStringList setFields(const SignOptions& s)
{
    // The order of the result is the order of the calls below, not that of the command line. A row
    // that gives --key, --token and --pkcs11 before --sign-cert still expects certificateChain
    // first, then the module, the token and the key.
    QStringList fields;
    const auto add = [&fields](const char* name, const std::optional<std::string>& value) {
        // Tests whether the option is set, not whether it has text: a field set to an empty string
        // would appear as "reason=" and fail the row.
        if (value)
            fields << QString::fromUtf8(name) + QLatin1Char('=') + QString::fromStdString(*value);
    };
    add("certificate", s.certificate);
    add("keyFile", s.keyFile);
    add("certificateChain", s.certificateChain);
    add("pkcs11Module", s.pkcs11Module);
    add("tokenLabel", s.tokenLabel);
    add("keyLabel", s.keyLabel);
    add("password", s.password);
    add("passwordFile", s.passwordFile);
    add("reason", s.reason);
    add("location", s.location);
    add("timestampUrl", s.timestampUrl);
    for (const auto& [name, on] :
        { std::pair("allowExpired", s.allowExpired), std::pair("certify", s.certify), std::pair("ltv", s.ltv) }) {
        if (on)
            fields << QString::fromUtf8(name);
    }
    return fields;
}

// A stamping line with no place yet, for the placing options to join.
const QStringList kStampOn { "张三", "--stamp", "in.pdf", "-o", "out.pdf" };
// A plan's line, which names neither a seal nor a place.
const QStringList kPlan { "--stamp", "in.pdf", "--plan", "plan.json", "-o", "out.pdf" };

QString pagesText(const stamp::PageList& list)
{
    QStringList spans;
    // Spans are written one by one in their stored order, without merging or sorting. A single
    // page has equal ends, so page 3 reads "3-3", and with kLastPage written as L the list
    // "2-last,odd" reads "2-L,1-Lodd".
    for (const stamp::PageSpan& span : list.spans)
        spans << QString::number(span.first) + QLatin1Char('-') + QString::number(span.last)
                + (span.parity == stamp::PageParity::Odd         ? QStringLiteral("odd")
                        : span.parity == stamp::PageParity::Even ? QStringLiteral("even")
                                                                 : QString());
    return spans.join(QLatin1Char(','));
}

// Every stamping field that is set, as name=value (flags by name alone), so
// that a row shows what it expects and nothing else may be set.
QStringList setFields(const StampOptions& s)
{
    // As with signing, the order of the calls below fixes the order of the expected fields. Values
    // come first and flags last, so "straddle" and "inkBlend" stand behind "vary" and "seed"
    // whatever the order of the options.
    QStringList fields;
    const auto add = [&fields](const char* name, const QString& value) {
        fields << QString::fromUtf8(name) + QLatin1Char('=') + value;
    };
    // QString::number keeps six significant digits and drops trailing zeros, so 45 reads "45" and
    // 0.5 reads "0.5"; an expected value must be written in that short form.
    const auto number = [](double value) { return QString::number(value); };
    // Added without a condition, so the rows begin with "inputs=", and a line that lost its
    // document would show an empty one. The bar keeps several names apart, as a comma may be part
    // of a file name.
    add("inputs", toList(s.inputs).join(QLatin1Char('|')));
    if (s.pages)
        add("pages", pagesText(*s.pages));
    if (s.x)
        add("x", number(*s.x));
    if (s.y)
        add("y", number(*s.y));
    if (s.atText)
        add("atText", QString::fromStdString(*s.atText));
    if (s.occurrence) {
        using Kind = stamp::Occurrence::Kind;
        const Kind kind = s.occurrence->kind;
        add("occurrence",
            kind == Kind::All ? QStringLiteral("all")
                              : (kind == Kind::Last ? QStringLiteral("last") : QString::number(s.occurrence->nth)));
    }
    // The two halves belong together, so a pair set by half must not pass for a whole one: -999
    // then stands in the place of the missing number, which no row expects.
    if (s.offsetX || s.offsetY)
        add("offset", number(s.offsetX.value_or(-999)) + QLatin1Char(',') + number(s.offsetY.value_or(-999)));
    if (s.plan)
        add("plan", QString::fromStdString(*s.plan));
    // Three states, not two: no option given, left, or right. A row without --straddle-edge
    // expects no "edge" at all, so a default filled in by the parser would be noticed.
    if (s.straddleLeft)
        add("edge", *s.straddleLeft ? QStringLiteral("left") : QStringLiteral("right"));
    if (s.straddleMaxPages)
        add("max", QString::number(*s.straddleMaxPages));
    // The same guard as for the offset: a lone angle of 2 would read "vary=2,-999".
    if (s.varyDegrees || s.varyMm)
        add("vary", number(s.varyDegrees.value_or(-999)) + QLatin1Char(',') + number(s.varyMm.value_or(-999)));
    if (s.varySeed)
        add("seed", QString::number(*s.varySeed));
    // "classic" marks a stamp drawn as the window's name seal. The rows that give a plain name
    // expect it, and those with a plan do not, since a plan brings seals of its own.
    for (const auto& [name, on] :
        { std::pair("straddle", s.straddle), std::pair("inkBlend", s.inkBlend), std::pair("classic", s.classic) }) {
        if (on)
            fields << QString::fromUtf8(name);
    }
    return fields;
}

// The print size worked out by hand: 42 mm is 42 / 25.4 inches, the ring 119 pixels at scale 1.
constexpr double kPrintScale = 42 / 25.4 * 300 / 119;

} // namespace

// The tables and their tests come in pairs: Qt calls the function with _data once, then its
// partner for each row. They share no state, so a row can be added or moved without touching the
// others.
class TestCliCommandLine : public QObject {
    Q_OBJECT

private slots:
    void understood_data();
    void understood();
    void sizes_data();
    void sizes();
    void signing_data();
    void signing();
    void stamping_data();
    void stamping();
    void stampingSeal_data();
    void stampingSeal();
    void namePresetIsTheWindowsSeal_data();
    void namePresetIsTheWindowsSeal();
    void ofdDrawing_data();
    void ofdDrawing();
    void extracting_data();
    void extracting();
    void refused_data();
    void refused();
    void helpAndVersionNeedNoText_data();
    void helpAndVersionNeedNoText();
    void usageNamesEveryOption();
    void usageSpeaksChinese();
    void usageFitsATerminal();
};

// A value that is not given needs a mark in the table, as a column cannot hold "none". For the
// output that mark is "-", which is also a real value of -o, so no row here may give it.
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
    // The short option takes its value from the next argument or joined to the letter; the long
    // one takes it after a space or after an equals sign. The rows cover these forms, and the text
    // may stand on either side.
    QTest::newRow("-o and its value") << QStringList { "-o", "a.png", "张三" } << QStringList { "张三" }
                                      << QStringList {} << "a.png" << -1 << false << false;
    QTest::newRow("-o joined") << QStringList { "-oa.png", "张三" } << QStringList { "张三" } << QStringList {}
                               << "a.png" << -1 << false << false;
    QTest::newRow("--output=") << QStringList { "张三", "--output=out/%n.svg" } << QStringList { "张三" }
                               << QStringList {} << "out/%n.svg" << -1 << false << false;
    // A repeated -o replaces the earlier one without an error. --list, further down, collects its
    // values in order instead.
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
    // Everything behind the double dash is a text, even if it looks like an option: --layout does
    // not change the action here, so the last column stays false.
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

    // The error is checked before anything else, and its text becomes the failure message. Without
    // that, a refused line would be reported only as a confusing difference in one of the fields.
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

// Scale and dpi fill each other in. A scale alone gives 96 dpi times the scale, so 4 gives 384. A
// dpi alone keeps the 42 mm ring, so 600 doubles the scale of 300. A diameter alone takes 300 dpi
// and derives the scale: 42 / 25.4 * 300 / 119 is about 4.1686. Scale and dpi together are both
// taken as given.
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
    // 0.05 times 96 is 4.8 dpi, less than the 10 that --dpi itself accepts: the range applies to
    // what the user types, not to a value worked out from the scale. The largest scale gives 3072
    // in the same way.
    QTest::newRow("the smallest scale") << QStringList { "--scale", "0.05" } << 0.05 << 4.8;
    QTest::newRow("the largest scale") << QStringList { "--scale", "32" } << 32.0 << 3072.0;
    QTest::newRow("diameter prints at 300 dpi") << QStringList { "--diameter", "42" } << kPrintScale << 300.0;
    // The dpi stands before the diameter on this line, so the scale can be worked out only when
    // both have been read: 42 / 25.4 * 600 / 119 is about 8.3372.
    QTest::newRow("diameter at 600 dpi") << QStringList { "--dpi", "600", "--diameter", "42" } << 2 * kPrintScale
                                         << 600.0;
    // One inch at 119 dpi is 119 pixels, just the ring's width at scale 1.
    QTest::newRow("an inch at 119 dpi") << QStringList { "--diameter", "25.4", "--dpi", "119" } << 1.0 << 119.0;
}

void TestCliCommandLine::sizes()
{
    QFETCH(QStringList, args);
    QFETCH(double, scale);
    QFETCH(double, dpi);

    // The name is added last because a line without one is refused; it has no part in the sizes.
    const ParsedCommandLine parsed = parseCommandLine(toArgs(args << "张三"));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    // The scales come from divisions that may be done in another order in the program, so they are
    // compared with a relative tolerance. This works because none of the expected values is zero.
    QVERIFY(qFuzzyCompare(parsed.command.exportOptions.scale, scale));
    QVERIFY(qFuzzyCompare(parsed.command.exportOptions.dpi, dpi));
}

// Each row takes its key from one source: a PKCS#12 file, a PEM key with its chain, or a token.
// Anything that the parser filled in by itself would appear as an extra field and fail the row.
void TestCliCommandLine::signing_data()
{
    QTest::addColumn<QStringList>("args"); // after kStamp
    QTest::addColumn<QStringList>("fields"); // as setFields gives them, in its order

    QTest::newRow("PKCS#12, everything a signature can say")
        << QStringList { "--sign", "me.p12", "--sign-password-file", "pw.txt", "--reason", "同意", "--location", "北京",
               "--allow-expired", "--certify", "--timestamp", "https://127.0.0.1:8443/tsa", "--ltv" }
        << QStringList { "certificate=me.p12", "passwordFile=pw.txt", "reason=同意", "location=北京",
               "timestampUrl=https://127.0.0.1:8443/tsa", "allowExpired", "certify", "ltv" };
    // The chain and the password come before the key that makes them meaningful, so the parser may
    // judge such combinations only after it has read the whole line.
    QTest::newRow("PEM key and chain, options before the key")
        << QStringList { "--sign-cert=chain.pem", "--sign-password", "secret", "--sign-key", "key.pem" }
        << QStringList { "keyFile=key.pem", "certificateChain=chain.pem", "password=secret" };
    QTest::newRow("token, its certificate read from it")
        << QStringList { "--pkcs11", "/usr/lib/softhsm/libsofthsm2.so", "--token", "我的 UKey", "--key=签名密钥" }
        << QStringList { "pkcs11Module=/usr/lib/softhsm/libsofthsm2.so", "tokenLabel=我的 UKey", "keyLabel=签名密钥" };
    // A certificate chain may go with a token as well as with a PEM key. The same option beside a
    // PKCS#12 file is refused further down.
    QTest::newRow("token, its certificate from a file, PIN from a file")
        << QStringList { "--key", "k", "--token", "t", "--pkcs11", "p11.so", "--sign-cert", "chain.pem",
               "--sign-password-file", "pin.txt" }
        << QStringList { "certificateChain=chain.pem", "pkcs11Module=p11.so", "tokenLabel=t", "keyLabel=k",
               "passwordFile=pin.txt" };
    // The scheme is recognised in capitals, but the address is kept as it was typed and not
    // rewritten in small letters.
    QTest::newRow("time-stamp over plain http, scheme in capitals")
        << QStringList { "--sign", "me.p12", "--timestamp=HTTP://127.0.0.1/tsa" }
        << QStringList { "certificate=me.p12", "timestampUrl=HTTP://127.0.0.1/tsa" };
    QTest::newRow("certification alone") << QStringList { "--certify", "--sign", "me.p12" }
                                         << QStringList { "certificate=me.p12", "certify" };
}

void TestCliCommandLine::signing()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, fields);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(kStamp + args));
    // kStamp is complete without signing, so an error here comes from the signing options of the
    // row.
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.command.action, Action::Stamp);
    // Asks the options themselves whether a key was named, beside the list of fields, because a
    // reason or a place alone does not make a signature.
    QVERIFY(parsed.command.sign.signing());
    QCOMPARE(setFields(parsed.command.sign), fields);
}

// Rows that build on kStampOn add a place to a line that lacks one; rows that build on kPlan must
// not. What is left unsaid stays unset: without --page there is no "pages" field, and without
// --occurrence none is filled in.
void TestCliCommandLine::stamping_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("fields"); // as setFields gives them, in its order

    // The word "last" is stored as this constant, since the arguments alone do not tell how many
    // pages a document has. "last" by itself becomes a span with the constant at both ends, and an
    // open range ends with it.
    const QString last = QString::number(stamp::kLastPage);
    QTest::newRow("text found, every occurrence on every page")
        << (kStampOn + QStringList { "--at-text", "甲方（盖章）" })
        << QStringList { "inputs=in.pdf", "atText=甲方（盖章）", "classic" };
    // Words are taken in capitals, and a pair of numbers may have a space after the comma and a
    // plus sign: "-3.5, +2" reads as -3.5 and 2. The negative value also shows that an argument
    // starting with a dash is still taken as the option's value.
    QTest::newRow("text on the last page, its last occurrence, moved")
        << (kStampOn
               + QStringList { "--page", "last", "--at-text=乙方", "--occurrence", "LAST", "--offset", "-3.5, +2" })
        << QStringList { "inputs=in.pdf", "pages=" + last + "-" + last, "atText=乙方", "occurrence=last",
               "offset=-3.5,2", "classic" };
    QTest::newRow("the second occurrence") << (kStampOn + QStringList { "--occurrence", "2", "--at-text", "签字" })
                                           << QStringList { "inputs=in.pdf", "atText=签字", "occurrence=2", "classic" };
    QTest::newRow("every occurrence, said")
        << (kStampOn + QStringList { "--at-text", "签字", "--occurrence", "all" })
        << QStringList { "inputs=in.pdf", "atText=签字", "occurrence=all", "classic" };
    QTest::newRow("cross-page seal on the left, four pages a seal")
        << (kStampOn + QStringList { "--straddle", "--straddle-edge", "Left", "--straddle-max", "4" })
        << QStringList { "inputs=in.pdf", "edge=left", "max=4", "straddle", "classic" };
    QTest::newRow("cross-page seal on the right, said")
        << (kStampOn + QStringList { "--straddle-edge=right", "--straddle", "--straddle-max=2" })
        << QStringList { "inputs=in.pdf", "edge=right", "max=2", "straddle", "classic" };
    // A parity word alone covers the whole document, so EVEN becomes pages 1 to the last, even
    // ones only.
    QTest::newRow("cross-page seal on the backs of a duplex print")
        << (kStampOn + QStringList { "--straddle", "--page", "EVEN" })
        << QStringList { "inputs=in.pdf", "pages=1-" + last + "even", "straddle", "classic" };
    // The list keeps its two parts as they were given: a span of odd pages and then page 2, not
    // one merged set.
    QTest::newRow("the fronts, and page 2")
        << (kStampOn + QStringList { "--page", "odd,2", "--at", "10,20" })
        << QStringList { "inputs=in.pdf", "pages=1-" + last + "odd,2-2", "x=10", "y=20", "classic" };
    // Both limits belong to the range. Its neighbours among the refused rows are "45.01,1" and
    // "1,20.5", each past one limit only.
    QTest::newRow("variation at its largest, seeded")
        << (kStampOn + QStringList { "--page", "1", "--at", "50,60", "--vary", "45,20", "--seed", "42" })
        << QStringList { "inputs=in.pdf", "pages=1-1", "x=50", "y=60", "vary=45,20", "seed=42", "classic" };
    // No turning at all is a valid choice, so a zero must be kept as a set value and not read as
    // "not given".
    QTest::newRow("variation without a seed") << (kStampOn + QStringList { "--straddle", "--vary", "0,0.5" })
                                              << QStringList { "inputs=in.pdf", "vary=0,0.5", "straddle", "classic" };
    // --stamp may be repeated and keeps its order, in both the spaced and the joined form. The
    // folder name among the files stays as typed; at this stage the parser gives it no treatment
    // of its own.
    QTest::newRow("several documents into a folder") << QStringList {
        "张三", "--stamp", "a.pdf", "--stamp", "docs", "--stamp=c.pdf", "--page", "1", "--at", "9,9", "-o", "out/"
    } << QStringList { "inputs=a.pdf|docs|c.pdf", "pages=1-1", "x=9", "y=9", "classic" };
    // No name, page or position, which would be refused without --plan.
    QTest::newRow("a plan") << kPlan << QStringList { "inputs=in.pdf", "plan=plan.json" };
    // These options stay allowed beside a plan: variation, seed, edge and ink say how the seals
    // are set down, not which seals they are or where.
    QTest::newRow("a plan, varied and seeded, on the left, in ink")
        << (kPlan + QStringList { "--vary", "2,1", "--seed", "7", "--straddle-edge", "left", "--ink-blend" })
        << QStringList { "inputs=in.pdf", "plan=plan.json", "edge=left", "vary=2,1", "seed=7", "inkBlend" };
    // Signing adds nothing to the stamping fields, so the list equals that of the plan alone.
    QTest::newRow("a plan, signed") << (kPlan + QStringList { "--sign", "me.p12", "--reason", "同意" })
                                    << QStringList { "inputs=in.pdf", "plan=plan.json" };
}

void TestCliCommandLine::stamping()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, fields);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.command.action, Action::Stamp);
    // The whole list is compared at once, so an option that set a second field by mistake fails
    // the row as surely as one that set none.
    QCOMPARE(setFields(parsed.command.stamp), fields);
    // A plan names its seals itself: nothing of a seal is left from the command line.
    if (parsed.command.stamp.plan) {
        QVERIFY(!parsed.command.design.active());
        QVERIFY(parsed.command.design.settings.empty());
    }
}

// One seed can serve two purposes. For the name seal it goes to the variation alone, as its only
// setting is the text. For a preset it is also passed on to the design as impression.seed, which
// comes before the text in the settings although the text comes first on the line.
void TestCliCommandLine::stampingSeal_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("settings"); // the design's settings, field=value, in order

    QTest::newRow("the 姓名章: its name only, the seed for the variation alone")
        << (kStampOn + QStringList { "--straddle", "--seed", "5", "--vary", "1,1" })
        << QStringList { "main.text=张三" };
    QTest::newRow("a preset: the seed for its impression as well") << QStringList { "--preset", "contract",
        "北京青梧科技有限公司", "--seed", "5", "--vary", "1,1", "--stamp", "in.pdf", "--straddle", "-o",
        "out.pdf" } << QStringList { "impression.seed=5", "main.text=北京青梧科技有限公司" };
}

void TestCliCommandLine::stampingSeal()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, settings);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QStringList got;
    // Kept in stored order and with repeats, so a field set twice would show up twice here.
    for (const FieldSetting& setting : parsed.command.design.settings)
        got << setting.field + QLatin1Char('=') + setting.value;
    QCOMPARE(got, settings);
    // The seed is fixed at 5 for the whole table; a new row must give --seed 5 and --vary with it.
    QCOMPARE(parsed.command.stamp.varySeed, std::optional<unsigned long long>(5));
}

// The name seal can be asked for by its Chinese name or by an alias. The alias is matched without
// regard to capitals or to spaces around it, as " NAME " shows.
void TestCliCommandLine::namePresetIsTheWindowsSeal_data()
{
    QTest::addColumn<QStringList>("preset"); // the 姓名章 asked for by one of its names
    QTest::addColumn<QStringList>("size");

    QTest::newRow("姓名章 at scale 1") << QStringList { "--preset", "姓名章" } << QStringList { "--scale", "1" };
    QTest::newRow("alias, diameter") << QStringList { "--preset=name" } << QStringList { "--diameter", "30" };
    QTest::newRow("alias in capitals, scale and dpi")
        << QStringList { "--preset", " NAME " } << QStringList { "--scale", "2", "--dpi", "300", "--transparent" };
}

// Parses the line twice, with and without the preset, and compares the results, so the test needs
// no expected numbers of its own and stays right if the defaults change. The design must stay
// inactive: an active one would mean another way of drawing than the window's.
void TestCliCommandLine::namePresetIsTheWindowsSeal()
{
    QFETCH(QStringList, preset);
    QFETCH(QStringList, size);

    const ParsedCommandLine withPreset = parseCommandLine(toArgs(preset + size + QStringList { "张三" }));
    const ParsedCommandLine plain = parseCommandLine(toArgs(size + QStringList { "张三" }));
    QVERIFY2(withPreset.error.empty(), withPreset.error.c_str());
    QVERIFY2(plain.error.empty(), plain.error.c_str());
    QVERIFY(!withPreset.command.design.active());
    QCOMPARE(withPreset.command.action, Action::Render);
    QCOMPARE(withPreset.command.exportOptions.scale, plain.command.exportOptions.scale);
    QCOMPARE(withPreset.command.exportOptions.dpi, plain.command.exportOptions.dpi);
    QCOMPARE(withPreset.command.exportOptions.transparent, plain.command.exportOptions.transparent);
}

// The two actions share one table. Only pictures can choose pages or a resolution, and the PDF row
// expects the untouched default of 150, which is also what --render gets when no --dpi is given.
void TestCliCommandLine::ofdDrawing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("pictures"); // --render rather than --to-pdf
    QTest::addColumn<QString>("pages"); // as pagesText gives them; "-" for every page
    QTest::addColumn<double>("dpi");

    const QString last = QString::number(stamp::kLastPage);
    QTest::newRow("every page at 150 dpi")
        << QStringList { "--render", "a.ofd", "-o", "p-%p.png" } << true << "-" << 150.0;
    // A range and a parity word in one list give two spans, 2 to the last and then the odd pages
    // from 1, though they overlap. The options stand before and after the document, so their order
    // is free.
    QTest::newRow("pages and dpi, after -o")
        << QStringList { "-o", "p%p.png", "--dpi=300", "--render=a.ofd", "--page", "2-last,odd" } << true
        << "2-" + last + ",1-" + last + "odd" << 300.0;
    // Pages of documents are drawn from 1 dpi, below what a seal takes.
    QTest::newRow("the smallest dpi") << QStringList { "--render", "a.ofd", "--dpi", "1", "-o", "x.png" } << true << "-"
                                      << 1.0;
    QTest::newRow("the largest dpi") << QStringList { "--render", "a.ofd", "--dpi", "2400", "--page", "3", "-o",
        "x.png" } << true << "3-3" << 2400.0;
    QTest::newRow("to PDF") << QStringList { "--to-pdf", "a.ofd", "-o", "a.pdf" } << false << "-" << 150.0;
}

void TestCliCommandLine::ofdDrawing()
{
    QFETCH(QStringList, args);
    QFETCH(bool, pictures);
    QFETCH(QString, pages);
    QFETCH(double, dpi);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const CommandLine& c = parsed.command;
    QCOMPARE(c.action, pictures ? Action::RenderOfd : Action::OfdToPdf);
    // Reads the optional only after the action has been compared. QCOMPARE leaves the function on
    // a mismatch, so a line taken for the other action does not get as far as reading an empty
    // optional.
    QCOMPARE(QString::fromStdString(pictures ? *c.ofdDraw.renderFrom : *c.ofdDraw.pdfFrom), QStringLiteral("a.ofd"));
    QCOMPARE(c.ofdDraw.pages ? pagesText(*c.ofdDraw.pages) : QStringLiteral("-"), pages);
    QCOMPARE(c.ofdDraw.dpi, dpi);
    // --page is also a stamping option. Here its value must go to the drawing alone.
    QVERIFY(!c.stamp.pages);
}

// Zero stands for "not given", which is unambiguous because no size or resolution of zero is
// allowed. Page 1 and red ink are the defaults that the first row shows.
void TestCliCommandLine::extracting_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("diameter"); // 0 for none, and so on
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("scanDpi");
    QTest::addColumn<int>("ink");

    const int red = int(ExtractInk::Red), blue = int(ExtractInk::Blue), automatic = int(ExtractInk::Auto);
    QTest::newRow("as the scan says") << QStringList { "--extract", "s.jpg", "-o", "seal.png" } << 1 << 0.0 << 0.0
                                      << 0.0 << 0.0 << red;
    // The ending of the output name is accepted in capitals, and the options may come before the
    // --extract that they belong to.
    QTest::newRow("a page, blue, its diameter")
        << QStringList { "-o", "a.SEAL.JSON", "--colour=blue", "--page", "3", "--extract=s.pdf", "--diameter", "38" }
        << 3 << 38.0 << 0.0 << 0.0 << 0.0 << blue;
    // Two numbers joined by an x are width and height, in that order. The next row gives a single
    // number, which serves for both sides.
    QTest::newRow("an oval's size") << QStringList { "--extract", "s.tif", "--size", "40x30", "--colour", "auto", "-o",
        "seal.svg" } << 1 << 0.0 << 40.0
                                    << 30.0 << 0.0 << automatic;
    QTest::newRow("a square's side") << QStringList { "--extract", "s.png", "--size", "20", "-o", "seal.pdf" } << 1
                                     << 0.0 << 20.0 << 20.0 << 0.0 << red;
    QTest::newRow("the scan's resolution") << QStringList { "--extract", "s.jpg", "--scan-dpi", "600", "-o", "s.png" }
                                           << 1 << 0.0 << 0.0 << 0.0 << 600.0 << red;
}

void TestCliCommandLine::extracting()
{
    QFETCH(QStringList, args);
    QFETCH(int, page);
    QFETCH(double, diameter);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, scanDpi);
    QFETCH(int, ink);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const ExtractOptions& e = parsed.command.extract;
    QCOMPARE(parsed.command.action, Action::Extract);
    // Rows must name their scan "s." with some ending; the column is left out because the name is
    // always that.
    QVERIFY(e.scan && e.scan->starts_with("s."));
    QCOMPARE(e.page, page);
    QCOMPARE(e.diameterMm.value_or(0), diameter);
    QCOMPARE(e.widthMm.value_or(0), width);
    QCOMPARE(e.heightMm.value_or(0), height);
    QCOMPARE(e.scanDpi.value_or(0), scanDpi);
    // Other lines use --size to set up a design, so this checks that with --extract it stays out
    // of there.
    QCOMPARE(int(e.ink), ink);
    // The size is the seal's, not a design's setting.
    QVERIFY(parsed.command.design.settings.empty());
    QVERIFY(!parsed.command.design.active());
}

// Each row holds the full message, so a change in its wording must be made here as well. Most rows
// are wrong in one respect only; where two things are wrong, the row also fixes which of them is
// reported. The rows go from reading single options to combinations that are judged once the line
// is complete.
void TestCliCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown long option") << QStringList { "--foo", "张三" } << "无法识别的选项 “--foo”（参见 --help）";
    // The message names the option without the value that was joined to it.
    QTest::newRow("unknown with a value")
        << QStringList { "--foo=1", "张三" } << "无法识别的选项 “--foo”（参见 --help）";
    QTest::newRow("unknown short option") << QStringList { "-x", "张三" } << "无法识别的选项 “-x”（参见 --help）";
    // Long options are not matched by their beginning, so an option added later cannot change the
    // meaning of a line that works today.
    QTest::newRow("a prefix is not the option")
        << QStringList { "--trans", "张三" } << "无法识别的选项 “--trans”（参见 --help）";
    QTest::newRow("value missing at the end") << QStringList { "张三", "--scale" } << "选项 --scale 需要一个值";
    QTest::newRow("-o missing at the end") << QStringList { "张三", "-o" } << "选项 -o 需要一个值";
    // An empty value counts as a missing one, both joined with an equals sign and given as an
    // argument of its own as in the next row.
    QTest::newRow("empty value") << QStringList { "--dpi=", "张三" } << "选项 --dpi 需要一个值";
    QTest::newRow("empty list name") << QStringList { "--list", "" } << "选项 --list 需要一个值";
    // "nan" and "inf" are words that common number parsers accept, so they are tested by name.
    // Left through, a NaN would compare false with both limits, and a range check written the
    // usual way could miss it.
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
    // Only 0.0000001 too large: rounded to six digits it would read as the allowed 32. The message
    // therefore quotes the user's text and not the number formatted again.
    QTest::newRow("scale a hair past the largest") << QStringList { "--scale", "32.0000001", "张三" }
                                                   << "选项 --scale 的值超出范围：“32.0000001”（须在 0.05 到 32 之间）";
    QTest::newRow("tiny dpi") << QStringList { "--dpi", "1e-300", "张三" }
                              << "选项 --dpi 的值超出范围：“1e-300”（须在 10 到 9600 之间）";
    QTest::newRow("huge dpi") << QStringList { "--dpi", "1e300", "张三" }
                              << "选项 --dpi 的值超出范围：“1e300”（须在 10 到 9600 之间）";
    // Both values are out of range, and the diameter is the one reported. Divided further as it
    // is, a number this small could vanish to zero, so it has to be refused before any scale is
    // worked out from it.
    QTest::newRow("denormal diameter") << QStringList { "--diameter", "1e-320", "--dpi", "1e-10", "张三" }
                                       << "选项 --diameter 的值超出范围：“1e-320”（须在 1 到 1000 之间）";
    QTest::newRow("zero diameter") << QStringList { "--diameter=0", "张三" }
                                   << "选项 --diameter 的值超出范围：“0”（须在 1 到 1000 之间）";
    QTest::newRow("unknown format") << QStringList { "--format", "jpg", "张三" }
                                    << "选项 --format 的值无效：“jpg”（只能是 png、svg 或 pdf）";
    QTest::newRow("flag given a value") << QStringList { "--transparent=yes", "张三" } << "选项 --transparent 不接受值";
    // Letters joined to -o are its value, but -h takes none, so the x is an error and not a second
    // short option.
    QTest::newRow("short flag given a value") << QStringList { "-hx" } << "选项 -h 不接受值";
    // Each would fix the size of the same ring, so neither is allowed to win silently.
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
    // The preset names the classic seal, which has no colour to set, and the scale belongs to that
    // seal alone. The message names the design option that does not fit.
    QTest::newRow("the 姓名章's scale with a design option") << QStringList { "--preset", "姓名章", "--scale", "1",
        "--color", "0,0,255", "张三" } << "--scale 和 --diameter 画的是窗口中的姓名章，不能与 --color 同用";
    // The other way round: the preset is a design, measured in millimetres through --size, so the
    // scale is what does not fit.
    QTest::newRow("another preset's scale") << QStringList { "--preset", "official", "--scale", "1",
        "北京公司" } << "--scale 和 --diameter 只用于姓名章的经典画法；印章设计的大小请用 --size";

    // Placing by text, plans, cross-page seals, variation.
    QTest::newRow("position and text") << (kStampOn + QStringList { "--at", "50,50", "--at-text", "甲方" })
                                       << "--at 和 --at-text 不能同时使用";
    // The page is allowed with either way of placing, so adding it must not change which two
    // options are named.
    QTest::newRow("page, position and text")
        << (kStampOn + QStringList { "--at-text", "甲方", "--page", "1", "--at", "50,50" })
        << "--at 和 --at-text 不能同时使用";
    QTest::newRow("occurrence without text")
        << (kStampOn + QStringList { "--page", "1", "--at", "50,50", "--occurrence", "2" })
        << "选项 --occurrence 只能与 --at-text 同用";
    QTest::newRow("offset without text") << (kStampOn
        + QStringList { "--page", "1", "--at", "50,50", "--offset", "1,1" })
                                         << "选项 --offset 只能与 --at-text 同用";
    QTest::newRow("text on a cross-page seal")
        << (kStampOn + QStringList { "--straddle", "--at-text", "甲方" }) << "骑缝章盖在页边，不能与 --at-text 同用";
    // A blank value is present, so it passes the check for a missing one and needs a rule of its
    // own. The message does not quote it, as spaces and tabs between quotation marks would tell
    // the user nothing.
    QTest::newRow("blank text") << (kStampOn + QStringList { "--at-text", " \t " })
                                << "选项 --at-text 的值无效：要找的文字不能只有空白";
    // Occurrences are counted from 1, so 0 is refused and not taken as the first.
    QTest::newRow("occurrence zero") << (kStampOn + QStringList { "--at-text", "甲方", "--occurrence", "0" })
                                     << "选项 --occurrence 的值无效：“0”（应为从 1 起的序号、last 或 all）";
    QTest::newRow("occurrence a word") << (kStampOn + QStringList { "--at-text", "甲方", "--occurrence", "first" })
                                       << "选项 --occurrence 的值无效：“first”（应为从 1 起的序号、last 或 all）";
    QTest::newRow("offset of one number") << (kStampOn + QStringList { "--at-text", "甲方", "--offset", "3" })
                                          << "选项 --offset 的值无效：“3”（应为 DX,DY，即图章中心从找到的文字中心移开的"
                                             "毫米数，向右、向下为正）";
    // A plan describes the seals, their texts and their places. Each of the next rows adds one of
    // these from the command line as well, and the message says which of the three clashes and
    // with what.
    QTest::newRow("plan and preset") << (kPlan + QStringList { "--preset", "contract" })
                                     << "印章计划中写明了每枚印章，--plan 不能与 --preset 或 --design 同用";
    QTest::newRow("plan and a design option")
        << (kPlan + QStringList { "--text", "北京公司" }) << "印章计划中写明了每枚印章，--plan 不能与 --text 同用";
    // The name stands before the plan on this line and is refused all the same, so the clash is
    // found whatever the order.
    QTest::newRow("plan and a name") << (QStringList { "张三" } + kPlan)
                                     << "印章计划中写明了每枚印章的文字，--plan 不能再给名字 “张三”";
    QTest::newRow("plan and a page") << (kPlan + QStringList { "--page", "1" })
                                     << "印章计划中的每枚印章各有自己的位置，--plan 不能与 --page、--at、--at-text 或 "
                                        "--straddle 同用";
    QTest::newRow("plan and a position") << (kPlan + QStringList { "--at", "5,5" })
                                         << "印章计划中的每枚印章各有自己的位置，--plan 不能与 --page、--at、--at-text "
                                            "或 --straddle 同用";
    QTest::newRow("plan and a cross-page seal") << (kPlan + QStringList { "--straddle" })
                                                << "印章计划中的每枚印章各有自己的位置，--plan 不能与 --page、--at、"
                                                   "--at-text 或 --straddle 同用";
    // Beside a plan a seed can serve the variation only, since the plan's seals take nothing from
    // the command line. Without --vary it would have no effect, so it is refused instead of being
    // ignored.
    QTest::newRow("plan, seed without variation")
        << (kPlan + QStringList { "--seed", "3" })
        << "--plan 的印章在计划中写明，--seed 只为 --vary 取种子，要与 --vary 同用";
    // The same rule for the name seal, which has no impression of its own to seed. The message
    // lists what would give the seed a use.
    QTest::newRow("the 姓名章's seed without variation")
        << (kStampOn + QStringList { "--page", "1", "--at", "5,5", "--seed", "3" })
        << "选项 --seed 只能与 --preset、--design 或 --vary 同用";
    // --vary gives a use to a seed but not to a colour, so stamping with variation does not open
    // the design options to the name seal.
    QTest::newRow("the 姓名章 with a design option and variation")
        << (kStampOn + QStringList { "--straddle", "--vary", "1,1", "--color", "0,0,255" })
        << "选项 --color 只能与 --preset 或 --design 同用";
    QTest::newRow("edge without a cross-page seal")
        << (kStampOn + QStringList { "--page", "1", "--at", "5,5", "--straddle-edge", "left" })
        << "选项 --straddle-edge 只能与 --straddle 或 --plan 同用";
    QTest::newRow("most pages without a cross-page seal")
        << (kStampOn + QStringList { "--at-text", "甲方", "--straddle-max", "3" })
        << "选项 --straddle-max 只能与 --straddle 或 --plan 同用";
    QTest::newRow("edge at the top") << (kStampOn + QStringList { "--straddle", "--straddle-edge", "top" })
                                     << "选项 --straddle-edge 的值无效：“top”（只能是 left 或 right）";
    // One page cannot share a seal with another, so 2 is the least. The list tries the value just
    // below it, zero, a fraction, a negative number and a word, and all of them share one message
    // with the value filled in. newRow keeps its own copy of the name, so the temporary string may
    // go.
    for (const char* pages : { "1", "0", "2.5", "-4", "x" })
        QTest::newRow(qPrintable(QStringLiteral("most pages %1").arg(pages)))
            << (kStampOn + QStringList { "--straddle", "--straddle-max", pages })
            << QStringLiteral("选项 --straddle-max 的值无效：“%1”（应为 2 或更大的整数，即一枚骑缝章最多跨几页）")
                   .arg(pages);
    // The first two are just past one limit while the other number is fine. The rest are one
    // number, a negative angle, letters and a third number: exactly two are wanted.
    for (const char* vary : { "45.01,1", "1,20.5", "3", "-1,2", "a,b", "1,2,3" })
        QTest::newRow(qPrintable(QStringLiteral("variation %1").arg(vary)))
            << (kStampOn + QStringList { "--straddle", "--vary", vary })
            << QStringLiteral(
                   "选项 --vary 的值无效：“%1”（应为 DEG,MM：每处最多转动 0 到 45 度，最多移动 0 到 20 毫米）")
                   .arg(vary);
    // A single document can have its result in one named file, but for several -o must name a
    // folder, so it cannot be left out.
    QTest::newRow("several documents without -o") << QStringList { "张三", "--stamp", "a.pdf", "--stamp", "b.pdf",
        "--page", "1", "--at", "5,5" } << "盖多份文档要用 -o 指定写入结果的文件夹（文件名与原文档相同）";
    QTest::newRow("variation without stamping")
        << QStringList { "张三", "--vary", "1,1" } << "选项 --vary 只能与 --stamp 同用";
    QTest::newRow("plan without stamping")
        << QStringList { "--plan", "plan.json" } << "选项 --plan 只能与 --stamp 同用";
    QTest::newRow("text without stamping")
        << QStringList { "张三", "--at-text", "甲方" } << "选项 --at-text 只能与 --stamp 同用";
    // The line has a place but no seal. The message lists the three ways to give one, while a line
    // without --stamp, as in the next row, gets the shorter text about a missing name.
    QTest::newRow("nothing to stamp with")
        << QStringList { "--stamp", "in.pdf", "--at-text", "甲方", "-o", "o.pdf" }
        << "没有给出名字：请给出姓名章的名字，或用 --preset、--design 选择印章，或用 "
           "--plan 给出印章计划";
    QTest::newRow("nothing at all") << QStringList {} << "没有给出名字（参见 --help）";

    // Drawing OFD documents: pages to pictures, the document to a PDF.
    const QStringList render { "--render", "a.ofd", "-o", "p%p.png" };
    // Half a dpi below and above the range, so that a value rounded before the check would be
    // noticed. 9600 is allowed for a seal but not here: the range depends on the action and not on
    // the option alone.
    for (const char* dpi : { "0", "0.5", "2400.5", "9600", "-150" })
        QTest::newRow(qPrintable(QStringLiteral("pages at %1 dpi").arg(dpi)))
            << (render + QStringList { "--dpi", dpi })
            << QStringLiteral("选项 --dpi 的值超出范围：“%1”（须在 1 到 2400 之间）").arg(dpi);
    QTest::newRow("pages at no number of dpi")
        << (render + QStringList { "--dpi", "150dpi" }) << "选项 --dpi 的值无效：“150dpi”（须为一个数）";
    // The seal's own range stays where no document is drawn.
    QTest::newRow("a seal at the pages' dpi")
        << QStringList { "--dpi", "5", "张三" } << "选项 --dpi 的值超出范围：“5”（须在 10 到 9600 之间）";
    // The message has two parts, the option's name first and then the reason given for the page
    // list, which quotes only the faulty piece.
    QTest::newRow("page zero") << (render
        + QStringList { "--page",
            "0" }) << "选项 --page 的值无效：页码“0”无法识别：应为页码、last、all、odd、even 或 1,3-5 这样的列表";
    // A range is not turned round silently; the message offers the order that would be accepted.
    QTest::newRow("pages backwards") << (render + QStringList { "--page", "3-2" })
                                     << "选项 --page 的值无效：页码范围“3-2”从大到小：应写作 2-3";
    QTest::newRow("pictures without -o") << QStringList { "--render", "a.ofd" }
                                         << "--render 要用 -o 指定写入的 PNG 文件；画多页时文件名中要有 %p，代表页码";
    // A lone dash is refused like a missing -o, with the same message.
    QTest::newRow("pictures to standard output") << QStringList { "--render", "a.ofd", "-o",
        "-" } << "--render 要用 -o 指定写入的 PNG 文件；画多页时文件名中要有 %p，代表页码";
    QTest::newRow("PDF without -o") << QStringList { "--to-pdf", "a.ofd" } << "--to-pdf 要用 -o 指定写入的 PDF 文件";
    QTest::newRow("both drawings") << (render + QStringList { "--to-pdf", "b.ofd" })
                                   << "--render 和 --to-pdf 不能同时使用";
    QTest::newRow("two documents to draw")
        << (render + QStringList { "--render", "b.ofd" }) << "--render 一次只画一份文档";
    QTest::newRow("pictures with a name")
        << (render + QStringList { "张三" }) << "--render 画的是 OFD 文档，不能再给名字 “张三”";
    // The drawing actions accept a short list of options and refuse the rest by name. The message
    // repeats the list, so allowing another option changes these expected texts too.
    QTest::newRow("pictures with a seal option")
        << (render + QStringList { "--transparent" })
        << "--render 只能与 --page、--dpi 和 -o 同用，不能与 --transparent 同用";
    QTest::newRow("pictures with stamping") << (QStringList { "--stamp", "a.ofd" } + render)
                                            << "--render 只能与 --page、--dpi 和 -o 同用，不能与 --stamp 同用";
    // --page is on the allowed list and --at is not, so the position is named although it comes
    // second.
    QTest::newRow("pictures with a place") << (render + QStringList { "--page", "1", "--at", "5,5" })
                                           << "--render 只能与 --page、--dpi 和 -o 同用，不能与 --at 同用";
    QTest::newRow("PDF of some pages") << QStringList { "--to-pdf", "a.ofd", "--page", "1", "-o", "a.pdf" }
                                       << "--to-pdf 只能与 -o 同用，不能与 --page 同用";
    QTest::newRow("PDF at a dpi") << QStringList { "--to-pdf", "a.ofd", "--dpi", "300", "-o", "a.pdf" }
                                  << "--to-pdf 只能与 -o 同用，不能与 --dpi 同用";
    // The option is quoted in the short form that was typed, not under its long name.
    QTest::newRow("PDF with a format") << QStringList { "--to-pdf", "a.ofd", "-f", "pdf", "-o", "a.pdf" }
                                       << "--to-pdf 只能与 -o 同用，不能与 -f 同用";
    QTest::newRow("PDF and verifying") << QStringList { "--verify", "s.ofd", "--to-pdf", "a.ofd", "-o", "a.pdf" }
                                       << "--to-pdf 只能与 -o 同用，不能与 --verify 同用";
    // Taking a seal off a scan.
    const QStringList extract { "--extract", "s.png", "-o", "seal.png" };
    QTest::newRow("extract without -o") << QStringList { "--extract", "s.png" }
                                        << "--extract 要用 -o 指定写入的文件：.png、.svg、.pdf 或 .seal.json";
    // The ending alone decides what is written, so one that is not known is refused while the line
    // is read, before the scan is looked at.
    QTest::newRow("extract to a JPEG") << QStringList { "--extract", "s.png", "-o",
        "seal.jpg" } << "-o 的文件名要以 .png、.svg、.pdf 或 .seal.json 结尾，以此决定写成什么：“seal.jpg”";
    // A name that is nothing but the ending counts as having none.
    QTest::newRow("extract to a bare .png") << QStringList { "--extract", "s.png", "-o",
        ".png" } << "-o 的文件名要以 .png、.svg、.pdf 或 .seal.json 结尾，以此决定写成什么：“.png”";
    QTest::newRow("two sizes") << (extract + QStringList { "--diameter", "40", "--size", "40" })
                               << "--diameter 和 --size 不能同时使用：印章的大小只要一种给法";
    // A resolution fixes the size too, as the pixels of the scan divided by it give inches, so it
    // clashes with a size just as a diameter does.
    QTest::newRow("a size and a resolution") << (extract + QStringList { "--scan-dpi", "300", "--size", "40" })
                                             << "--scan-dpi 和 --size 不能同时使用：印章的大小只要一种给法";
    // A seal taken from a scan must measure 5 to 300 mm, a narrower range than the 1 to 1000 mm
    // that --diameter allows for drawing; 400 would pass there.
    QTest::newRow("a diameter no seal has")
        << (extract + QStringList { "--diameter", "400" }) << "印章的外径（--diameter）须在 5 到 300 毫米之间";
    QTest::newRow("a size no design takes")
        << (extract + QStringList { "--size", "400" }) << "选项 --size 的值无效：“400”（400 超出范围 5–300 mm）";
    QTest::newRow("a scan's dpi out of range")
        << (extract + QStringList { "--scan-dpi", "5" }) << "选项 --scan-dpi 的值超出范围：“5”（须在 10 到 9600 之间）";
    QTest::newRow("an ink of no colour") << (extract + QStringList { "--colour", "green" })
                                         << "选项 --colour 的值无效：“green”（只能是 red、blue 或 auto）";
    // The same option takes whole lists elsewhere. Here it must be one page number, and even
    // "last" is refused, although it names a single page.
    QTest::newRow("several pages") << (extract + QStringList { "--page", "1-2" })
                                   << "--extract 的 --page 只能是一个页码，如 --page 2";
    QTest::newRow("the last page") << (extract + QStringList { "--page", "last" })
                                   << "--extract 的 --page 只能是一个页码，如 --page 2";
    QTest::newRow("two scans") << (extract + QStringList { "--extract", "t.png" })
                               << "--extract 一次只从一张图片提取印章";
    QTest::newRow("extract with a name") << (extract + QStringList { "张三" })
                                         << "--extract 从图片提取印章，不能再给名字 “张三”";
    QTest::newRow("extract with a design option")
        << (extract + QStringList { "--color", "#0000ff" })
        << "--extract 只能与 --page、--diameter、--size、--scan-dpi、--colour 和 -o 同用，不能与 --color 同用";
    QTest::newRow("extract at a dpi") << (extract + QStringList { "--dpi", "300" })
                                      << "--extract 只能与 --page、--diameter、--size、--scan-dpi、--colour 和 -o "
                                         "同用，不能与 --dpi 同用";
    // Two actions on one line get a message of their own, and not the list of options that go with
    // --extract.
    QTest::newRow("extract and render") << (extract + QStringList { "--render", "a.ofd" })
                                        << "--extract 不能与 --render 或 --to-pdf 同用";
    QTest::newRow("a colour without extracting")
        << QStringList { "--colour", "red", "张三" } << "选项 --colour 只能与 --extract 同用";
    QTest::newRow("a scan's dpi without extracting")
        << QStringList { "--scan-dpi", "300", "张三" } << "选项 --scan-dpi 只能与 --extract 同用";
    QTest::newRow("document missing at the end")
        << QStringList { "-o", "a.pdf", "--to-pdf" } << "选项 --to-pdf 需要一个值";

    // Signing: the key from exactly one place.
    const QStringList token { "--pkcs11", "p11.so", "--token", "t", "--key", "k" };
    const QStringList pem { "--sign-key", "key.pem", "--sign-cert", "chain.pem" };
    QTest::newRow("PKCS#12 and PEM key") << (kStamp + QStringList { "--sign", "me.p12" } + pem)
                                         << "--sign 和 --sign-key 不能同时使用";
    QTest::newRow("PKCS#12 and token") << (kStamp + token + QStringList { "--sign", "me.p12" })
                                       << "--sign 和 --pkcs11 不能同时使用";
    QTest::newRow("PEM key and token") << (kStamp + token + pem) << "--sign-key 和 --pkcs11 不能同时使用";
    QTest::newRow("PEM key without its chain")
        << (kStamp + QStringList { "--sign-key", "key.pem" })
        << "--sign-key 要与 --sign-cert 同用：请用 --sign-cert 给出证书链文件（签名人的证书在最前）";
    // A chain needs a private key beside it. The next row gives the same message, because a
    // PKCS#12 file already counts as a source with a certificate of its own.
    QTest::newRow("chain alone") << (kStamp + QStringList { "--sign-cert", "chain.pem" })
                                 << "选项 --sign-cert 只能与 --sign-key 或 --pkcs11 同用";
    QTest::newRow("chain with a PKCS#12 file") << (kStamp + QStringList { "--sign", "me.p12", "--sign-cert", "c.pem" })
                                               << "选项 --sign-cert 只能与 --sign-key 或 --pkcs11 同用";
    QTest::newRow("token label without a module")
        << (kStamp + QStringList { "--token", "t", "--sign", "me.p12" }) << "选项 --token 只能与 --pkcs11 同用";
    QTest::newRow("key label without a module")
        << (kStamp + pem + QStringList { "--key", "k" }) << "选项 --key 只能与 --pkcs11 同用";
    // Module, token and key belong together; this row and the next leave out one each, and the
    // message names the missing one.
    QTest::newRow("module without a token") << (kStamp + QStringList { "--pkcs11", "p11.so", "--key", "k" })
                                            << "--pkcs11 要与 --token 同用：请用 --token 给出令牌的标签";
    QTest::newRow("module without a key") << (kStamp + QStringList { "--pkcs11", "p11.so", "--token", "t" })
                                          << "--pkcs11 要与 --key 同用：请用 --key 给出令牌中私钥的标签";
    // The password option is allowed for a key file, as the signing rows show, but not for a
    // token, whose PIN could be read from the list of running programs. The message names the two
    // other ways.
    QTest::newRow("PIN on the command line")
        << (kStamp + token + QStringList { "--sign-password", "1234" })
        << "--sign-password 不能与 --pkcs11 同用：令牌的 PIN 不能写在命令行上（本机的每个用户都能看到），"
           "请用 --sign-password-file 或在终端上输入";
    QTest::newRow("both passwords of a PEM key")
        << (kStamp + pem + QStringList { "--sign-password", "x", "--sign-password-file", "pw.txt" })
        << "--sign-password 和 --sign-password-file 不能同时使用";
    // What shapes a signature needs a key.
    QTest::newRow("reason without a key")
        << (kStamp + QStringList { "--reason", "同意" }) << "选项 --reason 只能与 --sign、--sign-key 或 --pkcs11 同用";
    QTest::newRow("certification without a key")
        << (kStamp + QStringList { "--certify" }) << "选项 --certify 只能与 --sign、--sign-key 或 --pkcs11 同用";
    QTest::newRow("time-stamp without a key") << (kStamp + QStringList { "--timestamp", "http://127.0.0.1/tsa" })
                                              << "选项 --timestamp 只能与 --sign、--sign-key 或 --pkcs11 同用";
    // Long-term validation needs a time-stamp, so --ltv alone is refused even though the key is
    // complete.
    QTest::newRow("long-term without a time-stamp")
        << (kStamp + QStringList { "--sign", "me.p12", "--ltv" })
        << "--ltv 的长期验证建立在时间戳之上：请同用 --timestamp 网址，给出时间戳服务器";
    QTest::newRow("certify given a value")
        << (kStamp + QStringList { "--sign", "me.p12", "--certify=yes" }) << "选项 --certify 不接受值";
    // Only http and https reach a time-stamp authority.
    QTest::newRow("time-stamp over ftp")
        << (kStamp + QStringList { "--sign", "me.p12", "--timestamp", "ftp://127.0.0.1/tsa" })
        << "选项 --timestamp 的值无效：“ftp://127.0.0.1/tsa”（只能是 http:// 或 https:// 开头的网址）";
    QTest::newRow("time-stamp without a scheme")
        << (kStamp + QStringList { "--sign", "me.p12", "--timestamp=127.0.0.1/tsa" })
        << "选项 --timestamp 的值无效：“127.0.0.1/tsa”（只能是 http:// 或 https:// 开头的网址）";
    // A right scheme is not enough; something must follow it.
    QTest::newRow("time-stamp without a host")
        << (kStamp + QStringList { "--sign", "me.p12", "--timestamp", "https://" })
        << "选项 --timestamp 的值无效：“https://”（只能是 http:// 或 https:// 开头的网址）";
    QTest::newRow("time-stamp from a file")
        << (kStamp + QStringList { "--sign", "me.p12", "--timestamp", "file:///etc/passwd" })
        << "选项 --timestamp 的值无效：“file:///etc/passwd”（只能是 http:// 或 https:// 开头的网址）";
    // Without --stamp there is nothing to sign.
    QTest::newRow("PEM key without stamping")
        << (QStringList { "张三" } + pem) << "选项 --sign-key 只能与 --stamp 同用";
    QTest::newRow("token without stamping") << (QStringList { "张三" } + token) << "选项 --pkcs11 只能与 --stamp 同用";
    // Options that only refine a signature also name the key that they need, so that adding
    // --stamp does not just lead to the next error. The options that give a key themselves ask for
    // --stamp alone.
    QTest::newRow("token label without stamping")
        << QStringList { "张三", "--token", "t" } << "选项 --token 只能与 --stamp 同用，且要有 --pkcs11";
    QTest::newRow("chain without stamping") << QStringList { "张三", "--sign-cert", "c.pem" }
                                            << "选项 --sign-cert 只能与 --stamp 同用，且要有 --sign-key 或 --pkcs11";
    QTest::newRow("long-term without stamping")
        << QStringList { "张三", "--ltv" } << "选项 --ltv 只能与 --stamp 同用，且要有 --sign、--sign-key 或 --pkcs11";
}

void TestCliCommandLine::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    const ParsedCommandLine parsed = parseCommandLine(toArgs(args));
    const QString got = QString::fromStdString(parsed.error);
    // Compares the text only and does not look at the command: after an error, what was parsed so
    // far has no meaning that a caller may rely on.
    QCOMPARE(got, error);
    // An error must stay a single line, also where it quotes the user's input or joins two parts.
    QVERIFY(!got.contains(QLatin1Char('\n')));
}

// Either option ends the search for mistakes: no name is asked for, and a wrong option after
// --help is not reported. The rows place them before, between and after other arguments.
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
    // Some entries carry the character that follows: "--sign " with its space is not met by
    // --sign-key, and "-o," is the short name in front of its long one. The ranges in words are
    // the limits that the refused rows test, so a changed limit fails here until the usage says so
    // too.
    for (const char* option :
        { "--output", "-o,", "--format", "--scale", "--diameter", "--dpi", "--transparent", "--list", "--layout",
            "--fonts", "--help", "--version", "%n", "%t", "0.05 到 32", "10 到 9600", "1 到 1000", "--sign ", "PKCS#12",
            "--sign-key", "--sign-cert", "--pkcs11", "PKCS#11", "--token", "--key ", "--certify", "--timestamp",
            "--ltv", "--verify", "B-B", "B-T", "B-LT", "--at-text", "--occurrence", "--offset", "--plan",
            "--straddle-edge", "--straddle-max", "--vary", "odd", "even", "0 到 45", "0 到 20", "--render", "--to-pdf",
            "%p", "1 到 2400", "--extract", "--scan-dpi", "--colour", ".seal.json", "5 到 300" })
        QVERIFY2(usage.contains(QString::fromUtf8(option)), option);
    QVERIFY(QString::fromStdString(versionText()).startsWith(QStringLiteral("chopmark-render ")));
}

// Works by taking away: what may stay in Latin letters is removed from the text, and any letters
// still left are an untranslated word, which the failure message shows. The same goes for the
// ASCII punctuation checked at the end. A new word that is typed as it stands has to be added to
// the list.
void TestCliCommandLine::usageSpeaksChinese()
{
    // Only these stay in Latin letters: the program, the options, the
    // placeholders, the formats, the numbers N and MM, the encodings UTF-8
    // and GBK, and the unit MiB; the comma
    // between an option's two names is the only ASCII punctuation.
    // A design's field names, choice words and the presets' aliases are
    // typed as they are, like the options, and so are the columns of a CSV
    // list and a colour's #rrggbb, and the position and page words of
    // stamping, the edges of a cross-page seal, and the fields of a stamping
    // plan with its format's name. Signing keeps the names of its standards, of the key's file
    // format and of the UKey as users know them, and the schemes of a
    // time-stamp authority's address. OFD and its electronic seals keep the
    // names of their standards, algorithms, file types and time zone.
    QString rest = QString::fromStdString(usageText());
    QStringList typed { QStringLiteral("csv"), QStringLiteral("#rrggbb"), QStringLiteral("x"), QStringLiteral("X,Y"),
        QStringLiteral("Y"), QStringLiteral("1,3-5"), QStringLiteral("2-last"), QStringLiteral("last"),
        QStringLiteral("all"), QStringLiteral("PKCS#12"), QStringLiteral("PKCS#11"), QStringLiteral("PEM"),
        QStringLiteral("UKey"), QStringLiteral("PIN"), QStringLiteral("http://"), QStringLiteral("https://"),
        QStringLiteral("RFC"), QStringLiteral("PAdES"), QStringLiteral("B-B"), QStringLiteral("B-T"),
        QStringLiteral("B-LT"), QStringLiteral("odd"), QStringLiteral("even"), QStringLiteral("left"),
        QStringLiteral("right"), QStringLiteral("DEG,MM"), QStringLiteral("DEG"), QStringLiteral("DX,DY"),
        QStringLiteral("OFD"), QStringLiteral("ofd"), QStringLiteral("esl"), QStringLiteral("GB/T"),
        QStringLiteral("SM2"), QStringLiteral("DER"), QStringLiteral("ASCII"), QStringLiteral("UTC"),
        QStringLiteral("2026-12-16T08:00:00"), QStringLiteral("p12"), QStringLiteral("JSON"), QStringLiteral("json"),
        QStringLiteral("stamps"), QStringLiteral("design"), QStringLiteral("preset"), QStringLiteral("text"),
        QStringLiteral("under"), QStringLiteral("serial"), QStringLiteral("title"), QStringLiteral("pages"),
        QStringLiteral("page"), QStringLiteral("at-text"), QStringLiteral("at"), QStringLiteral("offset"),
        QStringLiteral("occurrence"), QStringLiteral("straddle"), QStringLiteral("red"), QStringLiteral("blue"),
        QStringLiteral("auto"), QStringLiteral("seal.json"), QStringLiteral("JPEG"), QStringLiteral("TIFF") };
    // The names of columns, fields, choices and presets come from the program's own tables, so a
    // new one is allowed here without a change to the list.
    typed << chopmark::design::rowListColumns();
    for (const chopmark::design::DesignField& field : chopmark::design::designFields())
        typed << field.name << field.choices;
    for (const chopmark::design::PresetName& preset : chopmark::design::presetNames())
        typed << preset.alias;
    // The words become part of a pattern, and some hold characters with a meaning there, such as
    // the dot in seal.json.
    for (QString& word : typed)
        word = QRegularExpression::escape(word);
    // Longest first, because an alternation takes the first word that fits. With "DEG" before
    // "DEG,MM", only the letters would go and the comma would stay behind to fail the check below.
    std::sort(typed.begin(), typed.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // The look to both sides keeps a short word from being cut out of a longer one: "at" must not
    // be taken from "format", or the rest of an English word could slip through in pieces.
    rest.remove(QRegularExpression(
        QStringLiteral("(?<![A-Za-z])(") + typed.join(QLatin1Char('|')) + QStringLiteral(")(?![A-Za-z])")));
    // Takes the options with the comma that follows a short name, then placeholders, formats and
    // units. An option that is also a listed word, such as --page, has lost its letters by now and
    // leaves only its dashes, which the checks do not mind.
    rest.remove(QRegularExpression(QStringLiteral(
        R"(chopmark-render|--?[A-Za-z]+(-[a-z]+)?,?|%[ntp]|\b(png|svg|pdf|PNG|SVG|PDF|N|MM|UTF-8|GBK|MiB)\b)")));
    const QRegularExpressionMatch english = QRegularExpression(QStringLiteral("[A-Za-z]+")).match(rest);
    QVERIFY2(!english.hasMatch(), qPrintable(english.captured()));
    // Colons that belong to an address or a time have already gone with their whole word, so one
    // found here is punctuation.
    QVERIFY(!rest.contains(QLatin1Char(':'))); // the Chinese colon, as in the window's messages
    QVERIFY(!rest.contains(QLatin1Char(',')));
    QVERIFY(!rest.contains(QLatin1Char('(')));
}

// Checks the width of each line, that the descriptions line up, and that the number of options is
// as expected. Widths are counted in terminal columns and not in characters, as a line of 45 hanzi
// would be 90 columns wide.
void TestCliCommandLine::usageFitsATerminal()
{
    const QStringList lines = QString::fromStdString(usageText()).split(QLatin1Char('\n'));
    int descriptions = -1; // the column where the options' descriptions start
    int options = 0;
    for (const QString& line : lines) {
        QVERIFY2(columns(line) <= 80, qPrintable(line));
        // Headings and running text start further left; only their width matters.
        if (!line.startsWith(QLatin1String("  ")))
            continue;
        // Names too long for the column stand alone, their description on the next line.
        if (QRegularExpression(QStringLiteral(R"(^\s+-\S+( \S+)?$)")).match(line).hasMatch()) {
            // Counted here because the line has no description that could be measured; the one
            // below it is measured as a line carried on.
            ++options;
            continue;
        }
        // An option line: its names, then at least two spaces; or a description carried on.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral(R"(^(\s+-\S.*?\s{2,}|\s{6,}))")).match(line);
        // Indented text that is neither an option nor carried on far enough has no column to
        // compare.
        if (!m.hasMatch())
            continue;
        // Measures the names together with the gap behind them, up to where the description
        // begins. The first such line sets the column, and the others have to agree with it.
        const int column = columns(m.captured(1));
        if (descriptions < 0)
            descriptions = column;
        QVERIFY2(column == descriptions, qPrintable(line));
        // A carried-on line also gets this far, so only lines that begin with a dash are counted
        // as options.
        options += line.trimmed().startsWith(QLatin1Char('-')) ? 1 : 0;
    }
    // the classic seal's, stamping's, signing's, OFD signing's, electronic seals', drawing OFD
    // documents', taking a seal off a scan, then those of designs
    QCOMPARE(options, 11 + 14 + 15 + 1 + 9 + 2 + 6 + 19);
    // Counted from zero: 23 columns of names and spaces, with the description starting in the next
    // one.
    QCOMPARE(descriptions, 23);
}

// Parsing and the usage text need no application object, so the tests run without one and without
// a display.
QTEST_APPLESS_MAIN(TestCliCommandLine)
#include "tst_cli_command_line.moc"
