#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out Action::Extract: the seal taken off the scan and written to
// -o as a PNG at its true size, SVG or PDF vectors, or a picture design.
// A scan that cannot be read, or that holds no seal, two seals or a seal cut
// by the edge, or whose seal's size cannot be known, writes nothing and
// gives status 1. What was found goes to out in one line. Needs a
// QGuiApplication.
[[nodiscard]] int runExtractCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
