#pragma once

#include "command_line.h"

// chopmark-render starts with only what reading its command line and
// stamping with kept seals need. Everything else (drawing, the GUI library,
// OFD, signing, extraction) is in a module it loads for the commands that
// need it, which are most of them but not the quickest.

// The module's file name; where it is installed is the build's business.
#define CHOPMARK_RENDER_FULL_FILE "libchopmark_render_full.so"

// What the module exports: runs a command that was read and checked, with
// argv0 as the program's name for Qt; its exit status.
#define CHOPMARK_RENDER_FULL_SYMBOL "chopmark_render_run"
using ChopmarkRenderRun = int (*)(const chopmark::cli::CommandLine& command, char* argv0);
