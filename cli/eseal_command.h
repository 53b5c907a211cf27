#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out Action::MakeEseal: the design drawn as the seal's picture,
// the maker's key (its password from --maker-password-file or the
// terminal) and the owner's certificate, written to --make-eseal whole.
[[nodiscard]] int runMakeEsealCommand(const CommandLine& command, Console& console);

// Carries out Action::ShowEseal: every field on standard output, status 0
// when the maker's signature holds (an expired seal is shown as such), and
// with -o the picture as PNG.
[[nodiscard]] int runShowEsealCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
