/*
 * Carries out a design command: builds one base design, then compares it with standard measures,
 * saves it, or draws seals from it. For drawing, lists and names become entries, an output plan is
 * settled for their number, and a callback handed to writeSealBatch lays each entry's texts over a
 * copy of the base. The base, the entries and the options are shared between those calls and must
 * not change while they run. Exit statuses grow with severity, which the drawing path relies on
 * when it merges them.
 */
#include "design_command.h"


#include "design_csv.h"
#include "design_export.h"
#include "design_json.h"
#include "design_measures.h"
#include "name_list.h"
#include "output_names.h"
#include "progress.h"
#include "row_list_file.h"
#include "seal_batch.h"
#include "seal_file.h"
#include "shown_text.h"
#include "system_error_text.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>

namespace chopmark::cli {
namespace {

// A PNG side past this would take gigabytes per seal, on every core at once.
constexpr double kLargestImageSide = 16384;
constexpr double kMmPerInch = 25.4;

// The texts of one seal and where they came from, for messages.
struct DesignEntry {
    design::RowTexts row;
    std::string origin; // "rows.csv:12: " for a listed seal; empty for one on the command line
};

// The rows of every --list file (a .csv names its columns, any other list
// holds main texts), then the names on the command line; without any, the
// design's own texts make one seal. A list that cannot be read stops
// everything (status 2); one that holds nothing counts as a failure.
int gatherRows(const CommandLine& command, Console& console, std::vector<DesignEntry>& entries)
{
    int status = kExitOk;
    for (const std::string& path : command.listFiles) {
        const std::string shownName = listDisplayName(path);
        const std::size_t before = entries.size();
        if (isRowListPath(path)) {
            RowListFile file = readRowListFile(path);
            if (!file.error.empty()) {
                console.err << kProgramPrefix << file.error << '\n';
                return kExitUsage;
            }
            for (design::RowTexts& row : file.list.rows) {
                std::string origin = shownName + ":" + std::to_string(row.line) + ": ";
                entries.push_back({ std::move(row), std::move(origin) });
            }
        } else {
            NameList list = readNameList(path);
            if (!list.error.empty()) {
                console.err << kProgramPrefix << list.error << '\n';
                return kExitUsage;
            }
            // A note does not spoil the list: it is printed, the names are still taken and the
            // status stays as it was.
            if (!list.note.empty())
                console.err << kProgramPrefix << list.note << '\n';
            for (const ListedName& name : list.names) {
                design::RowTexts row;
                row.text = QString::fromStdString(name.text);
                row.line = static_cast<int>(name.line);
                entries.push_back({ std::move(row), shownName + ":" + std::to_string(name.line) + ": " });
            }
        }
        // An empty list marks the run as failed but does not end it. With one empty list and one
        // of three names, three entries go on to be drawn, and the command ends with status 1 even
        // if all are written.
        if (entries.size() == before) {
            console.err << kProgramPrefix << shownName << ": 名单中没有名字\n";
            status = kExitFailed;
        }
    }
    for (const std::string& text : command.texts) {
        design::RowTexts row;
        row.text = QString::fromStdString(text);
        entries.push_back({ std::move(row), {} });
    }
    // The design's own texts stand in when no source was given at all. A --list that turned out
    // empty does not count as that, so entries can leave here empty and planOutput then gets 0.
    if (entries.empty() && command.listFiles.empty())
        entries.push_back({});
    return status;
}

// The differences are the answer asked for, not errors, so they go to out; the status still tells
// a script whether there were any.
int checkMeasures(const design::SealDesign& design, Console& console)
{
    const QStringList differences = design::checkStandardMeasures(design);
    for (const QString& line : differences)
        console.out << shownLine(line.toStdString()) << '\n';
    if (differences.isEmpty())
        console.out << "与标准尺寸相符\n";
    console.out << std::flush;
    return differences.isEmpty() ? kExitOk : kExitFailed;
}

int saveDesign(const design::SealDesign& design, const std::string& path, Console& console)
{
    const QByteArray bytes = design::saveDesignJson(design);
    const int error = files::writeFileSafely(
        path, std::string_view(bytes.constData(), bytes.size()), files::Durability::SyncEachFile);
    if (error == 0)
        return kExitOk;
    console.err << kProgramPrefix
                << render::saveFailureMessage(QString::fromStdString(shownText(path)), error).toStdString() << '\n';
    return kExitFailed;
}

// An image of the design at dpi must fit in memory many times over.
std::string imageSizeProblem(render::SealFileFormat format, const design::SealDesign& design, double dpi)
{
    if (format != render::SealFileFormat::Png)
        return {};
    const QSizeF page = render::designPageSizeMm(design);
    // The longer side decides. A page 44 mm long at 9600 dpi comes to 44 / 25.4 * 9600 = 16629.9
    // pixels, over 16384 and reported as 16630; 42 mm comes to 15874.0 and passes.
    const double longest = std::max(page.width(), page.height()) / kMmPerInch * dpi;
    if (longest <= kLargestImageSide)
        return {};
    return "PNG 图片会有 " + std::to_string(static_cast<long long>(std::ceil(longest))) + " 像素宽，最多 "
        + std::to_string(static_cast<int>(kLargestImageSide)) + "：请降低 --dpi 或改小 --size";
}

// One seal, made on a worker: its file's bytes, or why it was refused.
MadeSeal makeSeal(const design::SealDesign& base, const DesignEntry& entry, const DesignOptions& options,
    render::SealFileFormat format, double dpi)
{
    MadeSeal made;
    // The row's texts go in before the ageing, because agedImpression works from the design it is
    // handed and must see this seal's own texts, not those of the base.
    const design::SealDesign design = withAgedImpression(design::withRowTexts(base, entry.row), options);
    made.name = design.main.text.toStdString();
    const std::string about = entry.origin + shownInQuotes(made.name) + "：";
    const QStringList problems = render::checkDesignForDrawing(design);
    for (const QString& problem : problems)
        made.refusal += (made.refusal.empty() ? "" : "\n") + about + shownLine(problem.toStdString());
    if (!problems.isEmpty())
        return made;
    QBuffer buffer(&made.bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into made.bytes, so a failed write may leave part of a file
    // there. Clearing it keeps a refused seal from carrying bytes; a write that yields nothing is
    // refused too.
    if (!render::writeDesign(buffer, format, design, dpi) || made.bytes.isEmpty()) {
        made.bytes.clear();
        made.refusal = about + "无法生成图章的内容";
    }
    return made;
}

int drawDesigns(const CommandLine& command, const design::SealDesign& base, const std::vector<DesignEntry>& entries,
    Console& console, int status)
{
    const OutputPlan plan = planOutput(command.output, command.format, entries.size());
    if (!plan.error.empty()) {
        console.err << kProgramPrefix << plan.error << '\n';
        return kExitUsage;
    }
    const double dpi = command.exportOptions.dpi;
    // Asked before the folder is made, so that a picture too large ends the command with nothing
    // created.
    if (const std::string problem = imageSizeProblem(plan.target.format, base, dpi); !problem.empty()) {
        console.err << kProgramPrefix << problem << '\n';
        return kExitUsage;
    }
    if (makeOutputFolder(plan, console) != kExitOk)
        return kExitFailed;

    // The lambda holds references to locals, so it must not be called after this function returns.
    // Each call builds its own MadeSeal and just reads the shared values.
    const std::function<MadeSeal(std::size_t)> make
        = [&](std::size_t i) { return makeSeal(base, entries[i], command.design, plan.target.format, dpi); };
    // The larger status wins, so a 1 left by an empty list survives a batch that wrote everything.
    return std::max(status, writeSealBatch(plan, entries.size(), make, console));
}

} // namespace

int runDesignCommand(const CommandLine& command, Console& console)
{
    const BuiltDesign built = buildDesign(command.design);
    if (!built.design) {
        console.err << kProgramPrefix << built.error << '\n';
        return kExitUsage;
    }
    if (command.action == Action::Check)
        return checkMeasures(*built.design, console);
    if (command.action == Action::SaveDesign)
        return saveDesign(*built.design, *command.design.saveTo, console);
    std::vector<DesignEntry> entries;
    const int status = gatherRows(command, console, entries);
    if (status == kExitUsage)
        return status;
    return drawDesigns(command, *built.design, entries, console, status);
}

} // namespace chopmark::cli
