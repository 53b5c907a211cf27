/*
 * Works out ahead of time which paths a stop signal has to delete, so that the handler needs only
 * unlink, rmdir, signal and raise, which are async-signal-safe. armStopCleanup fills the static
 * buffers, sets the flag and then installs the handler; disarmStopCleanup puts back the saved
 * dispositions.
 */
#include "stop_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

namespace chopmark::sign {
namespace {

// What certutil, pk12util and the signing leave in the folder.
constexpr const char* kFolderFiles[]
    = { "key4.db", "cert9.db", "pkcs11.txt", "key4.db-journal", "cert9.db-journal", "signed.pdf" };
constexpr int kStopSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
constexpr std::size_t kPathRoom = 4096;

// Made before the handler is armed: a signal handler may not allocate.
char g_files[std::size(kFolderFiles)][kPathRoom];
char g_folder[kPathRoom];
volatile std::sig_atomic_t g_armed = 0;
struct sigaction g_previous[std::size(kStopSignals)];

extern "C" void removeFolderThenStop(int signal)
{
    if (g_armed) {
        g_armed = 0;
        for (const char* file : g_files)
            ::unlink(file);
        ::rmdir(g_folder);
    }
    // The raised signal stays blocked until this handler returns, then takes its default action,
    // so the parent sees a death by that signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void armStopCleanup(const QString& folder)
{
    const QByteArray path = folder.toLocal8Bit();
    // The 32 spare bytes cover the slash, the longest name (16 characters) and the ending zero.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) + 32 >= kPathRoom)
        return;
    std::memcpy(g_folder, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    for (std::size_t i = 0; i < std::size(kFolderFiles); ++i) {
        const QByteArray file = path + '/' + kFolderFiles[i];
        std::memcpy(g_files[i], file.constData(), static_cast<std::size_t>(file.size()) + 1);
    }
    struct sigaction action {};
    action.sa_handler = removeFolderThenStop;
    sigemptyset(&action.sa_mask);
    // A second stop signal must not interrupt the removal halfway.
    for (const int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    g_armed = 1;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &action, &g_previous[i]);
}

void disarmStopCleanup()
{
    if (!g_armed)
        return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &g_previous[i], nullptr);
    g_armed = 0;
}

} // namespace chopmark::sign
