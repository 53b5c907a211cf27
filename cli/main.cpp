#include "command_line.h"
#include "full_program.h"
#include "module_path.h"
#include "program_end.h"
#include "render_command.h"
#include "stamp_jobs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The module that does everything but the quickest stamps; its refusal on
// err when it cannot be loaded.
ChopmarkRenderRun loadFullProgram()
{
    const std::string path = chopmark::modules::modulePath(CHOPMARK_RENDER_FULL_FILE);
    // Never closed: the GUI library and its fonts stay until the program ends.
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* failure = handle || path.empty() ? nullptr : dlerror();
    const auto run
        = handle ? reinterpret_cast<ChopmarkRenderRun>(dlsym(handle, CHOPMARK_RENDER_FULL_SYMBOL)) : nullptr;
    if (!run)
        std::cerr << "chopmark-render: 无法载入组件 " CHOPMARK_RENDER_FULL_FILE "（"
                  << (failure ? failure : handle ? "文件不完整" : "找不到该文件") << "）：请重新安装 chopmark\n";
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace chopmark::cli;

    const ParsedCommandLine parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "chopmark-render: " << parsed.error << '\n';
        return kExitUsage;
    }
    switch (parsed.command.action) {
    case Action::Help:
        std::cout << usageText();
        return kExitOk;
    case Action::Version:
        std::cout << versionText();
        return kExitOk;
    case Action::Layout:
    case Action::Render:
    case Action::Fonts:
    case Action::SaveDesign:
    case Action::Check:
    case Action::Stamp:
    case Action::Verify:
    case Action::MakeEseal:
    case Action::ShowEseal:
    case Action::RenderOfd:
    case Action::OfdToPdf:
    case Action::Extract:
        break;
    }
    // A closed pipe on standard output is reported like any failed write,
    // not a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    // Seals drawn by earlier runs put on PDF documents at given places need
    // neither the GUI library nor anything else of the module, and loading
    // them is most of a quick stamp's time.
    if (parsed.command.action == Action::Stamp) {
        qInstallMessageHandler(keepQtErrorsOnly);
        Console console { std::cout, std::cerr, isatty(STDERR_FILENO) != 0, {} };
        if (const std::optional<int> status = runStampJobs(parsed.command, console, nullptr)) {
            endWithoutTeardown(*status);
            return *status;
        }
    }
    const ChopmarkRenderRun run = loadFullProgram();
    return run ? run(parsed.command, argv[0]) : kExitFailed;
}
