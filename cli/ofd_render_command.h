#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out Action::RenderOfd (pages to PNG pictures) and Action::OfdToPdf
// (the document to a PDF). A document that cannot be read, a page that does
// not exist or a page too large to draw writes nothing and gives status 1;
// several pages to one file name (no %p in -o) give status 2. What could not
// be drawn is listed once on err after drawing, the status staying 0. Needs
// a QGuiApplication: the text is drawn with fonts.
[[nodiscard]] int runOfdDrawCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
