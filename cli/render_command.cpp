#include "render_command.h"

#include "cp936.h"
#include "design_command.h"
#include "eseal_command.h"
#include "extract_command.h"
#include "face_coverage.h"
#include "layout_table.h"
#include "name_list.h"
#include "ofd_render_command.h"
#include "output_names.h"
#include "progress.h"
#include "seal_batch.h"
#include "seal_face.h"
#include "seal_file.h"
#include "seal_fonts.h"
#include "seal_layout.h"
#include "seal_text.h"
#include "shown_text.h"
#include "stamp_command.h"
#include "system_error_text.h"
#include "verify_command.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <iterator>
#include <list>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace chopmark::cli {
namespace {

constexpr int kSealPpi = 96; // the seal type's size in the window, as the files scale it
constexpr double kPointsPerInch = 72;
// What PDF readers are bound to show: 3 to 14,400 points a side.
constexpr double kSmallestPdfPagePoints = 3;
constexpr double kLargestPdfPagePoints = 14400;

// The texts to draw, in order, and where each came from, for messages.
// A list's names are kept as it read them: a list may hold a million.
class Entries {
public:
    void addList(std::string shownName, std::vector<ListedName> names)
    {
        lists_.emplace_back(names_.size(), std::move(shownName));
        if (names_.empty())
            names_ = std::move(names);
        else
            names_.insert(names_.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    void addText(const std::string& text) { names_.push_back({ text, 0 }); }

    [[nodiscard]] std::size_t size() const { return names_.size(); }
    [[nodiscard]] const std::string& text(std::size_t i) const { return names_[i].text; }

    // Where entry i came from, as messages start: "names.txt:12: ", or
    // nothing for a text on the command line.
    void appendOrigin(std::size_t i, std::string& out) const
    {
        if (names_[i].line == 0)
            return;
        auto list = lists_.rbegin();
        while (list->first > i)
            ++list;
        out.append(list->second).push_back(':');
        char number[24];
        const auto [end, error] = std::to_chars(number, number + sizeof number, names_[i].line);
        out.append(number, end).append(": ");
    }

    // The start of every message about entry i: where it came from and the text, quoted.
    [[nodiscard]] std::string about(std::size_t i) const
    {
        std::string message;
        appendOrigin(i, message);
        appendShownInQuotes(message, names_[i].text);
        message += "：";
        return message;
    }

private:
    std::vector<ListedName> names_; // line 0 for a text on the command line
    std::vector<std::pair<std::size_t, std::string>> lists_; // each list's first entry and its name as shown
};

// The texts of every --list file, then those on the command line. A list
// that cannot be read stops everything (status 2); one that holds no names
// is reported and counts as a failure (status 1).
int gatherTexts(const CommandLine& command, Console& console, Entries& entries)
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
        entries.addList(listDisplayName(path), std::move(list.names));
    }
    for (const std::string& text : command.texts)
        entries.addText(text);
    return status;
}

// The text in code page 936 when the window would accept it; otherwise why
// not, in the window's own words, after the text as it may be shown.
struct Checked {
    std::optional<std::string> cp936;
    std::string refusal;
};

// The window's few messages in UTF-8, each converted once: a list of
// mistakes repeats them thousands of times. The strings stay where they are.
const std::string& messageInUtf8(std::string_view cp936)
{
    // The initial-exec model: no call into the dynamic loader per access,
    // also in the module that holds this code (24 bytes of the loader's
    // room for such modules).
    [[gnu::tls_model("initial-exec")]] thread_local std::list<std::pair<std::string, std::string>> converted;
    for (const auto& [from, to] : converted)
        if (from == cp936)
            return to;
    return converted.emplace_back(std::string(cp936), cp936ToUtf8(cp936)).second;
}

// The text in code page 936 into cp936 when the window would accept it;
// otherwise the window's message why not.
const std::string* windowRefusal(const std::string& text, std::string& cp936)
{
    cp936 = utf8ToCp936(text);
    std::string_view refusal;
    if (checkInput(cp936, [&](std::string_view message, std::string_view) { refusal = message; }))
        return nullptr;
    return &messageInUtf8(refusal);
}

Checked checkText(const Entries& entries, std::size_t i)
{
    Checked checked;
    std::string cp936;
    if (const std::string* refusal = windowRefusal(entries.text(i), cp936)) {
        // Quoted, so that an empty or blank text still shows where it is.
        checked.refusal = entries.about(i) + *refusal;
        return checked;
    }
    checked.cp936 = std::move(cp936);
    return checked;
}

// A seal is never drawn with a box for a character: a text that no
// installed face can draw is refused, as the window refuses it.
Checked checkDrawable(const Entries& entries, std::size_t i, Checked checked)
{
    if (!checked.cp936)
        return checked;
    const QString text = QString::fromStdString(entries.text(i));
    if (const auto missing = render::firstUndrawableCharacter(render::sealGlyphFont(kSealPpi), text)) {
        checked.refusal = entries.about(i) + render::undrawableCharacterMessage(*missing).toStdString();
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

int printLayouts(const Entries& entries, Console& console)
{
    Progress progress(console, 0);
    int status = kExitOk;
    bool first = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Checked checked = checkText(entries, i);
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

int drawSeals(const CommandLine& command, const Entries& entries, Console& console, int status)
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

    // The window's own check first, here and quickly: a name it refuses
    // never reaches a worker, and a batch of nothing but mistakes needs
    // neither fonts nor the GUI.
    std::vector<const std::string*> refusals(entries.size());
    std::vector<bool> refusedBefore(entries.size());
    bool anyToDraw = false;
    {
        std::string cp936; // converted again by the worker that draws it: kept for all, a long list would double
        for (std::size_t i = 0; i < entries.size(); ++i) {
            refusals[i] = windowRefusal(entries.text(i), cp936);
            refusedBefore[i] = refusals[i] != nullptr;
            anyToDraw = anyToDraw || !refusedBefore[i];
        }
    }
    const std::function<void(std::size_t, std::string&)> refusalOf = [&](std::size_t i, std::string& out) {
        entries.appendOrigin(i, out);
        appendShownInQuotes(out, entries.text(i));
        out.append("：").append(*refusals[i]);
    };
    if (anyToDraw && console.startGui)
        console.startGui();

    std::optional<render::SealFace> face;
    if (anyToDraw)
        face = render::classicSealFace();
    const std::function<MadeSeal(std::size_t)> make = [&](std::size_t i) {
        MadeSeal made;
        made.name = entries.text(i);
        const Checked checked = checkDrawable(entries, i, checkText(entries, i));
        if (!checked.cp936) {
            made.refusal = checked.refusal;
            return made;
        }
        made.bytes = render::sealFileBytes(
            plan.target.format, *face, computeSealLayout(*checked.cp936), command.exportOptions);
        if (made.bytes.isEmpty())
            made.refusal = entries.about(i) + "无法生成图章的内容";
        return made;
    };
    return std::max(status, writeSealBatch(plan, entries.size(), refusedBefore, refusalOf, make, console));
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
    Entries entries;
    const int status = gatherTexts(command, console, entries);
    if (status == kExitUsage)
        return status;
    if (command.action == Action::Layout)
        return std::max(status, printLayouts(entries, console));
    return drawSeals(command, entries, console, status);
}

} // namespace chopmark::cli
