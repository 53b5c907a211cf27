#include "command_line.h"

#include "in_quotes.h"
#include "seal_face.h"
#include "seal_file.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdio>

#ifndef CHOPMARK_VERSION
#error "CHOPMARK_VERSION must be defined by the build"
#endif

namespace chopmark::cli {
namespace {

enum class Option{Output, Format, Scale, Diameter, Dpi, List, Transparent, Layout, Help, Version};

struct OptionName {
    std::string_view longName;
    char shortName;  // 0 when there is none
    Option option;
    bool takesValue;
};

constexpr OptionName kOptions[] = {
    {"output", 'o', Option::Output, true},
    {"format", 'f', Option::Format, true},
    {"scale", 0, Option::Scale, true},
    {"diameter", 0, Option::Diameter, true},
    {"dpi", 0, Option::Dpi, true},
    {"list", 0, Option::List, true},
    {"transparent", 0, Option::Transparent, false},
    {"layout", 0, Option::Layout, false},
    {"help", 'h', Option::Help, false},
    {"version", 'V', Option::Version, false},
};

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
    for (const OptionName& o : kOptions) {
        if (o.shortName != 0 && o.shortName == name)
            return &o;
    }
    return nullptr;
}

// A finite number above zero, and nothing else in the text.
std::optional<double> positiveNumber(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// Everything the options said, before the size is worked out from them.
struct Given {
    std::optional<double> scale;
    std::optional<double> diameter;
    std::optional<double> dpi;
};

class Parser {
public:
    explicit Parser(ParsedCommandLine& result)
        : result_(result)
    {
    }

    // False once an error has been set or --help or --version was met.
    bool apply(const OptionName& o, std::string_view spelled, std::optional<std::string_view> value)
    {
        CommandLine& c = result_.command;
        if (o.takesValue && value->empty())
            return fail("选项 " + std::string(spelled) + " 需要一个值");
        switch (o.option) {
        case Option::Output:
            c.output = std::string(*value);
            return true;
        case Option::List:
            c.listFiles.emplace_back(*value);
            return true;
        case Option::Format:
            c.format = render::sealFormatFromName(QString::fromStdString(std::string(*value)));
            if (!c.format)
                return fail(
                    "选项 " + std::string(spelled) + " 的值无效：" + inQuotes(*value) + "（只能是 png、svg 或 pdf）");
            return true;
        case Option::Scale:
            return number(spelled, *value, given_.scale);
        case Option::Diameter:
            return number(spelled, *value, given_.diameter);
        case Option::Dpi:
            return number(spelled, *value, given_.dpi);
        case Option::Transparent:
            c.exportOptions.transparent = true;
            return true;
        case Option::Layout:
            c.action = Action::Layout;
            return true;
        case Option::Help:
            c.action = Action::Help;
            return false;
        case Option::Version:
            c.action = Action::Version;
            return false;
        }
        return true;
    }

    bool fail(std::string message)
    {
        if (result_.error.empty())
            result_.error = std::move(message);
        return false;
    }

    // Turns --scale, --diameter and --dpi into the scale and dpi of the files.
    void settleSize()
    {
        render::SealExportOptions& options = result_.command.exportOptions;
        if (given_.scale && given_.diameter) {
            fail("--scale 和 --diameter 不能同时使用");
            return;
        }
        if (given_.diameter) {
            options.dpi = given_.dpi.value_or(render::kPrintDpi);
            options.scale = render::scaleForRingDiameter(render::SealRing(), *given_.diameter, options.dpi);
        } else if (given_.scale) {
            options.scale = *given_.scale;
            options.dpi = given_.dpi.value_or(render::kScreenDpi * options.scale);
        } else if (given_.dpi) {
            options.dpi = *given_.dpi;
            options.scale = options.dpi / render::kScreenDpi;
        }
        if (options.scale > render::kMaxSealScale) {
            char scale[32];
            std::snprintf(scale, sizeof scale, "%.3g", options.scale);
            fail(std::string("图章会过大：缩放比例为 ") + scale + "，最大为 "
                + std::to_string(static_cast<int>(render::kMaxSealScale)));
        }
    }

private:
    bool number(std::string_view spelled, std::string_view value, std::optional<double>& into)
    {
        into = positiveNumber(value);
        if (!into)
            return fail("选项 " + std::string(spelled) + " 的值无效：" + inQuotes(value) + "（须为大于 0 的数）");
        return true;
    }

    ParsedCommandLine& result_;
    Given given_;
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine result;
    Parser parser(result);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result.command.texts.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        const OptionName* option = nullptr;
        std::string spelled;
        std::optional<std::string_view> value;
        if (arg.starts_with("--")) {
            const std::string_view body = arg.substr(2);
            const std::size_t equals = body.find('=');
            spelled = "--" + std::string(body.substr(0, equals));
            option = findLong(body.substr(0, equals));
            if (option != nullptr && equals != std::string_view::npos) {
                if (!option->takesValue) {
                    parser.fail("选项 " + spelled + " 不接受值");
                    break;
                }
                value = body.substr(equals + 1);
            }
        } else {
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
            parser.fail("无法识别的选项 " + inQuotes(arg.substr(0, arg.find('='))) + "（参见 --help）");
            break;
        }
        if (option->takesValue && !value) {
            if (i + 1 >= args.size()) {
                parser.fail("选项 " + spelled + " 需要一个值");
                break;
            }
            value = args[++i];
        }
        if (!parser.apply(*option, spelled, value))
            break;
    }

    const Action action = result.command.action;
    if (!result.error.empty() || action == Action::Help || action == Action::Version)
        return result;
    parser.settleSize();
    if (result.error.empty() && result.command.texts.empty() && result.command.listFiles.empty())
        parser.fail("没有给出名字（参见 --help）");
    return result;
}

std::string usageText()
{
    return R"(用法：chopmark-render [选项] 名字...
  或：chopmark-render [选项] --list 文件
把每个名字（2 到 18 个汉字）画成一枚圆形名章，存为文件。

选项：
  -o, --output 路径    要写入的文件；有多个名字时，为一个已有的文件夹，或一个
                       文件名模式，其中 %n 代表名字的序号（从 1 起），%t 代表
                       名字本身（默认：当前文件夹中的“名字.png”）
  -f, --format 格式    png、svg 或 pdf（默认：按 -o 的扩展名，否则为 png）
      --scale N        文件中 N 个像素对应屏幕上图章的 1 个像素（默认为 1）
      --diameter MM    打印时图章外圈的直径为 MM 毫米
      --dpi N          每英寸点数，写入 PNG 文件，并决定 SVG 和 PDF 的打印尺寸
                       （默认为 96 乘以 --scale，与 --diameter 同用时为 300）
      --transparent    透明底，不画白纸
      --list 文件      先画文件中的名字，每行一个（UTF-8），再画其余的名字
      --layout         不画图章，只列出每个字的位置和角度
  -h, --help           显示本帮助并退出
  -V, --version        显示版本并退出

退出状态：0 表示所有图章都已写入，1 表示有名字被拒绝或有文件无法写入，
2 表示命令行有误。
)";
}

std::string versionText()
{
    return std::string("chopmark-render ") + CHOPMARK_VERSION + "\n";
}

}  // namespace chopmark::cli
