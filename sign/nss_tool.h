#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace chopmark::sign {

struct ToolRun {
    bool started = false; // false: the tool is not installed or did not start
    int status = -1; // its exit status; -1 when it crashed or took too long
    QByteArray output; // what it wrote, standard error first
};

// Runs one of NSS's command-line tools (certutil, pk12util, vfychain)
// without a shell, input written to its standard input, for at most a minute.
[[nodiscard]] ToolRun runNssTool(const QString& name, const QStringList& arguments, const QByteArray& input = {});

} // namespace chopmark::sign
