/*
 * Runs an NSS command-line tool to its end, feeding it input and collecting what it prints. A tool
 * not found or not started leaves started false.
 */
#include "nss_tool.h"

#include <QProcess>
#include <QStandardPaths>

namespace chopmark::sign {
namespace {

constexpr int kToolTimeoutMs = 60000;

} // namespace

ToolRun runNssTool(const QString& name, const QStringList& arguments, const QByteArray& input)
{
    ToolRun run;
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return run;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kToolTimeoutMs))
        return run;
    run.started = true;
    process.write(input);
    // Without this a tool that reads to the end of its input would wait until the timeout.
    process.closeWriteChannel();
    // A timeout or a crash returns with started true but status and output untouched.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitCode();
    run.output = process.readAllStandardError() + process.readAllStandardOutput();
    return run;
}

} // namespace chopmark::sign
