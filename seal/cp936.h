#pragma once

#include <string>
#include <string_view>

namespace chopmark {

// Converts UTF-8 to code page 936 (GBK) bytes, the form in which the seal text
// is checked and laid out. A character that code page lacks, and every byte of
// malformed UTF-8 (lone surrogates included), becomes "?", so it fails the
// check as a non-hanzi; GB18030's four-byte forms are never produced.
[[nodiscard]] std::string utf8ToCp936(std::string_view utf8);

// Converts code page 936 bytes back to UTF-8 for drawing and display. A byte
// that starts no decodable character becomes U+FFFD.
[[nodiscard]] std::string cp936ToUtf8(std::string_view cp936);

}  // namespace chopmark
