#pragma once

#include <string>
#include <string_view>

namespace chopmark::cli {

// A file name or value inside a message, in the Chinese quotation marks the
// window's own messages use, so that one line never mixes two styles.
[[nodiscard]] inline std::string inQuotes(std::string_view text)
{
    constexpr std::string_view open = "“";
    constexpr std::string_view close = "”";
    // Built piece by piece: GCC 12 takes "“" + string + "”" for an overlapping copy (-Wrestrict).
    std::string result;
    result.reserve(open.size() + text.size() + close.size());
    result += open;
    result += text;
    result += close;
    return result;
}

}  // namespace chopmark::cli
