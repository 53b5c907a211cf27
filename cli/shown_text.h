#pragma once

#include <string>
#include <string_view>

namespace chopmark::cli {

// Past this many characters a text in a message is cut short.
inline constexpr std::size_t kLongestShownText = 40;

// A text from outside (a name, a file name) as it may safely stand in a
// message on a terminal: control characters, direction overrides and bytes
// that are not UTF-8 are shown escaped (\x1B, \u202E), so they cannot move
// the cursor or recolour the screen, and a text longer than
// kLongestShownText characters is cut, with its whole length given.
[[nodiscard]] std::string shownText(std::string_view text);

// The same cut after longest characters.
[[nodiscard]] std::string shownText(std::string_view text, std::size_t longest);

// A whole message made from outside texts (a design file's name and field)
// made safe to show the same way, but never cut.
[[nodiscard]] std::string shownLine(std::string_view text);

// shownText in the Chinese quotation marks of the program's messages.
[[nodiscard]] std::string shownInQuotes(std::string_view text);

// shownInQuotes appended to out, for messages built by the thousand.
void appendShownInQuotes(std::string& out, std::string_view text);

} // namespace chopmark::cli
