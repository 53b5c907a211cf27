#pragma once

#include "command_line.h"

#include <iosfwd>

namespace chopmark::cli {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool showProgress = false;  // a count on err for long batches, for a terminal only
};

// Carries out a Render or Layout command and returns the exit status.
// Drawing needs a QGuiApplication; printing the layout does not.
[[nodiscard]] int runCommand(const CommandLine& command, Console& console);

}  // namespace chopmark::cli
