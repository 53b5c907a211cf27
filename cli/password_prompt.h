#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chopmark::cli {

// Asks for a password on the terminal of standard input, the prompt on
// standard error and the typing not echoed. Nothing when standard input is
// not a terminal or the reading was cut off (Ctrl+D).
[[nodiscard]] std::optional<std::string> askPassword(std::string_view prompt);

} // namespace chopmark::cli
