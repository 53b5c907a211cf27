#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chopmark {

// One character placed on the seal. X and Y are its anchor in paint-box
// pixels (origin top-left, y down); Angle is its clockwise turn in whole
// degrees, 0 to 359, that points its top away from the seal's centre.
struct TSealGlyph {
    std::string Text;  // code page 936 bytes of one character
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Angle = 0;

    friend bool operator==(const TSealGlyph&, const TSealGlyph&) = default;
};

// Sets the characters of an accepted seal text (4 to 36 bytes) on a 270 degree
// arc of radius 45 around (80, 80): the first at the lower left, the rest
// clockwise over the top. Positions depend on the byte length alone. A text
// shorter than 4 bytes, which checkInput never lets through, gives no glyphs.
[[nodiscard]] std::vector<TSealGlyph> computeSealLayout(std::string_view text);

// Rounds to the nearest integer, ties to the even one (282.5 gives 282), as
// the layout's reference positions require.
[[nodiscard]] std::int64_t roundHalfEven(double value);

}  // namespace chopmark
