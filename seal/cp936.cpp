#include "cp936.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace chopmark {
namespace {

constexpr char kUnknownCp936 = '?';
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD"; // U+FFFD

// One iconv descriptor, closed on every path.
class Converter {
public:
    Converter(const char* to, const char* from)
        : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert to code page 936 on this system");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one whole character; nothing when the target lacks it.
    std::optional<std::string> convert(std::string_view in)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        std::array<char, 16> out {};
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return std::string(out.data(), static_cast<std::size_t>(outPtr - out.data()));
    }

private:
    iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at the start of s, or 0. Overlong
// forms, surrogates and values past U+10FFFF are not well formed.
std::size_t utf8SequenceLength(std::string_view s)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto isTrail = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        if (lead == 0xED)
            secondHigh = 0x9F; // U+D800 to U+DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < length || byte(1) < secondLow || byte(1) > secondHigh)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isTrail(i))
            return 0;
    }
    return length;
}

// Lead bytes of two-byte characters in code page 936.
bool isCp936LeadByte(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

// Opening a converter costs far more than converting a name, and a batch may
// hold a million names: each thread keeps one of each direction. The
// initial-exec model, here and below, keeps the programs from calling into
// the dynamic loader per access (and from depending on it by name); a module
// holding this code takes these few bytes from the room the loader keeps.
Converter& toGbk()
{
    [[gnu::tls_model("initial-exec")]] thread_local Converter converter("GBK", "UTF-8");
    return converter;
}

Converter& fromGbk()
{
    [[gnu::tls_model("initial-exec")]] thread_local Converter converter("UTF-8", "GBK");
    return converter;
}

// The UTF-8 of the code page 936 character at the start of cp936 and its
// length in bytes; nothing when no character starts there.
std::optional<std::pair<std::string, std::size_t>> decodeCp936Character(std::string_view cp936)
{
    const auto lead = static_cast<unsigned char>(cp936.front());
    if (lead < 0x80)
        return std::pair { std::string(1, cp936.front()), std::size_t { 1 } };
    if (isCp936LeadByte(lead) && cp936.size() >= 2) {
        if (auto converted = fromGbk().convert(cp936.substr(0, 2)))
            return std::pair { std::move(*converted), std::size_t { 2 } };
    }
    return std::nullopt;
}

// The code point of a well-formed UTF-8 sequence of two to four bytes.
char32_t codePoint(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    if (sequence.size() == 2)
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    if (sequence.size() == 3)
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
}

// What iconv made of each character of the Basic Multilingual Plane met so
// far, per thread: a list of names repeats a few thousand characters, and
// asking iconv costs far more than looking up. 0 is not asked yet, 1 has no
// form in code page 936; 0x100 and up is one byte (0x100 | byte), 0x8100 and
// up two (a lead byte is 0x81 at least).
constexpr std::uint16_t kNotAsked = 0;
constexpr std::uint16_t kNoForm = 1;

std::uint16_t askIconv(std::string_view sequence)
{
    const auto converted = toGbk().convert(sequence);
    // GBK has one- and two-byte forms only; anything else is not ours.
    if (!converted || converted->empty() || converted->size() > 2)
        return kNoForm;
    const auto byte
        = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>((*converted)[i])); };
    return converted->size() == 1 ? static_cast<std::uint16_t>(0x100 | byte(0))
                                  : static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
}

void appendCp936(std::string& out, std::string_view sequence)
{
    const char32_t c = codePoint(sequence);
    std::uint16_t form = kNoForm;
    if (c < 0x10000) {
        [[gnu::tls_model("initial-exec")]] thread_local std::vector<std::uint16_t> forms(0x10000, kNotAsked);
        form = forms[c];
        if (form == kNotAsked)
            form = forms[c] = askIconv(sequence);
    } else {
        form = askIconv(sequence);
    }
    if (form == kNoForm)
        out += kUnknownCp936;
    else if (form < 0x200)
        out += static_cast<char>(form & 0xFF);
    else
        out.append({ static_cast<char>(form >> 8), static_cast<char>(form & 0xFF) });
}

} // namespace

std::string utf8ToCp936(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = utf8SequenceLength(utf8);
        if (length == 0) {
            out += kUnknownCp936;
            utf8.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            out += utf8.front();
        } else {
            appendCp936(out, utf8.substr(0, length));
        }
        utf8.remove_prefix(length);
    }
    return out;
}

std::string cp936ToUtf8(std::string_view cp936)
{
    std::string out;
    out.reserve(cp936.size() * 2);
    while (!cp936.empty()) {
        if (const auto decoded = decodeCp936Character(cp936)) {
            out += decoded->first;
            cp936.remove_prefix(decoded->second);
            continue;
        }
        out += kReplacementUtf8;
        cp936.remove_prefix(1);
    }
    return out;
}

std::optional<std::string> cp936ToUtf8Strict(std::string_view cp936)
{
    std::string out;
    out.reserve(cp936.size() * 2);
    while (!cp936.empty()) {
        const auto decoded = decodeCp936Character(cp936);
        if (!decoded)
            return std::nullopt;
        out += decoded->first;
        cp936.remove_prefix(decoded->second);
    }
    return out;
}

std::size_t utf8CharacterLength(std::string_view text)
{
    return text.empty() ? 0 : utf8SequenceLength(text);
}

std::size_t firstInvalidUtf8(std::string_view utf8)
{
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t length = utf8SequenceLength(utf8.substr(at));
        if (length == 0)
            return at;
        at += length;
    }
    return std::string_view::npos;
}

} // namespace chopmark
