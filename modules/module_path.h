#pragma once

#include <string>

namespace chopmark::modules {

// Where a module of the program (a shared object it loads when it first
// needs it) lies: installed, at a fixed place relative to the program, so
// that the package works under any prefix; in the build tree, on the
// program's own library search path. Empty when it is in neither.
[[nodiscard]] std::string modulePath(const char* fileName);

} // namespace chopmark::modules
