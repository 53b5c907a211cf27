#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out a command with --preset or --design: draws one seal per name,
// listed name or CSV row (or one from the design's own texts), saves the
// design (--save-design) or compares it with its kind's standard measures
// (--check). Returns the exit status. Needs a QGuiApplication.
[[nodiscard]] int runDesignCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
