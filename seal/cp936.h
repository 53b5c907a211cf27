#pragma once

#include <optional>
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

// The same, but nothing at all when any byte starts no decodable character:
// for telling a text saved in code page 936 from one that is damaged.
[[nodiscard]] std::optional<std::string> cp936ToUtf8Strict(std::string_view cp936);

// The length of the well-formed UTF-8 sequence at the start of text, or 0
// when none starts there (an empty text included).
[[nodiscard]] std::size_t utf8CharacterLength(std::string_view text);

// The offset of the first byte that starts no well-formed UTF-8 sequence
// (overlong forms and surrogates included), or npos when the text is clean.
[[nodiscard]] std::size_t firstInvalidUtf8(std::string_view utf8);

}  // namespace chopmark
