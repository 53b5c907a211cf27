#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out Action::Stamp: draws the seal (or every seal of --plan),
// finds the words of --at-text, puts the seals on each document named by
// --stamp in one pass and writes the result to -o, replacing a file there
// whole; with a key it then signs once, the signature showing the first
// seal. A document the engine refuses (not a PDF, a missing page, a
// position off the page, words not found, a wrong password) gives status 1
// with its reason and writes nothing for it. Several documents (or a
// folder of them) are stamped on every core into the folder -o, each under
// its own name; those that fail are named, the others are written. Needs a
// QGuiApplication, started through console.startGui where main put it off:
// seals kept by earlier runs put on PDF documents at given places need none.
[[nodiscard]] int runStampCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
