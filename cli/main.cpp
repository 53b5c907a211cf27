#include "command_line.h"
#include "render_command.h"

#include <QGuiApplication>

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Qt's own notes (a missing runtime folder, the offscreen platform's
// limits) mean nothing to someone drawing seals from a shell; its errors do.
void keepQtErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "chopmark-render: " << message.toStdString() << '\n';
}

// Once everything is written, a run that never started the GUI ends at
// once: unmapping some sixty libraries and running their destructors would
// otherwise add several milliseconds to a quick stamp. Files are complete and
// closed by then; only the standard streams are flushed here. A sanitizer's
// build ends normally, so that its leak check still runs.
void endWithoutTeardown(int status)
{
#if !defined(__SANITIZE_ADDRESS__)
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
#else
    (void)status;
#endif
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

    Console console { std::cout, std::cerr, isatty(STDERR_FILENO) != 0, {} };
    if (parsed.command.action == Action::Layout)
        return runCommand(parsed.command, console);

    qInstallMessageHandler(keepQtErrorsOnly);
    // Qt sees none of the user's arguments: a text must never be taken for one of its options.
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    // Signing with an electronic seal and showing one draw nothing: the
    // GUI application's platform and fonts would be a third of their time.
    const bool draws = parsed.command.action != Action::ShowEseal
        && !(parsed.command.action == Action::Stamp && parsed.command.eseal.seal);
    if (!draws) {
        QCoreApplication app(qtArgc, qtArgv);
        return runCommand(parsed.command, console);
    }
    // Drawing needs fonts and so a GUI application, but never a display: a
    // platform inherited from the desktop (xcb without a server) would abort.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's seal is checked before anything is drawn: the GUI starts
    // only once a name passes, which a list of nothing but mistakes never does.
    // A stamp whose seal was drawn by an earlier run and kept may not need it
    // at all; the command starts it before anything that does.
    if ((parsed.command.action == Action::Render && !parsed.command.design.active())
        || parsed.command.action == Action::Stamp) {
        std::optional<QGuiApplication> app;
        console.startGui = [&] {
            if (!app)
                app.emplace(qtArgc, qtArgv);
        };
        const int status = runCommand(parsed.command, console);
        if (!app)
            endWithoutTeardown(status);
        return status;
    }
    QGuiApplication app(qtArgc, qtArgv);
    return runCommand(parsed.command, console);
}
