#include "render_command.h"

#include "cp936.h"
#include "in_quotes.h"
#include "layout_table.h"
#include "name_list.h"
#include "output_names.h"
#include "seal_face.h"
#include "seal_file.h"
#include "seal_layout.h"
#include "seal_text.h"

#include <QString>

#include <ostream>
#include <string_view>

namespace chopmark::cli {
namespace {

constexpr std::string_view kProgramPrefix = "chopmark-render: ";
constexpr std::size_t kLongestQuietBatch = 50;

// A single count line on err that error messages do not tangle with.
class Progress {
public:
    Progress(Console& console, std::size_t total)
        : console_(console)
        , total_(total)
        , shown_(console.showProgress && total > kLongestQuietBatch)
    {
    }
    ~Progress()
    {
        if (shown_ && done_ > 0)
            console_.err << '\n' << std::flush;
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    std::ostream& error()
    {
        if (shown_ && done_ > 0)
            console_.err << "\r\x1b[K";  // the count is drawn again after the message
        return console_.err << kProgramPrefix;
    }

    void advance()
    {
        ++done_;
        if (shown_)
            console_.err << '\r' << done_ << '/' << total_ << std::flush;
    }

private:
    Console& console_;
    std::size_t total_;
    bool shown_;
    std::size_t done_ = 0;
};

// The texts of every --list file, then those on the command line.
bool gatherTexts(const CommandLine& command, Console& console, std::vector<std::string>& texts)
{
    for (const std::string& path : command.listFiles) {
        NameList list = readNameList(path);
        if (!list.error.empty()) {
            console.err << kProgramPrefix << list.error << '\n';
            return false;
        }
        texts.insert(texts.end(), list.names.begin(), list.names.end());
    }
    texts.insert(texts.end(), command.texts.begin(), command.texts.end());
    return true;
}

// The text in code page 936 when the window would accept it; otherwise says
// why on err, in the window's own words, and gives nothing.
std::optional<std::string> acceptedText(const std::string& text, Progress& progress)
{
    std::string cp936 = utf8ToCp936(text);
    std::string_view refusal;
    const bool accepted = checkInput(cp936, [&](std::string_view message, std::string_view) { refusal = message; });
    if (accepted)
        return cp936;
    // Quoted, so that an empty or blank text still shows where it is.
    progress.error() << inQuotes(text) << "：" << cp936ToUtf8(refusal) << '\n';
    return std::nullopt;
}

int printLayouts(const std::vector<std::string>& texts, Console& console)
{
    Progress progress(console, 0);
    int status = kExitOk;
    bool first = true;
    for (const std::string& text : texts) {
        const auto cp936 = acceptedText(text, progress);
        if (!cp936) {
            status = kExitFailed;
            continue;
        }
        console.out << (first ? "" : "\n") << layoutTable(computeSealLayout(*cp936));
        first = false;
    }
    console.out << std::flush;
    return status;
}

int drawSeals(const CommandLine& command, const std::vector<std::string>& texts, Console& console)
{
    const OutputPlan plan = planOutput(command.output, command.format, texts.size());
    if (!plan.error.empty()) {
        console.err << kProgramPrefix << plan.error << '\n';
        return kExitUsage;
    }
    const render::SealFace face = render::classicSealFace();
    Progress progress(console, texts.size());
    int status = kExitOk;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (const auto cp936 = acceptedText(texts[i], progress)) {
            const QString path = QString::fromStdString(outputPath(plan.target, i + 1, texts[i]));
            const QString error = render::saveSealFile(
                path, plan.target.format, face, computeSealLayout(*cp936), command.exportOptions);
            if (!error.isEmpty()) {
                progress.error() << error.toStdString() << '\n';
                status = kExitFailed;
            }
        } else {
            status = kExitFailed;
        }
        progress.advance();
    }
    return status;
}

}  // namespace

int runCommand(const CommandLine& command, Console& console)
{
    std::vector<std::string> texts;
    if (!gatherTexts(command, console, texts))
        return kExitUsage;
    if (command.action == Action::Layout)
        return printLayouts(texts, console);
    return drawSeals(command, texts, console);
}

}  // namespace chopmark::cli
