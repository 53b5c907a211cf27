/*
 * Turns text from outside into something a terminal can print, walking it one UTF-8 character at a
 * time. The public functions differ only in the limit they pass and the quotation marks they add;
 * appendShownText does the walking for them all. It measures a character, decodes it to judge it,
 * then copies or escapes it.
 */
#include "shown_text.h"

#include "cp936.h"
#include "in_quotes.h"

#include <cstdint>
#include <cstdio>

namespace chopmark::cli {
namespace {

// The sequence must be one whole character already measured by utf8CharacterLength; nothing is
// checked here. For C3 A9 the two-byte case gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    switch (sequence.size()) {
    case 1:
        return byte(0);
    case 2:
        return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6)
            | (byte(3) & 0x3F);
    }
}

// Characters that change how a terminal shows what follows them.
bool isUnsafeToShow(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x200E && c <= 0x200F)
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escaped(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string shownText(std::string_view text)
{
    return shownText(text, kLongestShownText);
}

std::string shownLine(std::string_view text)
{
    return shownText(text, std::string_view::npos);
}

namespace {

void appendShownText(std::string& shown, std::string_view text, std::size_t longest)
{
    std::size_t characters = 0;
    while (!text.empty()) {
        std::size_t length = utf8CharacterLength(text);
        if (characters < longest) {
            if (length == 0) {
                shown += escaped("\\x%02X", static_cast<unsigned char>(text.front()));
            } else {
                const char32_t c = decode(text.substr(0, length));
                if (c < 0x80 && isUnsafeToShow(c))
                    shown += escaped("\\x%02X", static_cast<unsigned>(c));
                else if (isUnsafeToShow(c))
                    shown += escaped("\\u%04X", static_cast<unsigned>(c));
                else
                    shown += text.substr(0, length);
            }
        }
        // Counting goes on past the limit so that the note can give the whole length: 41
        // characters show 40 and the note says 41, while exactly 40 are not cut.
        ++characters;
        // A byte that begins no valid character is passed over alone, which keeps the loop moving.
        text.remove_prefix(length == 0 ? 1 : length);
    }
    if (characters > longest)
        shown += "…（共 " + std::to_string(characters) + " 个字符）";
}

} // namespace

std::string shownText(std::string_view text, std::size_t longest)
{
    std::string shown;
    appendShownText(shown, text, longest);
    return shown;
}

std::string shownInQuotes(std::string_view text)
{
    return inQuotes(shownText(text));
}

void appendShownInQuotes(std::string& out, std::string_view text)
{
    out += "“";
    appendShownText(out, text, kLongestShownText);
    out += "”";
}

} // namespace chopmark::cli
