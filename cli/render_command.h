#pragma once

#include "command_line.h"

#include <functional>
#include <iosfwd>

namespace chopmark::cli {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool showProgress = false; // a count on err for long batches, for a terminal only
    // Starts the GUI application that drawing needs, where the program put
    // it off: a batch whose every name is refused never needs it. Empty
    // when it runs already.
    std::function<void()> startGui;
};

// Carries out a Render or Layout command and returns the exit status.
// Drawing needs a QGuiApplication; printing the layout does not.
[[nodiscard]] int runCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
