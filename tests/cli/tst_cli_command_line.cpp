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

// A stamping line that is right in itself, for the signing options to join.
const QStringList kStamp { "张三", "--stamp", "in.pdf", "--page", "1", "--at", "50,50", "-o", "out.pdf" };

// Every signing field that is set, as name=value (flags by name alone), so
// that a row shows what it expects and nothing else may be set.
QStringList setFields(const SignOptions& s)
{
    QStringList fields;
    const auto add = [&fields](const char* name, const std::optional<std::string>& value) {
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
    void signing_data();
    void signing();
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

void TestCliCommandLine::signing_data()
{
    QTest::addColumn<QStringList>("args"); // after kStamp
    QTest::addColumn<QStringList>("fields"); // as setFields gives them, in its order

    QTest::newRow("PKCS#12, everything a signature can say")
        << QStringList { "--sign", "me.p12", "--sign-password-file", "pw.txt", "--reason", "同意", "--location", "北京",
               "--allow-expired", "--certify", "--timestamp", "https://127.0.0.1:8443/tsa", "--ltv" }
        << QStringList { "certificate=me.p12", "passwordFile=pw.txt", "reason=同意", "location=北京",
               "timestampUrl=https://127.0.0.1:8443/tsa", "allowExpired", "certify", "ltv" };
    QTest::newRow("PEM key and chain, options before the key")
        << QStringList { "--sign-cert=chain.pem", "--sign-password", "secret", "--sign-key", "key.pem" }
        << QStringList { "keyFile=key.pem", "certificateChain=chain.pem", "password=secret" };
    QTest::newRow("token, its certificate read from it")
        << QStringList { "--pkcs11", "/usr/lib/softhsm/libsofthsm2.so", "--token", "我的 UKey", "--key=签名密钥" }
        << QStringList { "pkcs11Module=/usr/lib/softhsm/libsofthsm2.so", "tokenLabel=我的 UKey", "keyLabel=签名密钥" };
    QTest::newRow("token, its certificate from a file, PIN from a file")
        << QStringList { "--key", "k", "--token", "t", "--pkcs11", "p11.so", "--sign-cert", "chain.pem",
               "--sign-password-file", "pin.txt" }
        << QStringList { "certificateChain=chain.pem", "pkcs11Module=p11.so", "tokenLabel=t", "keyLabel=k",
               "passwordFile=pin.txt" };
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
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.command.action, Action::Stamp);
    QVERIFY(parsed.command.sign.signing());
    QCOMPARE(setFields(parsed.command.sign), fields);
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
    QTest::newRow("chain alone") << (kStamp + QStringList { "--sign-cert", "chain.pem" })
                                 << "选项 --sign-cert 只能与 --sign-key 或 --pkcs11 同用";
    QTest::newRow("chain with a PKCS#12 file") << (kStamp + QStringList { "--sign", "me.p12", "--sign-cert", "c.pem" })
                                               << "选项 --sign-cert 只能与 --sign-key 或 --pkcs11 同用";
    QTest::newRow("token label without a module")
        << (kStamp + QStringList { "--token", "t", "--sign", "me.p12" }) << "选项 --token 只能与 --pkcs11 同用";
    QTest::newRow("key label without a module")
        << (kStamp + pem + QStringList { "--key", "k" }) << "选项 --key 只能与 --pkcs11 同用";
    QTest::newRow("module without a token") << (kStamp + QStringList { "--pkcs11", "p11.so", "--key", "k" })
                                            << "--pkcs11 要与 --token 同用：请用 --token 给出令牌的标签";
    QTest::newRow("module without a key") << (kStamp + QStringList { "--pkcs11", "p11.so", "--token", "t" })
                                          << "--pkcs11 要与 --key 同用：请用 --key 给出令牌中私钥的标签";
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
    for (const char* option : { "--output", "-o,", "--format", "--scale", "--diameter", "--dpi", "--transparent",
             "--list", "--layout", "--fonts", "--help", "--version", "%n", "%t", "0.05 到 32", "10 到 9600",
             "1 到 1000", "--sign ", "PKCS#12", "--sign-key", "--sign-cert", "--pkcs11", "PKCS#11", "--token", "--key ",
             "--certify", "--timestamp", "--ltv", "--verify", "B-B", "B-T", "B-LT" })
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
    // stamping. Signing keeps the names of its standards, of the key's file
    // format and of the UKey as users know them, and the schemes of a
    // time-stamp authority's address.
    QString rest = QString::fromStdString(usageText());
    QStringList typed { QStringLiteral("csv"), QStringLiteral("#rrggbb"), QStringLiteral("x"), QStringLiteral("X,Y"),
        QStringLiteral("Y"), QStringLiteral("1,3-5"), QStringLiteral("2-last"), QStringLiteral("last"),
        QStringLiteral("all"), QStringLiteral("PKCS#12"), QStringLiteral("PKCS#11"), QStringLiteral("PEM"),
        QStringLiteral("UKey"), QStringLiteral("PIN"), QStringLiteral("http://"), QStringLiteral("https://"),
        QStringLiteral("RFC"), QStringLiteral("PAdES"), QStringLiteral("B-B"), QStringLiteral("B-T"),
        QStringLiteral("B-LT") };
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
    QCOMPARE(options, 11 + 7 + 15 + 19); // the classic seal's, stamping's, signing's, then those of designs
    QCOMPARE(descriptions, 23);
}

QTEST_APPLESS_MAIN(TestCliCommandLine)
#include "tst_cli_command_line.moc"
