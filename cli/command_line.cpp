#include "command_line.h"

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

std::string quoted(std::string_view text)
{
    // Built piece by piece: GCC 12 takes "'" + string + "'" for an overlapping copy (-Wrestrict).
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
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
            return fail("option " + std::string(spelled) + " needs a value");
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
                return fail("invalid value for " + std::string(spelled) + ": " + quoted(*value) + " (png, svg or pdf)");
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
            fail("--scale and --diameter cannot be used together");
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
            fail(std::string("the seal would be too large: scale ") + scale + ", at most "
                + std::to_string(static_cast<int>(render::kMaxSealScale)));
        }
    }

private:
    bool number(std::string_view spelled, std::string_view value, std::optional<double>& into)
    {
        into = positiveNumber(value);
        if (!into)
            return fail("invalid value for " + std::string(spelled) + ": " + quoted(value) + " (a number above 0)");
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
                    parser.fail("option " + spelled + " takes no value");
                    break;
                }
                value = body.substr(equals + 1);
            }
        } else {
            spelled = std::string(arg.substr(0, 2));
            option = findShort(arg[1]);
            if (option != nullptr && arg.size() > 2) {
                if (!option->takesValue) {
                    parser.fail("option " + spelled + " takes no value");
                    break;
                }
                value = arg.substr(2);
            }
        }
        if (option == nullptr) {
            parser.fail("unknown option " + quoted(arg.substr(0, arg.find('='))) + " (see --help)");
            break;
        }
        if (option->takesValue && !value) {
            if (i + 1 >= args.size()) {
                parser.fail("option " + spelled + " needs a value");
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
        parser.fail("no text given (see --help)");
    return result;
}

std::string usageText()
{
    return R"(Usage: chopmark-render [options] TEXT...
       chopmark-render [options] --list FILE
Draws the round name seal of each TEXT (2 to 18 hanzi) into a file.

Options:
  -o, --output PATH    the file to write; for several texts an existing folder,
                       or a pattern in which %n stands for the text's number
                       (from 1) and %t for the text itself (default: TEXT.png
                       in the current folder)
  -f, --format FORMAT  png, svg or pdf (default: from the extension of -o,
                       else png)
      --scale N        N file pixels for each pixel of the seal on screen
                       (default 1)
      --diameter MM    make the ring MM millimetres across when printed
      --dpi N          dots per inch, written into PNG files; sets the printed
                       size of SVG and PDF (default 96 times the scale, or 300
                       with --diameter)
      --transparent    leave the paper see-through
      --list FILE      draw the names in FILE too, one a line (UTF-8), before
                       any TEXT
      --layout         print where each character goes instead of drawing
  -h, --help           show this help and exit
  -V, --version        show the version and exit

Exit status: 0 when every seal was written, 1 when a text was rejected or a
file could not be written, 2 when the command line was wrong.
)";
}

std::string versionText()
{
    return std::string("chopmark-render ") + CHOPMARK_VERSION + "\n";
}

}  // namespace chopmark::cli
