#include "cp936.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace chopmark {
namespace {

constexpr char kUnknownCp936 = '?';
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// One iconv descriptor, closed on every path.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from))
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
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        std::array<char, 16> out{};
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
            secondHigh = 0x9F;  // U+D800 to U+DFFF are surrogates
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
bool isCp936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace

std::string utf8ToCp936(std::string_view utf8)
{
    Converter toGbk("GBK", "UTF-8");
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
            const auto converted = toGbk.convert(utf8.substr(0, length));
            // GBK has one- and two-byte forms only; anything else is not ours.
            if (converted && !converted->empty() && converted->size() <= 2)
                out += *converted;
            else
                out += kUnknownCp936;
        }
        utf8.remove_prefix(length);
    }
    return out;
}

std::string cp936ToUtf8(std::string_view cp936)
{
    Converter fromGbk("UTF-8", "GBK");
    std::string out;
    out.reserve(cp936.size() * 2);
    while (!cp936.empty()) {
        const auto lead = static_cast<unsigned char>(cp936.front());
        if (lead < 0x80) {
            out += cp936.front();
            cp936.remove_prefix(1);
            continue;
        }
        if (isCp936LeadByte(lead) && cp936.size() >= 2) {
            if (const auto converted = fromGbk.convert(cp936.substr(0, 2))) {
                out += *converted;
                cp936.remove_prefix(2);
                continue;
            }
        }
        out += kReplacementUtf8;
        cp936.remove_prefix(1);
    }
    return out;
}

}  // namespace chopmark
