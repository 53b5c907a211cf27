#pragma once

#include <functional>
#include <string_view>

namespace chopmark {

// The rejection texts and their caption, as code page 936 bytes. The window
// turns them back into Unicode for display; the command line prints them.
inline constexpr std::string_view kLengthMessage =
    "\xC7\xEB\xCA\xE4\xC8\xEB"
    "2-18"
    "\xB8\xF6\xD6\xAE\xC4\xDA\xB5\xC4\xBA\xBA\xD7\xD6\xA3\xA1";  // 请输入2-18个之内的汉字！
inline constexpr std::string_view kNotHanziMessage =
    "\xB2\xBB\xCA\xC7\xD3\xD0\xD0\xA7\xB5\xC4\xBA\xBA\xD7\xD6\xA3\xA1";  // 不是有效的汉字！
inline constexpr std::string_view kMessageCaption = "\xCC\xE1\xCA\xBE";  // 提示

// Shows an information box (message, caption) and returns once the user has
// closed it. The engine has no GUI of its own, so the caller supplies this.
using InfoBox = std::function<void(std::string_view message, std::string_view caption)>;

// True when every byte at an odd 1-based position is 0xB0 or above. Only lead
// bytes are looked at, so a text of whole hanzi passes whatever their trail bytes.
[[nodiscard]] bool isChineseText(std::string_view text);

// True when aStr (code page 936) may be set as a seal. Otherwise shows exactly
// one box through showInfo, the length message taking precedence, and returns
// false after it has been closed.
[[nodiscard]] bool checkInput(std::string_view aStr, const InfoBox& showInfo);

}  // namespace chopmark
