#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out Action::Stamp: draws the one seal, puts it on the document
// named by --stamp and writes the result to -o, replacing a file there
// whole. A document the engine refuses (not a PDF, a missing page, a
// position off the page, a wrong password) gives status 1 with its reason
// and writes nothing. Needs a QGuiApplication.
[[nodiscard]] int runStampCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
