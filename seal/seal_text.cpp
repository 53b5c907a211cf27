/*
 * Judges whether a code page 936 text may become a seal, by its byte length first and its lead
 * bytes second, and reports a refusal through the caller's box.
 */
#include "seal_text.h"

#include <cstddef>

namespace chopmark {
namespace {

constexpr std::size_t kShortestText = 4;  // two hanzi
constexpr std::size_t kLongestText = 36;  // eighteen hanzi
constexpr unsigned char kLowestLeadByte = 0xB0;

}  // namespace

bool isChineseText(std::string_view text)
{
    // Each step covers one two-byte character; an odd length ends on a lone lead byte.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        if (static_cast<unsigned char>(text[i]) < kLowestLeadByte)
            return false;
    }
    return true;
}

bool checkInput(std::string_view aStr, const InfoBox& showInfo)
{
    if (aStr.size() < kShortestText || aStr.size() > kLongestText) {
        showInfo(kLengthMessage, kMessageCaption);
        return false;
    }
    if (!isChineseText(aStr)) {
        showInfo(kNotHanziMessage, kMessageCaption);
        return false;
    }
    return true;
}

}  // namespace chopmark
