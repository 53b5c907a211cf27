#pragma once

namespace chopmark::sign {

// Poppler writes some of its signing notes straight to standard error, in
// English, where our own Chinese message says what matters: while one of
// these lives, standard error goes nowhere. Only for stretches in which this
// program writes nothing there itself and runs no other thread that might.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Poppler shuts NSS down when the process ends, after everything of ours is
// written, and prints "NSS_Shutdown failed" because it keeps a certificate
// of its own to the end. Call this after the first use of NSS through
// Poppler: standard error is then closed to that last line only.
void quietNssShutdown();

} // namespace chopmark::sign
