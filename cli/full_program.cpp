// The part of chopmark-render that draws: loaded by the program for every
// command it does not carry out on its own.

#include "full_program.h"
#include "program_end.h"
#include "render_command.h"

#include <QGuiApplication>

#include <unistd.h>

#include <iostream>
#include <optional>

namespace {

int run(const chopmark::cli::CommandLine& command, char* argv0)
{
    using namespace chopmark::cli;

    Console console { std::cout, std::cerr, isatty(STDERR_FILENO) != 0, {} };
    if (command.action == Action::Layout)
        return runCommand(command, console);

    qInstallMessageHandler(keepQtErrorsOnly);
    // Qt sees none of the user's arguments: a text must never be taken for one of its options.
    int qtArgc = 1;
    char* qtArgv[] = { argv0, nullptr };
    // Signing with an electronic seal and showing one draw nothing: the
    // GUI application's platform and fonts would be a third of their time.
    const bool draws
        = command.action != Action::ShowEseal && !(command.action == Action::Stamp && command.eseal.seal);
    if (!draws) {
        QCoreApplication app(qtArgc, qtArgv);
        return runCommand(command, console);
    }
    // Drawing needs fonts and so a GUI application, but never a display: a
    // platform inherited from the desktop (xcb without a server) would abort.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's seal is checked before anything is drawn: the GUI starts
    // only once a name passes, which a list of nothing but mistakes never does.
    // A stamp may still not need it: the command starts it before anything
    // that does.
    if ((command.action == Action::Render && !command.design.active()) || command.action == Action::Stamp) {
        std::optional<QGuiApplication> app;
        console.startGui = [&] {
            if (!app)
                app.emplace(qtArgc, qtArgv);
        };
        const int status = runCommand(command, console);
        if (!app)
            endWithoutTeardown(status);
        return status;
    }
    QGuiApplication app(qtArgc, qtArgv);
    return runCommand(command, console);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int chopmark_render_run(
    const chopmark::cli::CommandLine& command, char* argv0)
{
    return run(command, argv0);
}

// The exported name and type are the ones the program looks up.
[[maybe_unused]] static constexpr ChopmarkRenderRun kChecked = &chopmark_render_run;
