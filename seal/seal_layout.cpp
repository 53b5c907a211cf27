#include "seal_layout.h"

#include <cmath>
#include <numbers>

namespace chopmark {
namespace {

constexpr std::int32_t kShortestText = 4;  // texts checkInput accepts are never shorter
constexpr std::int64_t kCentreX = 80;
constexpr std::int64_t kCentreY = 80;
constexpr double kRadius = 45;
constexpr double kStartAngle = 235;  // polar degrees of the first glyph, lower left
constexpr double kSpan = 270;        // from the first glyph to the last, clockwise
constexpr double kWrapAddend = 325;  // 360 less the 35 degrees by which the arc passes 0
constexpr double kTurnAddend = 450;  // 90 + 360: keeps the turn positive before the modulo

}  // namespace

std::int64_t roundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double fraction = value - lower;
    auto result = static_cast<std::int64_t>(lower);
    if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0))
        ++result;
    return result;
}

std::vector<TSealGlyph> computeSealLayout(std::string_view text)
{
    const auto length = static_cast<std::int32_t>(text.size());
    // Half the byte length, ties to even: an odd length that checkInput let
    // through ends in a lone lead byte, which gets a glyph of its own or none.
    std::vector<TSealGlyph> glyphs;
    if (length < kShortestText)
        return glyphs;
    const auto count = static_cast<std::int32_t>(roundHalfEven(length / 2.0));

    const double step = kSpan / (count - 1);
    glyphs.reserve(static_cast<std::size_t>(count));
    for (std::int32_t c = 0; c < count; ++c) {
        double polar = kStartAngle - step * c;
        if (polar < 0)
            polar = step * (count - c - 1) + kWrapAddend;
        const double radians = std::numbers::pi * polar / 180;

        TSealGlyph glyph;
        glyph.X = static_cast<std::int32_t>(roundHalfEven(kRadius * std::cos(radians)) + kCentreX);
        glyph.Y = static_cast<std::int32_t>(kCentreY - roundHalfEven(kRadius * std::sin(radians)));
        glyph.Angle = static_cast<std::int32_t>(roundHalfEven(kTurnAddend - polar) % 360);
        glyph.Text = std::string(text.substr(static_cast<std::size_t>(2 * c), 2));
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

}  // namespace chopmark
