#pragma once

#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace chopmark::cli {

// Qt's own notes (a missing runtime folder, the offscreen platform's
// limits) mean nothing to someone drawing seals from a shell; its errors do.
inline void keepQtErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "chopmark-render: " << message.toStdString() << '\n';
}

// Once everything is written, a run that never started the GUI ends at
// once: unmapping the libraries and running their destructors would
// otherwise add several milliseconds to a quick stamp. Files are complete and
// closed by then; only the standard streams are flushed here. A sanitizer's
// build ends normally, so that its leak check still runs.
inline void endWithoutTeardown(int status)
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

} // namespace chopmark::cli
