#pragma once

// The built chopmark-render run as a user runs it, for the tests of the
// program itself. The test's target defines CHOPMARK_RENDER_PROGRAM.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#ifndef CHOPMARK_RENDER_PROGRAM
#error "CHOPMARK_RENDER_PROGRAM must name the built chopmark-render"
#endif

namespace chopmark::test {

struct RenderRun {
    int status = -1;  // -1 when the program did not end by itself within two minutes
    QString out;
    QString err;
};

inline RenderRun runRender(const QStringList& args, const QString& folder,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), const QByteArray& input = {})
{
    QProcess process;
    process.setProgram(QStringLiteral(CHOPMARK_RENDER_PROGRAM));
    process.setArguments(args);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(env);
    process.start();
    process.write(input);
    process.closeWriteChannel();
    RenderRun result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace chopmark::test
