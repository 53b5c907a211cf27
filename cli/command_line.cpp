/*
 * Turns the arguments of chopmark-render into a ParsedCommandLine in two passes. parseCommandLine
 * first walks the arguments from left to right, looks each option up in a table and lets
 * Parser::apply store its value in the command, while Given keeps what later checks need, such as
 * the first option met of each group. Once the options have been read, a fixed chain of tests
 * picks the mode, and that mode's settle function refuses combinations that do not fit and derives
 * the final values. This is why options may come in any order. The first error found is the one
 * reported. The help and version texts are built at the end.
 */
#include "command_line.h"

#include "design_options.h"
#include "design_presets.h"
#include "seal_face.h"
#include "seal_file.h"
#include "shown_text.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#ifndef CHOPMARK_VERSION
#error "CHOPMARK_VERSION must be defined by the build"
#endif

namespace chopmark::cli {
namespace {

// One value per option that apply knows. Named is the exception: it has no row in kOptions and
// stands for the whole table of named design options, with the actual option passed to apply
// beside it.
enum class Option {
    Output,
    Format,
    Scale,
    Diameter,
    Dpi,
    List,
    Transparent,
    Layout,
    Fonts,
    Help,
    Version,
    Preset,
    Design,
    SaveDesign,
    Check,
    Aged,
    Size,
    Field,
    Named,
    Stamp,
    Page,
    At,
    AtText,
    Occurrence,
    Offset,
    Plan,
    Straddle,
    StraddleEdge,
    StraddleMax,
    Vary,
    InkBlend,
    Password,
    PasswordFile,
    Sign,
    SignKey,
    SignCert,
    Pkcs11,
    Token,
    Key,
    SignPassword,
    SignPasswordFile,
    Reason,
    Location,
    AllowExpired,
    Certify,
    Timestamp,
    Ltv,
    Verify,
    MakeEseal,
    Maker,
    MakerPasswordFile,
    Owner,
    OwnerPasswordFile,
    EsealId,
    ValidFrom,
    ValidUntil,
    ShowEseal,
    Eseal,
    Render,
    ToPdf,
    Extract,
    ScanDpi,
    Colour
};

// One row of the option table. takesValue is a promise to Parser::apply: parseCommandLine reads it
// to decide whether to fetch a value, and apply dereferences the value of such an option without
// testing it again.
struct OptionName {
    std::string_view longName;
    char shortName; // 0 when there is none
    Option option;
    bool takesValue;
};

// A new option needs an enumerator, a row here and a case in Parser::apply. If its case reads
// *value, the row must say true, or apply would dereference an empty optional. The command modes
// that check a list of allowed options (--extract, --render, --to-pdf) refuse a new one until it
// is added to their lists.
constexpr OptionName kOptions[] = {
    { "output", 'o', Option::Output, true },
    { "format", 'f', Option::Format, true },
    { "scale", 0, Option::Scale, true },
    { "diameter", 0, Option::Diameter, true },
    { "dpi", 0, Option::Dpi, true },
    { "list", 0, Option::List, true },
    { "transparent", 0, Option::Transparent, false },
    { "layout", 0, Option::Layout, false },
    { "fonts", 0, Option::Fonts, false },
    { "help", 'h', Option::Help, false },
    { "version", 'V', Option::Version, false },
    { "preset", 0, Option::Preset, true },
    { "design", 0, Option::Design, true },
    { "save-design", 0, Option::SaveDesign, true },
    { "check", 0, Option::Check, false },
    { "aged", 0, Option::Aged, false },
    { "size", 0, Option::Size, true },
    { "field", 0, Option::Field, true },
    { "stamp", 0, Option::Stamp, true },
    { "page", 0, Option::Page, true },
    { "at", 0, Option::At, true },
    { "at-text", 0, Option::AtText, true },
    { "occurrence", 0, Option::Occurrence, true },
    { "offset", 0, Option::Offset, true },
    { "plan", 0, Option::Plan, true },
    { "straddle", 0, Option::Straddle, false },
    { "straddle-edge", 0, Option::StraddleEdge, true },
    { "straddle-max", 0, Option::StraddleMax, true },
    { "vary", 0, Option::Vary, true },
    { "ink-blend", 0, Option::InkBlend, false },
    { "password", 0, Option::Password, true },
    { "password-file", 0, Option::PasswordFile, true },
    { "sign", 0, Option::Sign, true },
    { "sign-key", 0, Option::SignKey, true },
    { "sign-cert", 0, Option::SignCert, true },
    { "pkcs11", 0, Option::Pkcs11, true },
    { "token", 0, Option::Token, true },
    { "key", 0, Option::Key, true },
    { "sign-password", 0, Option::SignPassword, true },
    { "sign-password-file", 0, Option::SignPasswordFile, true },
    { "reason", 0, Option::Reason, true },
    { "location", 0, Option::Location, true },
    { "allow-expired", 0, Option::AllowExpired, false },
    { "certify", 0, Option::Certify, false },
    { "timestamp", 0, Option::Timestamp, true },
    { "ltv", 0, Option::Ltv, false },
    { "verify", 0, Option::Verify, true },
    { "make-eseal", 0, Option::MakeEseal, true },
    { "maker", 0, Option::Maker, true },
    { "maker-password-file", 0, Option::MakerPasswordFile, true },
    { "owner", 0, Option::Owner, true },
    { "owner-password-file", 0, Option::OwnerPasswordFile, true },
    { "eseal-id", 0, Option::EsealId, true },
    { "valid-from", 0, Option::ValidFrom, true },
    { "valid-until", 0, Option::ValidUntil, true },
    { "show-eseal", 0, Option::ShowEseal, true },
    { "eseal", 0, Option::Eseal, true },
    { "render", 0, Option::Render, true },
    { "to-pdf", 0, Option::ToPdf, true },
    { "extract", 0, Option::Extract, true },
    { "scan-dpi", 0, Option::ScanDpi, true },
    { "colour", 0, Option::Colour, true },
};

// The named design options all take a value and are read by their own table.
constexpr OptionName kNamedDesignOption { "", 0, Option::Named, true };

// Names must match in full and in case: `--out` does not stand for `--output`. Null sends the
// caller on to the named design options. The pointer goes into the constant table, so it stays
// valid for the whole run.
const OptionName* findLong(std::string_view name)
{
    for (const OptionName& o : kOptions) {
        if (o.longName == name)
            return &o;
    }
    return nullptr;
}

const OptionName* findShort(char name)
{
    // The test against 0 keeps a NUL character from matching the first of the many rows that have
    // no short form.
    for (const OptionName& o : kOptions) {
        if (o.shortName != 0 && o.shortName == name)
            return &o;
    }
    return nullptr;
}

// A finite number, and nothing else in the text.
std::optional<double> finiteNumber(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Each test catches something else: `300x` leaves ptr short of the end, `1e999` sets ec as out
    // of range, and `inf` or `nan` are read by from_chars without complaint and stopped by
    // isfinite. from_chars takes neither a leading space nor a leading `+`, and it expects a point
    // as the decimal sign whatever the locale.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A number for messages: as short as it can be without rounding it to a
// neighbouring value that would look allowed.
std::string shownNumber(double value)
{
    // Six significant digits with sign, point and exponent, such as `-1.23457e+308`, take 13
    // characters, so 32 are enough for a double in this format.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string rangeText(NumberRange range)
{
    return shownNumber(range.lowest) + " 到 " + shownNumber(range.highest);
}

// The time-stamp authority is asked over HTTP only; any other scheme (a
// file, ftp) is refused before a document is even opened. The scheme is
// matched regardless of case, as URLs allow.
bool httpUrl(std::string_view url)
{
    for (const std::string_view scheme : { std::string_view("http://"), std::string_view("https://") }) {
        if (url.size() <= scheme.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
        if (same)
            return true;
    }
    return false;
}

// The options a signing key comes from; exactly one of them is given.
constexpr std::string_view kKeySources = "--sign、--sign-key 或 --pkcs11";

// Everything the options said, before the size is worked out from them.
struct Given {
    // These stay optional so that the settle functions can tell an option that was not given from
    // one given with the default value: the default depends on the mode, and some modes refuse the
    // option outright.
    std::optional<double> scale;
    std::optional<double> diameter;
    std::optional<double> dpi;
    std::string dpiText; // as given, for messages: its range is known only once every option is read
    bool layout = false;
    // Each of these `first...` strings is empty until an option of its group is met, so it serves
    // both as the flag that one was given and as the name to show in the message.
    std::string firstStampOption; // the first option that only --stamp takes, for messages
    std::string firstSignOption; // the first option that only signing takes
    std::string firstSignNeeds; // what firstSignOption needs besides --stamp, for messages
    std::string firstTokenOption; // the first of --token and --key, which only --pkcs11 takes
    // --seed also seeds --vary, which the 姓名章 and a plan take without any
    // other design option: it is kept apart from the design's own options.
    std::optional<unsigned long long> seed;
    std::string firstSealOption; // the first design option other than --seed
    std::string firstMakingOption; // the first option that only --make-eseal takes
    std::string firstExtractOption; // the first option that only --extract takes
    // Repeats are kept too. A second --render overwrites the first one's value in the command, so
    // this list is the only trace of there having been two.
    std::vector<std::pair<Option, std::string>> seen; // every option met, as spelled, for the commands that take few
};

// The 姓名章 preset by any of its names: the window's own seal.
bool isNamePreset(const std::string& name)
{
    // Spaces around the name are dropped; the Chinese name must match exactly, the alias in any
    // case. Presets of other kinds are passed over even when their name matches.
    const QString wanted = QString::fromStdString(name).trimmed();
    for (const design::PresetName& preset : design::presetNames()) {
        if (preset.kind == design::SealKind::Name
            && (wanted == preset.chinese || wanted.compare(preset.alias, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

// Fills the command during the first pass and checks it as a whole in the second. Its methods
// share two things: result_, which becomes the answer, and given_, the notes that do not leave
// this class except through two getters. apply must have seen the options before a settle function
// runs, since those decide by what is absent as much as by what is present.
class Parser {
public:
    explicit Parser(ParsedCommandLine& result)
        : result_(result)
    {
    }

    // False once an error has been set or --help or --version was met.
    bool apply(const OptionName& o, std::string_view spelled, std::optional<std::string_view> value,
        const NamedDesignOption* named = nullptr)
    {
        CommandLine& c = result_.command;
        // An empty value, as in `--dpi=` or a quoted empty argument, is refused here for every
        // option that takes one. The cases below therefore get at least one character, and a
        // stored string that is still empty means that the option was not given.
        if (o.takesValue && value->empty())
            return fail("选项 " + std::string(spelled) + " 需要一个值");
        // Noted before the value is looked at, so the list follows the order of the command line.
        given_.seen.emplace_back(o.option, spelled);
        DesignOptions& d = c.design;
        switch (o.option) {
        case Option::Preset:
            d.preset = std::string(*value);
            return true;
        case Option::Design:
            d.file = std::string(*value);
            return true;
        case Option::SaveDesign:
            d.saveTo = std::string(*value);
            return designOnly(spelled);
        case Option::Check:
            d.check = true;
            return designOnly(spelled);
        case Option::Aged:
            d.aged = true;
            return designOnly(spelled);
        case Option::Size:
            // The pattern of many cases below: the `...Only` helper notes the option and returns
            // true, then ok turns the reader's problem text into a failure. Whether the option
            // fits the mode is not judged here, so `--page 3 --stamp a.pdf` works as well as the
            // other order.
            return designOnly(spelled) && ok(addSizeSetting(*value, d.settings));
        case Option::Field:
            return designOnly(spelled) && ok(addFieldSetting(*value, d.settings));
        case Option::Named:
            if (named->name == "seed") {
                if (!ok(addNamedSetting(*named, *value, d.settings)))
                    return false;
                // Reads back the setting that addNamedSetting has just appended, so the seed has
                // passed its checks by now. This line must stay behind the ok test: after a
                // failure the last setting could be another option's, or there could be none.
                given_.seed = static_cast<unsigned long long>(d.settings.back().value.toDouble());
                // false leaves firstSealOption alone. A seed by itself then does not count as
                // shaping a seal, which lets `--stamp` with `--vary` and `--seed` go through
                // without a preset or design.
                return designOnly(spelled, false);
            }
            return designOnly(spelled) && ok(addNamedSetting(*named, *value, d.settings));
        case Option::Output:
            c.output = std::string(*value);
            return true;
        case Option::List:
            c.listFiles.emplace_back(*value);
            return true;
        case Option::Format:
            c.format = render::sealFormatFromName(QString::fromStdString(std::string(*value)));
            if (!c.format)
                return fail("选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(*value)
                    + "（只能是 png、svg 或 pdf）");
            return true;
        case Option::Scale:
            return number(spelled, *value, kScaleRange, given_.scale);
        case Option::Diameter:
            return number(spelled, *value, kDiameterRange, given_.diameter);
        case Option::Dpi:
            // Its range is that of what is drawn: checked by dpiInRange.
            given_.dpiText = std::string(*value);
            given_.dpi = finiteNumber(*value);
            if (!given_.dpi)
                return fail("选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(*value) + "（须为一个数）");
            return true;
        case Option::Transparent:
            c.exportOptions.transparent = true;
            return true;
        case Option::Layout:
            c.action = Action::Layout;
            // Kept beside the action because the action does not last: a later --fonts or a settle
            // function overwrites it. The modes that refuse --layout look at this flag instead.
            given_.layout = true;
            return true;
        case Option::Fonts:
            c.action = Action::Fonts;
            return true;
        case Option::Stamp:
            // --stamp may be repeated, so documents are gathered in the order given, while most
            // other options simply keep their last value.
            c.stamp.inputs.emplace_back(*value);
            return true;
        case Option::Page:
            return stampOnly(spelled) && ok(readStampPages(*value, c.stamp));
        case Option::At:
            return stampOnly(spelled) && ok(readStampPosition(*value, c.stamp));
        case Option::AtText:
            return stampOnly(spelled) && ok(readStampText(*value, c.stamp));
        case Option::Occurrence:
            return stampOnly(spelled) && ok(readStampOccurrence(*value, c.stamp));
        case Option::Offset:
            return stampOnly(spelled) && ok(readStampOffset(*value, c.stamp));
        case Option::Plan:
            c.stamp.plan = std::string(*value);
            return stampOnly(spelled);
        case Option::Straddle:
            c.stamp.straddle = true;
            return stampOnly(spelled);
        case Option::StraddleEdge:
            return stampOnly(spelled) && ok(readStraddleEdge(*value, c.stamp));
        case Option::StraddleMax:
            return stampOnly(spelled) && ok(readStraddleMax(*value, c.stamp));
        case Option::Vary:
            return stampOnly(spelled) && ok(readStampVariation(*value, c.stamp));
        case Option::InkBlend:
            c.stamp.inkBlend = true;
            return stampOnly(spelled);
        case Option::Password:
            c.stamp.password = std::string(*value);
            return stampOnly(spelled);
        case Option::PasswordFile:
            c.stamp.passwordFile = std::string(*value);
            return stampOnly(spelled);
        case Option::Sign:
            // The three sources of a key are noted as stamp options, not as signing options.
            // Without --stamp the message then says that --stamp is missing; the signing group is
            // for options that need a key source as well.
            c.sign.certificate = std::string(*value);
            return stampOnly(spelled);
        case Option::SignKey:
            c.sign.keyFile = std::string(*value);
            return stampOnly(spelled);
        case Option::Pkcs11:
            c.sign.pkcs11Module = std::string(*value);
            return stampOnly(spelled);
        case Option::SignCert:
            c.sign.certificateChain = std::string(*value);
            // Names its own partners for the message, since --sign brings its certificate in the
            // same file and is no partner for this option.
            return signOnly(spelled, "--sign-key 或 --pkcs11");
        case Option::Token:
            c.sign.tokenLabel = std::string(*value);
            return tokenOnly(spelled);
        case Option::Key:
            c.sign.keyLabel = std::string(*value);
            return tokenOnly(spelled);
        case Option::SignPassword:
            c.sign.password = std::string(*value);
            return signOnly(spelled);
        case Option::SignPasswordFile:
            c.sign.passwordFile = std::string(*value);
            return signOnly(spelled);
        case Option::Reason:
            c.sign.reason = std::string(*value);
            return signOnly(spelled);
        case Option::Location:
            c.sign.location = std::string(*value);
            return signOnly(spelled);
        case Option::AllowExpired:
            c.sign.allowExpired = true;
            return signOnly(spelled);
        case Option::Certify:
            c.sign.certify = true;
            return signOnly(spelled);
        case Option::Timestamp:
            if (!httpUrl(*value))
                return fail("选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(*value)
                    + "（只能是 http:// 或 https:// 开头的网址）");
            c.sign.timestampUrl = std::string(*value);
            return signOnly(spelled);
        case Option::Ltv:
            c.sign.ltv = true;
            return signOnly(spelled);
        case Option::Verify:
            c.verify = std::string(*value);
            return true;
        case Option::MakeEseal:
            c.eseal.makeTo = std::string(*value);
            return true;
        case Option::Maker:
            c.eseal.maker = std::string(*value);
            return makingOnly(spelled);
        case Option::MakerPasswordFile:
            c.eseal.makerPasswordFile = std::string(*value);
            return makingOnly(spelled);
        case Option::Owner:
            c.eseal.owner = std::string(*value);
            return makingOnly(spelled);
        case Option::OwnerPasswordFile:
            c.eseal.ownerPasswordFile = std::string(*value);
            return makingOnly(spelled);
        case Option::EsealId:
            c.eseal.id = std::string(*value);
            return makingOnly(spelled);
        case Option::ValidFrom:
            return makingOnly(spelled) && ok(readEsealDate(spelled, *value, false, c.eseal.validFrom));
        case Option::ValidUntil:
            return makingOnly(spelled) && ok(readEsealDate(spelled, *value, true, c.eseal.validUntil));
        case Option::ShowEseal:
            c.eseal.show = std::string(*value);
            return true;
        case Option::Eseal:
            c.eseal.seal = std::string(*value);
            return stampOnly(spelled);
        case Option::Render:
            c.ofdDraw.renderFrom = std::string(*value);
            return true;
        case Option::ToPdf:
            c.ofdDraw.pdfFrom = std::string(*value);
            return true;
        case Option::Extract:
            c.extract.scan = std::string(*value);
            return true;
        case Option::ScanDpi:
            return extractOnly(spelled) && number(spelled, *value, kScanDpiRange, c.extract.scanDpi);
        case Option::Colour:
            if (*value == "red")
                c.extract.ink = ExtractInk::Red;
            else if (*value == "blue")
                c.extract.ink = ExtractInk::Blue;
            else if (*value == "auto")
                c.extract.ink = ExtractInk::Auto;
            else
                return fail("选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(*value)
                    + "（只能是 red、blue 或 auto）");
            return extractOnly(spelled);
        case Option::Help:
            c.action = Action::Help;
            // False without an error ends the walk at once. `--help --bogus` therefore shows the
            // help, while `--bogus --help` reports the unknown option, because that comes first.
            return false;
        case Option::Version:
            c.action = Action::Version;
            return false;
        }
        return true;
    }

    [[nodiscard]] const std::string& firstMakingOption() const { return given_.firstMakingOption; }
    [[nodiscard]] const std::string& firstExtractOption() const { return given_.firstExtractOption; }

    // Pages of an OFD document are drawn at 1 to 2400 dpi, seals at 10 to 9600.
    bool dpiInRange()
    {
        // Runs after the walk because --render or --to-pdf may follow --dpi. With `--dpi 5
        // --render a.ofd` the 5 is allowed, while for a seal the same 5 is below the lowest value.
        // The message shows the text as typed, not the number read from it.
        const OfdDrawOptions& o = result_.command.ofdDraw;
        const NumberRange range = o.renderFrom || o.pdfFrom ? kOfdDpiRange : kDpiRange;
        if (given_.dpi && (*given_.dpi < range.lowest || *given_.dpi > range.highest))
            return fail(
                "选项 --dpi 的值超出范围：" + shownInQuotes(given_.dpiText) + "（须在 " + rangeText(range) + " 之间）");
        return true;
    }

    // --render and --to-pdf draw one OFD document: only the pages, the dpi
    // (of pictures) and the file to write go with them.
    void settleOfdDrawing()
    {
        CommandLine& c = result_.command;
        OfdDrawOptions& o = c.ofdDraw;
        if (o.renderFrom && o.pdfFrom)
            return (void)fail("--render 和 --to-pdf 不能同时使用");
        const bool pictures = o.renderFrom.has_value();
        const std::string name = pictures ? "--render" : "--to-pdf";
        c.action = pictures ? Action::RenderOfd : Action::OfdToPdf;
        int documents = 0;
        // A list of what is allowed rather than of what is forbidden: an option not named here
        // ends the command, including one added to the table later. --page and --dpi pass only for
        // --render, as --to-pdf has neither.
        for (const auto& [option, spelled] : given_.seen) {
            if (option == Option::Render || option == Option::ToPdf) {
                if (++documents > 1)
                    return (void)fail(name + " 一次只画一份文档");
                continue;
            }
            if (option == Option::Output || (pictures && (option == Option::Page || option == Option::Dpi)))
                continue;
            return (void)fail(
                name + " 只能与 " + (pictures ? "--page、--dpi 和 -o" : "-o") + " 同用，不能与 " + spelled + " 同用");
        }
        if (!c.texts.empty())
            return (void)fail(name + " 画的是 OFD 文档，不能再给名字 " + shownInQuotes(c.texts.front()));
        // A file name is required because there is no default one in this mode, and `-` is refused
        // since the result is not written to standard output.
        if (!c.output || c.output->empty() || *c.output == "-")
            return (void)fail(pictures ? "--render 要用 -o 指定写入的 PNG 文件；画多页时文件名中要有 %p，代表页码"
                                       : "--to-pdf 要用 -o 指定写入的 PDF 文件");
        if (pictures) {
            // --page has a single reader, which stores into the stamp options. The pages are moved
            // from there to where drawing looks for them, so that nothing of stamping is left in
            // the command. Without --dpi the default already in o.dpi stands.
            o.pages = c.stamp.pages;
            c.stamp.pages.reset();
            o.dpi = given_.dpi.value_or(o.dpi);
        }
    }

    // --extract takes one seal off one scan: only the page, the seal's size
    // (one way of knowing it), its ink and the file to write go with it.
    void settleExtract()
    {
        CommandLine& c = result_.command;
        ExtractOptions& e = c.extract;
        c.action = Action::Extract;
        int scans = 0;
        std::vector<std::string> sizes;
        // As for OFD drawing, every option met is held against a short list of allowed ones. --dpi
        // is not among them: the resolution of the scan is given by --scan-dpi.
        for (const auto& [option, spelled] : given_.seen) {
            if (option == Option::Extract) {
                if (++scans > 1)
                    return (void)fail("--extract 一次只从一张图片提取印章");
                continue;
            }
            if (option == Option::Diameter || option == Option::Size || option == Option::ScanDpi) {
                // Only different spellings are collected. `--size` given twice is still one way of
                // stating the size, and the last one holds, but `--size` with `--scan-dpi` makes
                // two entries and is refused below with both names.
                if (std::find(sizes.begin(), sizes.end(), spelled) == sizes.end())
                    sizes.push_back(spelled);
                continue;
            }
            if (option == Option::Output || option == Option::Page || option == Option::Colour)
                continue;
            return (void)fail("--extract 只能与 --page、--diameter、--size、--scan-dpi、--colour 和 -o 同用，不能与 "
                + spelled + " 同用");
        }
        if (sizes.size() > 1)
            return (void)fail(sizes[0] + " 和 " + sizes[1] + " 不能同时使用：印章的大小只要一种给法");
        if (!c.texts.empty())
            return (void)fail("--extract 从图片提取印章，不能再给名字 " + shownInQuotes(c.texts.front()));
        if (c.stamp.pages) {
            const std::vector<stamp::PageSpan>& spans = c.stamp.pages->spans;
            // Accepts exactly one page number. `2` gives one span with first and last equal; `1,3`
            // gives two spans, `1-3` a span whose ends differ, and odd or even pages a parity
            // other than Any.
            if (spans.size() != 1 || spans[0].first != spans[0].last || spans[0].first < 1
                || spans[0].parity != stamp::PageParity::Any)
                return (void)fail("--extract 的 --page 只能是一个页码，如 --page 2");
            e.page = spans[0].first;
            c.stamp.pages.reset();
        }
        if (given_.diameter) {
            // number() has already checked the diameter, but against the wider range for drawing.
            // By the limits in the help text, 400 mm passes there (1 to 1000) and is stopped here
            // (5 to 300).
            if (*given_.diameter < kExtractSideRange.lowest || *given_.diameter > kExtractSideRange.highest)
                return (void)fail("印章的外径（--diameter）须在 " + rangeText(kExtractSideRange) + " 毫米之间");
            e.diameterMm = given_.diameter;
        }
        // --size was read as settings of a design's shape, as for any other command. Width and
        // height are picked out of them here; if --size was repeated, the later pair overwrites
        // the earlier.
        for (const FieldSetting& setting : c.design.settings) {
            if (setting.field == QStringLiteral("shape.width"))
                e.widthMm = setting.value.toDouble();
            else if (setting.field == QStringLiteral("shape.height"))
                e.heightMm = setting.value.toDouble();
        }
        // The sizes now live in the extract options. Clearing both keeps the command from also
        // looking like one that changes a design.
        c.design.settings.clear();
        c.design.firstDesignOption.clear();
        if (!c.output || c.output->empty() || *c.output == "-")
            return (void)fail("--extract 要用 -o 指定写入的文件：.png、.svg、.pdf 或 .seal.json");
        if (!extractOutputOf(*c.output))
            return (void)fail(
                "-o 的文件名要以 .png、.svg、.pdf 或 .seal.json 结尾，以此决定写成什么：" + shownInQuotes(*c.output));
    }

    // Keeps the first message and ignores later ones, since what follows an error is often only
    // its consequence. It returns false so that apply can write `return fail(...)`; the settle
    // functions return nothing and cast the result away to leave in the same statement.
    bool fail(std::string message)
    {
        if (result_.error.empty())
            result_.error = std::move(message);
        return false;
    }

    // A design is drawn at its own size in mm and --dpi; everything else
    // about it was gathered as settings of its fields.
    void settleDesign()
    {
        CommandLine& c = result_.command;
        DesignOptions& d = c.design;
        // parseCommandLine comes here when there is a preset or design, but also when only an
        // option for one was given. In the second case the command is refused with that option's
        // name rather than drawn as the classic seal without it.
        if (!d.active()) {
            if (!d.firstDesignOption.empty())
                fail("选项 " + d.firstDesignOption + " 只能与 --preset 或 --design 同用");
            return;
        }
        if (d.preset && d.file)
            return (void)fail("--preset 和 --design 不能同时使用");
        // A 姓名章 preset with one of these two sizes does not reach this line: settleNamePreset has
        // already taken the preset away.
        if (given_.scale || given_.diameter)
            return (void)fail("--scale 和 --diameter 只用于姓名章的经典画法；印章设计的大小请用 --size");
        if (given_.layout)
            return (void)fail("--layout 只列出姓名章的经典画法，不能与 --preset 或 --design 同用");
        if (d.check && d.saveTo)
            return (void)fail("--check 和 --save-design 不能同时使用");
        c.exportOptions.dpi = given_.dpi.value_or(render::kPrintDpi);
        // A design has its paper as a field, so --transparent becomes a setting beside those from
        // --field and the like. It is added before the --check and --save-design branch, so it is
        // part of those commands too.
        if (c.exportOptions.transparent)
            d.settings.push_back({ QStringLiteral("paper"), QStringLiteral("transparent") });
        if (d.check || d.saveTo) {
            c.action = d.check ? Action::Check : Action::SaveDesign;
            const char* what = d.check ? "--check 只核对尺寸" : "--save-design 只存设计";
            if (c.output)
                return (void)fail(std::string(what) + "，不画图章，不能与 -o 同用");
            if (!c.listFiles.empty() || c.texts.size() > 1)
                return (void)fail(std::string(what) + "，只能有一个名字，不能与 --list 同用");
            // These two actions deal with a single seal, so the name is put into the design
            // itself. When seals are drawn, the names stay in texts. Having none is no error for a
            // design.
            if (!c.texts.empty())
                d.settings.push_back({ QStringLiteral("main.text"), QString::fromStdString(c.texts.front()) });
        }
    }

    // Turns --scale, --diameter and --dpi into the scale and dpi of the files.
    void settleSize()
    {
        render::SealExportOptions& options = result_.command.exportOptions;
        if (given_.scale && given_.diameter) {
            fail("--scale 和 --diameter 不能同时使用");
            return;
        }
        // With --scale the dpi follows the scale unless it is given: the help text states 96 times
        // the scale, so --scale 4 alone means 384 dpi and, with --dpi 300, the scale stays 4 and
        // the files say 300.
        if (given_.scale) {
            options.scale = *given_.scale;
            options.dpi = given_.dpi.value_or(render::kScreenDpi * options.scale);
            return;
        }
        // Without --scale it goes the other way round: diameter and dpi, each with its print
        // default, determine the scale.
        const double diameter = given_.diameter.value_or(render::kPrintRingDiameterMm);
        options.dpi = given_.dpi.value_or(render::kPrintDpi);
        options.scale = render::scaleForRingDiameter(render::SealRing(), diameter, options.dpi);
        // Diameter and dpi can each be within their range while their product is not: 1000 mm at
        // 9600 dpi would be about 377,953 dots across the ring. The scale worked out from them has
        // to meet the same limits as one given by --scale.
        if (options.scale < kScaleRange.lowest || options.scale > kScaleRange.highest) {
            fail("直径 " + shownNumber(diameter) + " 毫米在 " + shownNumber(options.dpi) + " dpi 下得出的缩放比例为 "
                + shownNumber(options.scale) + "，须在 " + rangeText(kScaleRange) + " 之间");
        }
    }

    // One seal on a document: a design, or the classic 姓名章 of one name;
    // or the seals of a plan. Several documents, each on its own.
    void settleStamp()
    {
        CommandLine& c = result_.command;
        DesignOptions& d = c.design;
        StampOptions& s = c.stamp;
        c.action = Action::Stamp;
        // The checks from here to the output path hold for all three ways of stamping, so they
        // come before the branches for an electronic seal and for a plan. Those two leave at once,
        // which is why each repeats the checks of the stamp and signing options for itself.
        if (given_.scale || given_.diameter || given_.dpi)
            return (void)fail("--scale、--diameter 和 --dpi 不用于盖章：图章按真实大小盖上；印章设计的大小请用 --size");
        if (given_.layout || d.check || d.saveTo)
            return (void)fail("--stamp 不能与 --layout、--check 或 --save-design 同用");
        if (!c.listFiles.empty())
            return (void)fail("--stamp 只盖一枚图章，不能与 --list 同用");
        if (c.format && *c.format != render::SealFileFormat::Pdf)
            return (void)fail("盖章的结果是 PDF 文档，--format 只能是 pdf");
        if (!c.output || c.output->empty() || *c.output == "-") {
            if (s.inputs.size() > 1)
                return (void)fail("盖多份文档要用 -o 指定写入结果的文件夹（文件名与原文档相同）");
            return (void)fail("盖章要用 -o 指定写入的 PDF 文件（原文件不会被改动，除非 -o 就是它）");
        }
        if (c.eseal.seal)
            return settleEsealSigning();
        if (s.plan)
            return settlePlan();
        if (!d.active() && !given_.firstSealOption.empty())
            return (void)fail("选项 " + given_.firstSealOption + " 只能与 --preset 或 --design 同用");
        // Without a design, the variation is the only thing left for a seed to act on.
        if (!d.active() && given_.seed && !s.varies())
            return (void)fail("选项 --seed 只能与 --preset、--design 或 --vary 同用");
        if (c.texts.size() > 1)
            return (void)fail("--stamp 只盖一枚图章，只能给一个名字");
        if (!d.active() && c.texts.empty())
            return (void)fail(
                "没有给出名字：请给出姓名章的名字，或用 --preset、--design 选择印章，或用 --plan 给出印章计划");
        if (const std::string problem = stampOptionsProblem(s); !problem.empty())
            return (void)fail(problem);
        if (const std::string problem = signOptionsProblem(); !problem.empty())
            return (void)fail(problem);
        // The seed may serve twice: it is copied for the variation here and, when a design is
        // active, also stays among that design's settings.
        if (s.varies() && given_.seed)
            s.varySeed = given_.seed;
        if (!d.active()) {
            d.preset = "name";
            c.stamp.classic = true;
            // The window's 姓名章 has no impression; its --seed is the variation's alone.
            d.settings.clear();
        }
        if (!c.texts.empty())
            d.settings.push_back({ QStringLiteral("main.text"), QString::fromStdString(c.texts.front()) });
    }

    // The electronic seal brings its own picture: nothing may shape another.
    void settleEsealSigning()
    {
        CommandLine& c = result_.command;
        const StampOptions& s = c.stamp;
        if (s.plan)
            return (void)fail("--eseal 签章只盖电子印章本身，不能与 --plan 同用");
        // firstDesignOption is tested besides firstSealOption because it also records a lone
        // --seed, which an electronic seal has no use for either.
        if (c.design.active() || !given_.firstSealOption.empty() || !c.design.firstDesignOption.empty())
            return (void)fail("电子印章自带印章图片，--eseal 不能与 --preset、--design 或其他印章选项同用");
        if (!c.texts.empty())
            return (void)fail("电子印章自带印章图片，--eseal 不能再给名字 " + shownInQuotes(c.texts.front()));
        // Stamping an electronic seal is itself a signature, so a source for the key is compulsory
        // here, unlike with an ordinary stamp.
        if (!c.sign.signing())
            return (void)fail(
                "--eseal 用电子印章签章，要与 " + std::string(kKeySources) + " 同用，给出印章所有者的私钥");
        if (s.varies() || s.inkBlend)
            return (void)fail("电子印章按其本身的图片签章，不能与 --vary 或 --ink-blend 同用");
        if (const std::string problem = stampOptionsProblem(s); !problem.empty())
            return (void)fail(problem);
        if (const std::string problem = signOptionsProblem(); !problem.empty())
            return (void)fail(problem);
    }

    // Making an electronic seal draws the design (or the 姓名章 of the one
    // name given) once, at the seal's own size: nothing of stamping or of
    // the size of a file applies.
    void settleMakeEseal()
    {
        CommandLine& c = result_.command;
        DesignOptions& d = c.design;
        c.action = Action::MakeEseal;
        const EsealOptions& e = c.eseal;
        if (e.show)
            return (void)fail("--make-eseal 和 --show-eseal 不能同时使用");
        // --sign, --sign-key and --pkcs11 are noted as stamp options, so they are turned away
        // here, before the test of the signing options below.
        if (!c.stamp.inputs.empty() || !given_.firstStampOption.empty())
            return (void)fail("--make-eseal 只制作电子印章，不能与 --stamp 或盖章的选项同用");
        if (c.sign.signing() || (!given_.firstSignOption.empty() && given_.firstSignOption != "--allow-expired"))
            return (void)fail("电子印章由 --maker 的私钥签名，--make-eseal 不能与 " + given_.firstSignOption + " 同用");
        if (given_.scale || given_.diameter || given_.dpi || c.output || c.format || !c.listFiles.empty()
            || given_.layout || d.check || d.saveTo)
            return (void)fail("--make-eseal 按印章的真实大小画印章图片，写入它所给的文件，不能与 -o、--format、"
                              "--scale、--diameter、--dpi、--list、--layout、--check 或 --save-design 同用");
        if (!e.maker)
            return (void)fail("--make-eseal 要用 --maker 给出制章者的 PKCS#12 证书文件（SM2 密钥）");
        if (!e.owner)
            return (void)fail("--make-eseal 要用 --owner 给出印章所有者的证书（PEM 或 PKCS#12 文件）");
        if (c.texts.size() > 1)
            return (void)fail("--make-eseal 只制作一枚电子印章，只能给一个名字");
        if (!d.active() && !given_.firstSealOption.empty())
            return (void)fail("选项 " + given_.firstSealOption + " 只能与 --preset 或 --design 同用");
        if (!d.active() && c.texts.empty())
            return (void)fail("没有给出印章：请用 --preset 或 --design 选择印章，或给出姓名章的名字");
        // With just a name, the 姓名章 preset is chosen on the user's behalf. Any setting left at
        // this point comes from --seed alone and is dropped, then the name is added as the seal's
        // main text.
        if (!d.active()) {
            d.preset = "name";
            d.settings.clear();
        }
        if (!c.texts.empty())
            d.settings.push_back({ QStringLiteral("main.text"), QString::fromStdString(c.texts.front()) });
    }

    // --show-eseal reads one seal; -o may take its picture.
    void settleShowEseal()
    {
        CommandLine& c = result_.command;
        c.action = Action::ShowEseal;
        if (!c.texts.empty() || c.design.active() || !c.design.firstDesignOption.empty() || !c.stamp.inputs.empty()
            || !given_.firstStampOption.empty() || !given_.firstSignOption.empty() || c.eseal.makingOption() || c.format
            || given_.scale || given_.diameter || given_.dpi || !c.listFiles.empty() || given_.layout)
            return (void)fail("--show-eseal 只显示一枚电子印章（-o 可写出它的图片），不能与其他选项或名字同用");
        // -o is optional in this mode, unlike for stamping or extracting: its absence is fine, but
        // if it is there it must name a file, because the listing is what the command prints.
        if (c.output && (c.output->empty() || *c.output == "-"))
            return (void)fail("--show-eseal 的 -o 要给出写入印章图片的 PNG 文件");
    }

    // The plan names every seal and its place; the command line only says
    // how they all go on (ink, variation, edge) and how the result is signed.
    void settlePlan()
    {
        // Reached only through settleStamp, so --layout, --list, the sizes and a missing output
        // have been dealt with by now.
        CommandLine& c = result_.command;
        DesignOptions& d = c.design;
        StampOptions& s = c.stamp;
        if (d.active())
            return (void)fail("印章计划中写明了每枚印章，--plan 不能与 --preset 或 --design 同用");
        if (!given_.firstSealOption.empty())
            return (void)fail("印章计划中写明了每枚印章，--plan 不能与 " + given_.firstSealOption + " 同用");
        if (!c.texts.empty())
            return (void)fail("印章计划中写明了每枚印章的文字，--plan 不能再给名字 " + shownInQuotes(c.texts.front()));
        // Each seal of a plan is described in the plan, so there is no design on the command line
        // that a seed could belong to.
        if (given_.seed && !s.varies())
            return (void)fail("--plan 的印章在计划中写明，--seed 只为 --vary 取种子，要与 --vary 同用");
        if (const std::string problem = stampOptionsProblem(s); !problem.empty())
            return (void)fail(problem);
        if (const std::string problem = signOptionsProblem(); !problem.empty())
            return (void)fail(problem);
        if (given_.seed)
            s.varySeed = given_.seed;
        // The setting that --seed left behind is removed once its number has been copied, so the
        // command carries no design settings next to the plan.
        d.settings.clear();
    }

    // The 姓名章 preset is the window's seal: with --scale or --diameter it
    // is drawn as the plain command draws it, byte for byte.
    void settleNamePreset()
    {
        DesignOptions& d = result_.command.design;
        // Steps in only if the preset is the 姓名章, no design file is given and a size for the
        // classic drawing is. Without --scale or --diameter the preset stays and is drawn as a
        // design by settleDesign.
        if (!d.preset || d.file || !isNamePreset(*d.preset) || !(given_.scale || given_.diameter))
            return;
        if (!d.firstDesignOption.empty()) {
            fail("--scale 和 --diameter 画的是窗口中的姓名章，不能与 " + d.firstDesignOption + " 同用");
            return;
        }
        // Taking the preset away is what changes the path: with no design option noted either,
        // parseCommandLine goes on to settleSize and treats the command as one without --preset.
        d.preset.reset();
    }

    void refuseStrayStampOptions()
    {
        // Called when no mode that could use these options was asked for. Stamp options go first;
        // as --pkcs11 is one of them, `--pkcs11 m --token t` is reported under --pkcs11, and the
        // second message is left for a --token or --key that stands alone.
        if (!given_.firstStampOption.empty())
            fail("选项 " + given_.firstStampOption + " 只能与 --stamp 同用");
        else if (!given_.firstTokenOption.empty())
            fail("选项 " + given_.firstTokenOption + " 只能与 --stamp 同用，且要有 --pkcs11");
        else if (!given_.firstSignOption.empty())
            fail("选项 " + given_.firstSignOption + " 只能与 --stamp 同用，且要有 " + given_.firstSignNeeds);
    }

    // --verify reads one document and writes nothing.
    void settleVerify(std::size_t argumentCount)
    {
        CommandLine& c = result_.command;
        c.action = Action::Verify;
        if (argumentCount > 2 || !c.texts.empty())
            fail("--verify 只核验一份文档的签名，不能与其他选项或名字同用");
    }

private:
    // The key comes from exactly one place, and each option that shapes the
    // signature has the key it belongs to. Empty when the options agree.
    std::string signOptionsProblem() const
    {
        const SignOptions& s = result_.command.sign;
        const std::pair<bool, std::string_view> sources[] = { { bool(s.certificate), "--sign" },
            { bool(s.keyFile), "--sign-key" }, { bool(s.pkcs11Module), "--pkcs11" } };
        // Filled in the order of the table above, so with several sources the message names the
        // first two in that order, not in the order typed.
        std::vector<std::string_view> given;
        for (const auto& [present, name] : sources) {
            if (present)
                given.push_back(name);
        }
        if (given.size() > 1)
            return std::string(given[0]) + " 和 " + std::string(given[1]) + " 不能同时使用";
        if (!s.pkcs11Module && !given_.firstTokenOption.empty())
            return "选项 " + given_.firstTokenOption + " 只能与 --pkcs11 同用";
        if (s.certificateChain && !s.keyFile && !s.pkcs11Module)
            return "选项 --sign-cert 只能与 --sign-key 或 --pkcs11 同用";
        // Comes after the tests for --token, --key and --sign-cert because those name the exact
        // partner that is missing, while this message can only list all key sources.
        if (!s.signing() && !given_.firstSignOption.empty())
            return "选项 " + given_.firstSignOption + " 只能与 " + std::string(kKeySources) + " 同用";
        // From here on the source is known and its own needs are checked. A key file says nothing
        // about the signer, so the certificate chain is compulsory with it; with --pkcs11 it may
        // be left out, as the help text says that the certificate is then read from the token.
        if (s.keyFile && !s.certificateChain)
            return "--sign-key 要与 --sign-cert 同用：请用 --sign-cert 给出证书链文件（签名人的证书在最前）";
        if (s.pkcs11Module && !s.tokenLabel)
            return "--pkcs11 要与 --token 同用：请用 --token 给出令牌的标签";
        if (s.pkcs11Module && !s.keyLabel)
            return "--pkcs11 要与 --key 同用：请用 --key 给出令牌中私钥的标签";
        // Arguments are readable by every user of the machine while the
        // program runs; a token's PIN must not be one of them.
        if (s.pkcs11Module && s.password)
            return "--sign-password 不能与 --pkcs11 同用：令牌的 PIN 不能写在命令行上（本机的每个用户都能看到），"
                   "请用 --sign-password-file 或在终端上输入";
        if (s.password && s.passwordFile)
            return "--sign-password 和 --sign-password-file 不能同时使用";
        if (s.ltv && !s.timestampUrl)
            return "--ltv 的长期验证建立在时间戳之上：请同用 --timestamp 网址，给出时间戳服务器";
        return {};
    }

    bool signOnly(std::string_view spelled, std::string_view needs = kKeySources)
    {
        // Only the first option is kept, together with its own partners, so that the message built
        // later does not pair one option with the needs of another. It returns true like its
        // siblings below, which lets apply return the call directly or chain a reader behind it.
        if (given_.firstSignOption.empty()) {
            given_.firstSignOption = std::string(spelled);
            given_.firstSignNeeds = std::string(needs);
        }
        return true;
    }

    bool tokenOnly(std::string_view spelled)
    {
        // Kept apart from the signing options since --token and --key need --pkcs11 in particular,
        // not just any source of a key.
        if (given_.firstTokenOption.empty())
            given_.firstTokenOption = std::string(spelled);
        return true;
    }

    bool extractOnly(std::string_view spelled)
    {
        if (given_.firstExtractOption.empty())
            given_.firstExtractOption = std::string(spelled);
        return true;
    }

    bool makingOnly(std::string_view spelled)
    {
        if (given_.firstMakingOption.empty())
            given_.firstMakingOption = std::string(spelled);
        return true;
    }

    bool stampOnly(std::string_view spelled)
    {
        // This records and does not refuse: --page, for one, is noted here but also belongs to
        // --render and --extract. Those modes are settled before refuseStrayStampOptions gets to
        // look at this string.
        if (given_.firstStampOption.empty())
            given_.firstStampOption = std::string(spelled);
        return true;
    }

    bool designOnly(std::string_view spelled, bool shapesTheSeal = true)
    {
        // Two notes with different uses: firstDesignOption sends a command without a preset to
        // settleDesign and its message, while firstSealOption asks whether the seal itself is
        // changed. shapesTheSeal is false for --seed alone.
        if (result_.command.design.firstDesignOption.empty())
            result_.command.design.firstDesignOption = std::string(spelled);
        if (shapesTheSeal && given_.firstSealOption.empty())
            given_.firstSealOption = std::string(spelled);
        return true;
    }

    // The readers and the `add...Setting` functions report a problem as text, with an empty string
    // for success. This turns that into the true or false that apply returns.
    bool ok(std::string problem) { return problem.empty() || fail(std::move(problem)); }

    bool number(std::string_view spelled, std::string_view value, NumberRange range, std::optional<double>& into)
    {
        into = finiteNumber(value);
        if (!into)
            return fail("选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(value) + "（须为一个数）");
        // Both ends of the range are allowed. A value out of range is already stored at this
        // point, but the error set here keeps the command from being used.
        if (*into < range.lowest || *into > range.highest)
            return fail("选项 " + std::string(spelled) + " 的值超出范围：" + shownInQuotes(value) + "（须在 "
                + rangeText(range) + " 之间）");
        return true;
    }

    // A reference: the result must outlive the parser. parseCommandLine declares the result first
    // and changes it only through the parser or directly beside it.
    ParsedCommandLine& result_;
    Given given_;
};

} // namespace

// Reads the arguments, then settles the one mode they ask for. On an error the returned command
// holds whatever had been read until then, so the error has to be looked at first. args is taken
// to be without the program's own name, as the walk starts at index 0.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine result;
    Parser parser(result);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone `-` and an empty argument count as names, not as options. The `-` of `-o -` does
        // not come this way: it is consumed as the value of -o further down.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result.command.texts.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            // Everything after this is a name even if it begins with a dash; a second `--` would
            // be a name too.
            optionsEnded = true;
            continue;
        }

        const OptionName* option = nullptr;
        std::string spelled;
        std::optional<std::string_view> value;
        const NamedDesignOption* named = nullptr;
        if (arg.starts_with("--")) {
            const std::string_view body = arg.substr(2);
            // Only the first `=` divides, so a value may contain more of them: `--field=a=b` gives
            // the option `--field` and the value `a=b`. Without any, find returns npos and substr
            // takes the whole text as the name.
            const std::size_t equals = body.find('=');
            spelled = "--" + std::string(body.substr(0, equals));
            option = findLong(body.substr(0, equals));
            if (option == nullptr) {
                // The named design options are asked second, so a name in kOptions wins if both
                // tables should have it. They share a single row, which makes them go through the
                // same value handling as the rest.
                named = findNamedDesignOption(body.substr(0, equals));
                option = named != nullptr ? &kNamedDesignOption : nullptr;
            }
            if (option != nullptr && equals != std::string_view::npos) {
                if (!option->takesValue) {
                    parser.fail("选项 " + spelled + " 不接受值");
                    break;
                }
                value = body.substr(equals + 1);
            }
        } else {
            // In the short form the rest of the argument is the value: `-oa.png` is `-o` with
            // `a.png`, and `-o=a.png` would give `=a.png`. Short options cannot be joined: `-hV`
            // is refused, since -h takes no value.
            spelled = std::string(arg.substr(0, 2));
            option = findShort(arg[1]);
            if (option != nullptr && arg.size() > 2) {
                if (!option->takesValue) {
                    parser.fail("选项 " + spelled + " 不接受值");
                    break;
                }
                value = arg.substr(2);
            }
        }
        if (option == nullptr) {
            // The text is cut at `=`, so the message names the unknown option without repeating
            // the value that came with it.
            parser.fail("无法识别的选项 " + shownInQuotes(arg.substr(0, arg.find('='))) + "（参见 --help）");
            break;
        }
        if (option->takesValue && !value) {
            if (i + 1 >= args.size()) {
                parser.fail("选项 " + spelled + " 需要一个值");
                break;
            }
            // The next argument is taken whatever it looks like, which allows values that start
            // with a dash, such as `--offset -5,3`. Advancing i keeps it from being read again as
            // an option or a name.
            value = args[++i];
        }
        if (!parser.apply(*option, spelled, value, named))
            break;
    }

    // A copy taken before any settle function changes the action. The tests for --fonts and
    // --layout below ask for what the options said.
    const Action action = result.command.action;
    // Help and version leave before the other checks, so options that do not fit together do not
    // stand in their way.
    if (!result.error.empty() || action == Action::Help || action == Action::Version)
        return result;
    if (!parser.dpiInRange())
        return result;
    // The order of the tests from here on matters. Extracting and OFD drawing borrow options of
    // other groups, such as --page and --size, so they must be settled before those groups are
    // checked for strays.
    if (result.command.extract.scan) {
        if (result.command.ofdDraw.renderFrom || result.command.ofdDraw.pdfFrom)
            parser.fail("--extract 不能与 --render 或 --to-pdf 同用");
        else
            parser.settleExtract();
        return result;
    }
    // With no --extract given, --scan-dpi or --colour has nothing to work on. Testing it here
    // covers every mode below at once.
    if (!parser.firstExtractOption().empty()) {
        parser.fail("选项 " + parser.firstExtractOption() + " 只能与 --extract 同用");
        return result;
    }
    if (result.command.ofdDraw.renderFrom || result.command.ofdDraw.pdfFrom) {
        parser.settleOfdDrawing();
        return result;
    }
    // Listing fonts needs neither a name nor a size, so it returns before the tests that would ask
    // for them.
    if (action == Action::Fonts)
        return result;
    if (!result.command.verify.empty()) {
        parser.settleVerify(args.size());
        return result;
    }
    // The making options are tested for strays right after this mode has had its chance. From
    // there on no mode has to deal with --maker, --owner and the rest.
    if (result.command.eseal.makeTo) {
        parser.settleMakeEseal();
        return result;
    }
    if (!parser.firstMakingOption().empty()) {
        parser.fail("选项 " + parser.firstMakingOption() + " 只能与 --make-eseal 同用");
        return result;
    }
    if (result.command.eseal.show) {
        parser.settleShowEseal();
        return result;
    }
    if (!result.command.stamp.inputs.empty()) {
        parser.settleStamp();
        return result;
    }
    // What is left now is drawing seals to files or listing their layout, neither of which stamps
    // or signs.
    parser.refuseStrayStampOptions();
    if (!result.error.empty())
        return result;
    // Must run before the test below: it may take the preset away, and that decides whether the
    // seal is drawn as a design or in the classic way.
    parser.settleNamePreset();
    if (!result.error.empty())
        return result;
    if (result.command.design.active() || !result.command.design.firstDesignOption.empty()) {
        parser.settleDesign();
        return result;
    }
    parser.settleSize();
    // Tested after settleSize, so a wrong size is reported in preference to this.
    if (action == Action::Layout && result.command.output)
        parser.fail("--layout 只列出位置，不写文件，不能与 -o 同用");
    // Only the classic seal needs a name. Designs have returned above, and a list file counts as a
    // source of names whose content is not looked at here.
    if (result.error.empty() && result.command.texts.empty() && result.command.listFiles.empty())
        parser.fail("没有给出名字（参见 --help）");
    return result;
}

std::string usageText()
{
    // A raw string: line breaks, spaces and quotes are printed exactly as they stand, so the
    // columns have to be aligned by hand. The ranges and defaults are written out here as well as
    // in the constants, and must be changed together with them. The part on designs comes from
    // designUsageText, next to the options it describes.
    return R"(用法：chopmark-render [选项] 名字...
  或：chopmark-render [选项] --list 文件
  或：chopmark-render --preset 名称 [选项] [名字...]
把每个名字（2 到 18 个汉字）画成一枚圆形名章，存为文件；有 --preset 或
--design 时画成所选的一种印章。

选项：
  -o, --output 路径    要写入的文件；- 为标准输出（只能有一个名字）。有多个
                       名字时，为一个文件夹（不存在时自动建立），或一个文件名
                       模式，其中 %n 代表名字的序号（从 1 起），%t 代表名字本身
                       （默认：当前文件夹中的“名字.png”）
  -f, --format 格式    png、svg 或 pdf（默认：按 -o 的扩展名，否则为 png）
      --diameter MM    图章外圈的直径，1 到 1000 毫米（默认为 42，即打印尺寸）
      --dpi N          每英寸点数，10 到 9600，写入 PNG 文件，并决定 SVG 和 PDF
                       的打印尺寸（默认为 300，与 --scale 同用时为 96 乘以它）
      --scale N        文件中 N 个像素对应窗口中图章的 1 个像素，0.05 到 32
                       （为 1 时与窗口中的图章一样大）
      --transparent    透明底，不画白纸
      --list 文件      先画文件中的名字，每行一个，再画其余的名字；- 为标准
                       输入。以 # 开头的行是注释；文件为 UTF-8，或整个为 GBK；
                       每行最多 4096 字节，整个文件最多 64 MiB
      --layout         不画图章，只列出每个字的位置和角度
      --fonts          列出画图章的字和五角星实际用到的字体
  -h, --help           显示本帮助并退出
  -V, --version        显示版本并退出

已有的文件只在新文件完整写好后才被替换；符号链接会被跟随，写入它指向的文件；
设备文件和命名管道直接写入，不会被替换。

退出状态：0 表示所有图章都已写入，1 表示有名字被拒绝或有文件无法写入，
2 表示命令行有误。

盖章到 PDF 文档：
  或：chopmark-render [名字] --stamp 文档.pdf --page 页码 --at X,Y -o 结果.pdf
  或：chopmark-render [名字] --stamp 文档.pdf --at-text 文字 -o 结果.pdf
  或：chopmark-render [名字] --stamp 文档.pdf --straddle [--at Y] -o 结果.pdf
  或：chopmark-render --stamp 文档.pdf --plan 计划.json -o 结果.pdf
把一枚图章按真实大小以矢量盖到文档上，写入 -o 指定的新文件；原文件不会被
改动，除非 -o 就是它（那时在新文件完整写好后才替换）。只给一个名字时盖的是
姓名章；名字前加 --preset 或 --design 及其选项时盖的是所选的印章。
      --stamp 文档     要盖章的 PDF 文档；可以重复，也可以是文件夹（其中所有
                       的 PDF 文档）：这时 -o 为文件夹（不存在时自动建立），
                       结果与原文档同名，各份文档分别在各个处理器上盖章
      --page 页码      盖在哪些页：3、last、1,3-5、2-last、odd（单数页）、
                       even（双数页）或 all
      --at X,Y         图章中心离页面左上角（按阅读器显示的方向）的毫米数
      --at-text 文字   图章中心盖在页面上这段文字的中心（在 --page 所列的页上
                       找，默认所有页；找不到时不写任何文件）
      --occurrence N   盖在找到的第 N 处（各页按阅读顺序从 1 数起）、last
                       即最后一处，或 all 即每一处（默认）
      --offset DX,DY   图章中心再从文字中心向右、向下移开的毫米数，可以为负
      --straddle       骑缝章：图章分成几份，盖在各页（默认所有页，或 --page
                       所列的页）的边缘，页面叠开时合成整枚图章；--at Y 为
                       图章中心离页面顶边的毫米数（默认为页面正中）
      --straddle-edge 边
                       骑缝章盖在 left 左边缘或 right 右边缘（默认）
      --straddle-max N
                       一枚骑缝章最多跨的页数，至少为 2；页数更多时每组页各盖
                       一枚，组数最少，各组页数最多相差一页（默认每份不窄于
                       2 毫米）
      --vary DEG,MM    每处图章随机转动最多 DEG 度（0 到 45），上下左右移动
                       最多 MM 毫米（0 到 20），各页不同，像手盖的一样；随机
                       种子由 --seed 给出，默认取自文档和图章，同样的命令得出
                       同样的文件
      --plan 计划      一次盖上多枚印章，不用印章选项：计划为 JSON 文件，其中
                       stamps 列出每枚印章，用 design（设计文件）或 preset
                       与 text、under、serial、title 给出印章，用 page 与
                       at 或 at-text（及 offset、occurrence），或 straddle
                       与 pages 给出位置；有签名时签名显示第一枚印章
      --ink-blend      图章像印泥一样与下面的字迹相乘，而不是盖住它们
      --password 密码  打开加密文档的密码（会出现在进程列表中，宜用下一项）
      --password-file 文件
                       从文件的第一行读取打开文档的密码
文档不是 PDF 或已损坏、页码不存在、位置不在页面上、找不到文字、密码不对时
不写任何文件，退出状态为 1；盖多份文档时其余的照常写入。

签名（与 --stamp 同用）：
盖章后给整个文档签名，签名的位置就是图章的位置。私钥来自以下三者之一：
      --sign 证书      PKCS#12 证书文件中的证书和私钥（旧式加密的也可以）
      --sign-key 私钥  PEM 格式的私钥文件（可以加密），与 --sign-cert 同用
      --sign-cert 证书链
                       PEM 格式的证书链文件，签名人的证书在最前；用令牌签名
                       时可以不给，证书从令牌中读取
      --pkcs11 模块    用令牌（UKey）中的私钥签名，模块为令牌的 PKCS#11
                       库文件；与 --token 和 --key 同用
      --token 标签     令牌的标签
      --key 标签       令牌中私钥的标签
      --sign-password-file 文件
                       从文件的第一行读取证书或私钥的密码，或令牌的 PIN；
                       不给时在终端上询问，不显示所输入的
      --sign-password 密码
                       证书或私钥的密码（会出现在进程列表中，宜用上一项）；
                       令牌的 PIN 不能这样给出
      --reason 文字    签名的理由
      --location 文字  签名的地点
      --allow-expired  证书已过期也签名
      --certify        认证签名：签名人认证这份文档，之后只允许填写表单和
                       再签名
      --timestamp 网址
                       向这个 http:// 或 https:// 网址的时间戳服务器
                       （RFC 3161）取得时间戳，证明签名的时间
      --ltv            把证书链和吊销信息放进文档，证书过期或吊销信息不再
                       可查后仍能验证（长期验证）；要与 --timestamp 同用
      --verify 文档    按修订的顺序列出文档中的每个签名：签名人、所称的签名
                       时间、时间戳的时间、PAdES 级别（B-B、B-T 或 B-LT）、
                       签名覆盖到第几次修订、其后的改动是否允许、是否为认证
                       签名、证书链是否可信；每个签名都成立且其后没有不允许
                       的改动时退出状态为 0；OFD 文档则列出每个签章：签名者、
                       时间、印章名称和编码，以及各文件和签名描述文件的摘要、
                       SM2 签名、制章者签名、印章和证书在签名时的有效期、
                       签名者是否为印章所有者是否都成立

OFD 文档：
--stamp 的文档也可以是 OFD 文档（按内容判断，不看扩展名），图章的位置同 PDF。
图章以图片按真实大小盖在页面上；已有签章的 OFD 文档只能用电子印章签章：
  或：chopmark-render --stamp 文档.ofd --eseal 印章.esl --sign 证书 -o 结果.ofd
      --eseal 文件     用这枚电子印章（GB/T 38540）签章：SM2 签名，印章显示
                       电子印章本身的图片；签名的私钥须属于印章的所有者，
                       印章和证书须在有效期内（加 --allow-expired 时仍签章，
                       并说明）

电子印章：
  或：chopmark-render [印章选项] --make-eseal 印章.esl --maker 证书 --owner 证书
  或：chopmark-render --show-eseal 印章.esl [-o 图片.png]
      --make-eseal 文件
                       把印章制成标准电子印章（GB/T 38540 第 4 版）：图片为
                       透明底的 PNG，宽高为印章的外形尺寸（须为整毫米），由
                       制章者的 SM2 私钥签名
      --maker 文件     制章者的 PKCS#12 证书文件（SM2 私钥）
      --maker-password-file 文件
                       从文件的第一行读取制章者证书的密码；不给时在终端上询问
      --owner 文件     印章所有者的证书：PEM 或 DER 证书文件，或 PKCS#12 文件
      --owner-password-file 文件
                       所有者的 PKCS#12 文件的密码；不给时在终端上询问
      --eseal-id 编码  印章编码（可打印的 ASCII 字符，默认随机生成）
      --valid-from 日期
                       有效期的开始，如 2026-12-16 或 2026-12-16T08:00:00
                       （UTC，默认为现在）
      --valid-until 日期
                       有效期的结束（默认为所有者证书的到期时间）
      --show-eseal 文件
                       列出电子印章的每一项，核验制章者的签名（成立时退出状态
                       为 0），并说明今天是否在有效期内；与 -o 同用时把印章
                       图片写成 PNG

画出 OFD 文档：
  或：chopmark-render --render 文档.ofd [--page 页码] [--dpi N] -o 第%p页.png
  或：chopmark-render --to-pdf 文档.ofd -o 结果.pdf
      --render 文档    把 OFD 文档的页面画成 PNG 图片：--page 所列的页（默认
                       所有页），每英寸 --dpi 点（1 到 2400，默认为 150）；
                       文件名中的 %p 代表页码（从 1 起），画多页时必须有
      --to-pdf 文档    把 OFD 文档转成 PDF 文档，页面大小不变，文字可以选取；
                       电子签章的印章照样画出，但签名不能带到 PDF 中
文档不是 OFD 文档或已损坏、页码不存在时不写任何文件，退出状态为 1；未能
画出的内容列在最后。

从扫描件或照片提取印章：
  或：chopmark-render --extract 图片 [大小] [--colour 颜色] -o 印章.png
      --extract 图片   从盖了章的纸的扫描件或照片（PNG、JPEG、TIFF 或 PDF）中
                       取出印章：去掉纸色、黑色的字和线，印泥的深浅成为透明度；
                       找出印章的外形（圆形、椭圆或方形），转正（最多 20 度），
                       按真实大小写入 -o：.png（带分辨率）、.svg 或 .pdf（描出
                       的矢量图形），或 .seal.json（图片印章的设计，可以像别的
                       设计一样用 --design 画出、盖章、签名和制作电子印章）
      --page 页码      PDF 的页或 TIFF 的第几张图（默认为 1）
      --diameter MM    印章的外径，椭圆和方形印章为宽度，5 到 300 毫米
      --size 宽x高     印章外形的宽和高（毫米）；大小只给 --diameter、--size
                       和 --scan-dpi 中的一个
      --scan-dpi N     扫描的分辨率：图片没有写明或写错时给出，10 到 9600
      --colour 颜色    印泥的颜色：red（红，默认）、blue（蓝）或 auto（自动）
不给大小时按图片写明的分辨率算出；都没有时请用 --diameter 给出外径。找不到
印章、有两枚印章或印章被边缘切掉时不写任何文件，退出状态为 1。
)" + designUsageText();
}

std::string versionText()
{
    // The first operand is made a std::string because two string pointers cannot be added.
    return std::string("chopmark-render ") + CHOPMARK_VERSION + "\n";
}

} // namespace chopmark::cli
