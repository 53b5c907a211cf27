#include "library_noise.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace chopmark::sign {
namespace {

void sendStandardErrorNowhere()
{
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return;
    ::dup2(nowhere, STDERR_FILENO);
    ::close(nowhere);
}

} // namespace

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0)
        sendStandardErrorNowhere();
}

QuietStandardError::~QuietStandardError()
{
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

void quietNssShutdown()
{
    // Handlers run in the reverse order of their registration: registered
    // after Poppler's, this one runs just before it.
    static const bool registered = std::atexit(sendStandardErrorNowhere) == 0;
    (void)registered;
}

} // namespace chopmark::sign
