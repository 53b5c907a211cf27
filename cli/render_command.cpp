#include "render_command.h"

#include "cp936.h"
#include "design_command.h"
#include "eseal_command.h"
#include "face_coverage.h"
#include "layout_table.h"
#include "name_list.h"
#include "extract_command.h"
#include "ofd_render_command.h"
#include "output_names.h"
#include "progress.h"
#include "seal_face.h"
#include "seal_batch.h"
#include "seal_file.h"
#include "seal_fonts.h"
#include "seal_layout.h"
#include "seal_text.h"
#include "shown_text.h"
#include "stamp_command.h"
#include "verify_command.h"
#include "system_error_text.h"

#include <QByteArray>
#include <QString>

#include <ostream>
#include <string_view>

namespace chopmark::cli {
namespace {

constexpr int kSealPpi = 96; // the seal type's size in the window, as the files scale it
constexpr double kPointsPerInch = 72;
// What PDF readers are bound to show: 3 to 14,400 points a side.
constexpr double kSmallestPdfPagePoints = 3;
constexpr double kLargestPdfPagePoints = 14400;

// A text to draw and where it came from, for messages.
struct Entry {
    std::string text;
    std::string origin; // "names.txt:12: " for a listed name; empty for one on the command line
};

// The texts of every --list file, then those on the command line. A list
// that cannot be read stops everything (status 2); one that holds no names
// is reported and counts as a failure (status 1).
int gatherTexts(const CommandLine& command, Console& console, std::vector<Entry>& entries)
{
    int status = kExitOk;
    for (const std::string& path : command.listFiles) {
        NameList list = readNameList(path);
        if (!list.error.empty()) {
            console.err << kProgramPrefix << list.error << '\n';
            return kExitUsage;
        }
        if (!list.note.empty())
            console.err << kProgramPrefix << list.note << '\n';
        if (list.names.empty()) {
            console.err << kProgramPrefix << listDisplayName(path) << ": 名单中没有名字\n";
            status = kExitFailed;
        }
        const std::string shownName = listDisplayName(path);
        for (ListedName& name : list.names)
            entries.push_back({ std::move(name.text), shownName + ":" + std::to_string(name.line) + ": " });
    }
    for (const std::string& text : command.texts)
        entries.push_back({ text, {} });
    return status;
}

// The text in code page 936 when the window would accept it; otherwise why
// not, in the window's own words, after the text as it may be shown.
struct Checked {
    std::optional<std::string> cp936;
    std::string refusal;
};

Checked checkText(const Entry& entry)
{
    Checked checked;
    std::string cp936 = utf8ToCp936(entry.text);
    std::string_view refusal;
    if (checkInput(cp936, [&](std::string_view message, std::string_view) { refusal = message; })) {
        checked.cp936 = std::move(cp936);
        return checked;
    }
    // Quoted, so that an empty or blank text still shows where it is.
    checked.refusal = entry.origin + shownInQuotes(entry.text) + "：" + cp936ToUtf8(refusal);
    return checked;
}

// A seal is never drawn with a box for a character: a text that no
// installed face can draw is refused, as the window refuses it.
Checked checkDrawable(const Entry& entry, Checked checked)
{
    if (!checked.cp936)
        return checked;
    const QString text = QString::fromStdString(entry.text);
    if (const auto missing = render::firstUndrawableCharacter(render::sealGlyphFont(kSealPpi), text)) {
        checked.refusal = entry.origin + shownInQuotes(entry.text) + "："
            + render::undrawableCharacterMessage(*missing).toStdString();
        checked.cp936.reset();
    }
    return checked;
}

int printFonts(Console& console)
{
    const render::SealFace face = render::classicSealFace();
    const auto nameOf = [](const QFont& font, char32_t sample) {
        const QString family = render::drawingFaceName(font, sample);
        return family.isEmpty() ? std::string("（没有能写出它的字体）") : family.toStdString();
    };
    const QString star = face.Label_Wx.caption;
    console.out << "图章的字：" << nameOf(render::sealGlyphFont(kSealPpi), U'印') << '\n'
                << "五角星：" << nameOf(face.Label_Wx.font, star.isEmpty() ? U'★' : star.toUcs4().front()) << '\n'
                << std::flush;
    return kExitOk;
}

int printLayouts(const std::vector<Entry>& entries, Console& console)
{
    Progress progress(console, 0);
    int status = kExitOk;
    bool first = true;
    for (const Entry& entry : entries) {
        const Checked checked = checkText(entry);
        if (!checked.cp936) {
            progress.error() << checked.refusal << '\n';
            status = kExitFailed;
            continue;
        }
        console.out << (first ? "" : "\n") << layoutTable(computeSealLayout(*checked.cp936));
        first = false;
    }
    console.out << std::flush;
    return status;
}

// A PDF page must be one that readers show; other formats take any size.
std::string pageSizeProblem(render::SealFileFormat format, const render::SealExportOptions& options)
{
    if (format != render::SealFileFormat::Pdf)
        return {};
    const double pointsPerPixel = options.scale / options.dpi * kPointsPerInch;
    const double width = render::kSealFieldSize.width() * pointsPerPixel;
    const double height = render::kSealFieldSize.height() * pointsPerPixel;
    if (std::min(width, height) >= kSmallestPdfPagePoints && std::max(width, height) <= kLargestPdfPagePoints)
        return {};
    char size[64];
    std::snprintf(size, sizeof size, "%.1f × %.1f", width, height);
    return std::string("PDF 页面会是 ") + size + " 点，须在 3 到 14400 点之间：请改变 --scale、--diameter 或 --dpi";
}

int drawSeals(const CommandLine& command, const std::vector<Entry>& entries, Console& console, int status)
{
    const OutputPlan plan = planOutput(command.output, command.format, entries.size());
    if (!plan.error.empty()) {
        console.err << kProgramPrefix << plan.error << '\n';
        return kExitUsage;
    }
    if (const std::string problem = pageSizeProblem(plan.target.format, command.exportOptions); !problem.empty()) {
        console.err << kProgramPrefix << problem << '\n';
        return kExitUsage;
    }
    if (makeOutputFolder(plan, console) != kExitOk)
        return kExitFailed;

    const render::SealFace face = render::classicSealFace();
    const std::function<MadeSeal(std::size_t)> make = [&](std::size_t i) {
        MadeSeal made;
        made.name = entries[i].text;
        const Checked checked = checkDrawable(entries[i], checkText(entries[i]));
        if (!checked.cp936) {
            made.refusal = checked.refusal;
            return made;
        }
        made.bytes
            = render::sealFileBytes(plan.target.format, face, computeSealLayout(*checked.cp936), command.exportOptions);
        if (made.bytes.isEmpty())
            made.refusal = entries[i].origin + shownInQuotes(entries[i].text) + "：无法生成图章的内容";
        return made;
    };
    return std::max(status, writeSealBatch(plan, entries.size(), make, console));
}

} // namespace

int runCommand(const CommandLine& command, Console& console)
{
    if (command.action == Action::Fonts)
        return printFonts(console);
    if (command.action == Action::Stamp)
        return runStampCommand(command, console);
    if (command.action == Action::Verify)
        return runVerifyCommand(command, console);
    if (command.action == Action::MakeEseal)
        return runMakeEsealCommand(command, console);
    if (command.action == Action::ShowEseal)
        return runShowEsealCommand(command, console);
    if (command.action == Action::RenderOfd || command.action == Action::OfdToPdf)
        return runOfdDrawCommand(command, console);
    if (command.action == Action::Extract)
        return runExtractCommand(command, console);
    if (command.design.active())
        return runDesignCommand(command, console);
    std::vector<Entry> entries;
    const int status = gatherTexts(command, console, entries);
    if (status == kExitUsage)
        return status;
    if (command.action == Action::Layout)
        return std::max(status, printLayouts(entries, console));
    return drawSeals(command, entries, console, status);
}

} // namespace chopmark::cli
