/*
 * Turns option values into a seal design and writes the help text for them. The add functions
 * check a value against its design field and append it, still as text, to a list of settings;
 * buildDesign later applies that list in order to a preset, a loaded file or a default design.
 * withAgedImpression comes after that, on a finished design, and replays the impression settings
 * from the same list. The table in namedDesignOptions serves lookup, setting and help alike, so an
 * option is described in one place.
 */
#include "design_options.h"

#include "design_fields.h"
#include "design_impression.h"
#include "design_json.h"
#include "design_presets.h"
#include "shown_text.h"

#include <QStringList>

#include <algorithm>

namespace chopmark::cli {
namespace {

QString fromUtf8(std::string_view text)
{
    // The length is passed on because a string_view need not end in a zero; many values here are
    // slices of a longer argument.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string valueProblem(std::string_view spelled, std::string_view value, const QString& why)
{
    return "选项 " + std::string(spelled) + " 的值无效：" + shownInQuotes(value) + "（" + shownLine(why.toStdString()) + "）";
}

// The value read once as the field reads it, so that a wrong value stops the
// command line before anything is drawn.
std::string addChecked(
    std::string_view spelled, const QString& fieldName, std::string_view value, std::vector<FieldSetting>& settings)
{
    const design::DesignField* field = design::findDesignField(fieldName);
    if (field == nullptr)
        return "未知的设计字段 " + shownInQuotes(fieldName.toStdString()) + "（参见 --help）";
    QString why;
    // Parsed for the verdict alone. The text itself is stored and read again by setFieldFromText
    // when the design is built, so a refused value adds nothing to settings.
    if (!design::parseFieldText(*field, fromUtf8(value), &why))
        return valueProblem(spelled, value, why);
    settings.push_back({ fieldName, fromUtf8(value) });
    return {};
}

// Terminal columns of a help text: two for each hanzi, one for ASCII.
std::size_t columnsOf(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text) {
        // Works on UTF-8 bytes: a lead byte (0xC0 and up) counts two columns and the continuation
        // bytes after it count none. "印色" is six bytes and gives 4.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            ++columns;
        else if (byte >= 0xC0)
            columns += 2;
    }
    return columns;
}

// The option's names, then its description from column width, or on the
// next line when the names leave no room.
std::string padded(std::string text, std::size_t width)
{
    const std::size_t columns = columnsOf(text);
    // At least two spaces must separate names and description. At width 23, "      --size 宽x高"
    // takes 18 columns and gets 5 spaces; names of 22 columns or more push the description to the
    // next line.
    if (columns + 2 > width)
        return text + "\n" + std::string(width, ' ');
    return text + std::string(width - columns, ' ');
}

// A help line that fits a terminal of 80 columns, carried on at column
// indent after a "、" or "，" where it would not.
std::string wrapped(const std::string& line, std::size_t indent)
{
    constexpr std::size_t kWidth = 80;
    std::string result;
    std::string_view rest = line;
    while (columnsOf(rest) > kWidth) {
        std::size_t cut = 0;
        // Looks for the last mark of either kind that still fits, and cuts after it so that the
        // mark stays at the line's end. Columns measure the fit, but at and cut are byte offsets;
        // since whole UTF-8 marks are searched for, a cut cannot split a character.
        for (const std::string_view mark : { std::string_view("、"), std::string_view("，") }) {
            for (std::size_t at = rest.find(mark); at != std::string_view::npos; at = rest.find(mark, at + 1)) {
                if (columnsOf(rest.substr(0, at + mark.size())) <= kWidth)
                    cut = std::max(cut, at + mark.size());
            }
        }
        // With no mark to cut at, the rest goes out overlong. Going on would remove nothing from
        // it and loop forever.
        if (cut == 0)
            break;
        result += std::string(rest.substr(0, cut)) + "\n" + std::string(indent, ' ');
        rest.remove_prefix(cut);
    }
    return result + std::string(rest) + "\n";
}

// The leading space is part of the word, so the result can be appended directly to a number; a
// unit other than these two adds nothing.
QString unitWord(const QString& unit)
{
    if (unit == QStringLiteral("mm"))
        return QStringLiteral(" 毫米");
    if (unit == QStringLiteral("°"))
        return QStringLiteral(" 度");
    return {};
}

QString fieldHelp(const design::DesignField& field)
{
    switch (field.type) {
    case design::FieldType::Number: {
        QString text = field.label + QStringLiteral("，") + design::numberText(field.minimum) + QStringLiteral(" 到 ")
            + design::numberText(field.maximum) + unitWord(field.unit);
        if (field.zeroIsAutomatic)
            text += QStringLiteral("，0 为自动");
        return text;
    }
    case design::FieldType::Text:
        return field.label;
    case design::FieldType::Choice:
        return field.label + QStringLiteral("：") + field.choices.join(QStringLiteral("、"));
    case design::FieldType::Colour:
        return field.label + QStringLiteral("：#rrggbb，或三个 0 到 255 的数，以逗号隔开");
    }
    return field.label;
}

} // namespace

const std::vector<NamedDesignOption>& namedDesignOptions()
{
    // Built once and never changed, so the pointers that findNamedDesignOption hands out stay
    // valid. An option may fill several fields with one value, as font does for three texts. An
    // empty value name makes the help show the option alone, and the description then says what
    // follows it.
    static const std::vector<NamedDesignOption> options {
        { "text", "文字", { QStringLiteral("main.text") }, "上弧的主文字（名字也是主文字，一个一枚）" },
        { "under", "文字", { QStringLiteral("under.text") }, "五角星下面横排的文字" },
        { "serial", "文字", { QStringLiteral("serial.text") }, "下弧的编码，发票专用章为中间的税号" },
        { "title", "文字", { QStringLiteral("title.text") }, "五角星上面横排的文字" },
        { "color", "颜色", { QStringLiteral("color") }, "印色：#rrggbb，或三个 0 到 255 的数" },
        { "font", "字体", { QStringLiteral("main.font"), QStringLiteral("under.font"), QStringLiteral("title.font") },
            "文字的字体，可用逗号隔开多个，依次试用" },
        { "font-file", "",
            { QStringLiteral("main.fontFile"), QStringLiteral("under.fontFile"), QStringLiteral("title.fontFile") },
            "其后给出一个字体文件，不必安装，先于 --font 试用" },
        { "wear", "0..1", { QStringLiteral("impression.wear") }, "磨损：印迹上不规则的空缺，边上多于中间" },
        { "ink", "0..1", { QStringLiteral("impression.ink") }, "印泥不匀：一边浓一边淡" },
        { "rough", "0..1", { QStringLiteral("impression.rough") }, "边缘粗糙：边框和字的边略有起伏" },
        { "turn", "度", { QStringLiteral("impression.turn") }, "整个印章顺时针旋转的角度" },
        { "seed", "整数", { QStringLiteral("impression.seed") }, "随机种子：同样的种子给出同样的印迹" },
    };
    return options;
}

const NamedDesignOption* findNamedDesignOption(std::string_view name)
{
    const auto& options = namedDesignOptions();
    const auto it = std::find_if(options.begin(), options.end(), [name](const auto& o) { return o.name == name; });
    return it == options.end() ? nullptr : &*it;
}

std::string addNamedSetting(
    const NamedDesignOption& option, std::string_view value, std::vector<FieldSetting>& settings)
{
    const std::string spelled = "--" + std::string(option.name);
    // Stops at the first field that refuses the value. Settings already added for earlier fields
    // stay in the list, so after an error the list must not be used.
    for (const QString& field : option.fields) {
        if (std::string problem = addChecked(spelled, field, value, settings); !problem.empty())
            return problem;
    }
    return {};
}

std::string addFieldSetting(std::string_view assignment, std::vector<FieldSetting>& settings)
{
    // Splits at the first "=", so the value may hold more of them: "main.text=a=b" sets main.text
    // to "a=b". An empty name is refused here, while an empty value is left to the field's own
    // parser.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return "选项 --field 的值无效：" + shownInQuotes(assignment) + "（须写成 名称=值，参见 --help）";
    return addChecked("--field " + std::string(assignment.substr(0, equals)), fromUtf8(assignment.substr(0, equals)),
        assignment.substr(equals + 1), settings);
}

std::string addSizeSetting(std::string_view value, std::vector<FieldSetting>& settings)
{
    std::string_view width = value;
    std::string_view height = value;
    // Without a mark both sides keep the whole value, so "42" means 42 by 42, while "40x30" gives
    // 40 and 30. The height starts after mark.size() bytes because "×" takes two in UTF-8. A
    // second mark, as in "40x30x20", stays in the height for its parser to judge.
    for (const std::string_view mark : { std::string_view("x"), std::string_view("X"), std::string_view("×") }) {
        if (const std::size_t at = value.find(mark); at != std::string_view::npos) {
            width = value.substr(0, at);
            height = value.substr(at + mark.size());
            break;
        }
    }
    if (width.empty() || height.empty())
        return "选项 --size 的值无效：" + shownInQuotes(value) + "（须为 宽 或 宽x高，单位毫米）";
    if (std::string problem = addChecked("--size", QStringLiteral("shape.width"), width, settings); !problem.empty())
        return problem;
    return addChecked("--size", QStringLiteral("shape.height"), height, settings);
}

design::SealDesign withAgedImpression(design::SealDesign design, const DesignOptions& options)
{
    if (!options.aged)
        return design;
    // This replaces the whole impression, including what buildDesign set from the options, so the
    // impression settings are applied once more on top. With --aged --wear 0.2 the wear ends at
    // 0.2 and the values not given explicitly stay as agedImpression chose them.
    design.impression = design::agedImpression(design);
    for (const FieldSetting& setting : options.settings) {
        if (setting.field.startsWith(QStringLiteral("impression.")))
            (void)design::setFieldFromText(design, setting.field, setting.value);  // checked when read
    }
    return design;
}

BuiltDesign buildDesign(const DesignOptions& options)
{
    BuiltDesign built;
    design::SealDesign design;
    // A preset takes precedence over a file; with neither, the settings apply to a default design.
    if (options.preset) {
        const auto preset = design::findPreset(fromUtf8(*options.preset));
        if (!preset) {
            QStringList names;
            for (const design::PresetName& name : design::presetNames())
                names << name.chinese + QStringLiteral("（") + name.alias + QStringLiteral("）");
            built.error = "没有名为 " + shownInQuotes(*options.preset) + " 的预设（可用的有："
                + names.join(QStringLiteral("、")).toStdString() + "）";
            return built;
        }
        design = *preset;
    } else if (options.file) {
        design::DesignLoad load = design::loadDesignFile(fromUtf8(*options.file));
        if (!load.design) {
            built.error = shownLine(load.error.toStdString());
            return built;
        }
        design = *load.design;
    }
    // Applied in the order given, so when a field is set twice the later value stands.
    for (const FieldSetting& setting : options.settings) {
        const QString problem = design::setFieldFromText(design, setting.field, setting.value);
        if (!problem.isEmpty()) {
            built.error = shownLine(problem.toStdString());
            return built;
        }
    }
    // Fields are judged together only after the last setting, since they change one at a time:
    // --size, for one, sets the width before the height.
    if (const QString problem = design::designConsistencyProblem(design); !problem.isEmpty()) {
        built.error = shownLine(problem.toStdString());
        return built;
    }
    // The design is filled in on this path alone; the returns above leave it empty and give an
    // error, which is how callers tell the two apart.
    built.design = std::move(design);
    return built;
}

std::string designUsageText()
{
    constexpr std::size_t kColumn = 23;
    std::string text = "\n各种印章：\n";
    QStringList presets;
    for (const design::PresetName& name : design::presetNames())
        presets << name.chinese + QStringLiteral("（") + name.alias + QStringLiteral("）");
    text += padded("      --preset 名称", kColumn) + "预设的印章：\n";
    // Two presets to a line; mid takes what is left, so an odd count ends with a single one.
    for (qsizetype i = 0; i < presets.size(); i += 2)
        text += std::string(kColumn, ' ') + presets.mid(i, 2).join(QStringLiteral("、")).toStdString() + "\n";
    text += padded("      --design 文件", kColumn) + "保存过的设计文件，文字可由选项替换\n";
    text += padded("      --save-design", kColumn) + "其后给出文件名：把其余选项描述的设计存入\n";
    text += std::string(kColumn, ' ') + "该文件，不画图章\n";
    text += padded("      --check", kColumn) + "对照该种印章的标准尺寸，列出每处不同\n";
    text += padded("      --aged", kColumn) + "盖出的样子：中等的磨损、不匀和粗糙，略微旋转；\n";
    text += std::string(kColumn, ' ') + "种子取自文字，每枚印章各不相同，重画时不变\n";
    text += padded("      --size 宽x高", kColumn) + "印章的宽和高，单位毫米；只给宽时宽高相等\n";
    // Generated from the table, so an option added there appears here without further change.
    for (const NamedDesignOption& option : namedDesignOptions()) {
        std::string names = "      --";
        names += option.name;
        if (!option.valueName.empty()) {
            names += ' ';
            names += option.valueName;
        }
        text += padded(names, kColumn);
        text += option.help;
        text += '\n';
    }
    text += padded("      --field", kColumn) + "其后给出 名称=值，设置下列任一设计字段\n";
    text += "\n与 --preset 或 --design 同用时，名字和 --list 中的每一行各为一枚印章的主文字；\n"
            "以 .csv 结尾的名单第一行写出各列的名称（text、under、serial、title），\n"
            "其后每行为一枚印章。PNG 默认为每英寸 300 点；各种格式都是印章的实际尺寸。\n";
    text += "\n设计字段：\n";
    for (const design::DesignField& field : design::designFields())
        text += wrapped(padded("  " + field.name.toStdString(), kColumn) + fieldHelp(field).toStdString(), kColumn);
    return text;
}

} // namespace chopmark::cli
