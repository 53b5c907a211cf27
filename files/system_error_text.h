#pragma once

#include <string>

namespace chopmark::files {

enum class Access {Read, Write};

// Why the system refused a file, in Chinese: strerror() follows whatever
// locale is set (English under LANG=C), and one line must not mix languages.
[[nodiscard]] std::string systemErrorReason(int error, Access access);

}  // namespace chopmark::files
