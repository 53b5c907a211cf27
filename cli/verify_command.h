#pragma once

#include "render_command.h"

namespace chopmark::cli {

// Carries out Action::Verify: lists each signature of the document (signer,
// time, reason, whether the document is unchanged since, whether the
// certificate chain is trusted) on out. Status 0 only when every signature
// is intact and nothing was added after the last one; 1 otherwise, also for
// a document without signatures or one that does not open.
[[nodiscard]] int runVerifyCommand(const CommandLine& command, Console& console);

} // namespace chopmark::cli
