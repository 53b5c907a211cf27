/*
 * Takes the median strength of the pixels whose whole 5 × 5 neighbourhood is inked. That test is
 * split in two: a first pass stores the least of five pixels along each row, and the second looks
 * at five of those minima down a column. Pixels that pass go into a histogram, from which the
 * median is read; the result is never below the rough guess.
 */
#include "ink_level.h"

#include <algorithm>
#include <array>
#include <vector>

namespace chopmark::extract {

int fullInkLevel(const InkMap& ink, const QRect& area, int rough)
{
    constexpr int kReach = 2;
    // Area and map are both shrunk by the reach, so every window stays inside the map.
    const QRect inner = area.adjusted(kReach, kReach, -kReach, -kReach)
        & QRect(0, 0, ink.width, ink.height).adjusted(kReach, kReach, -kReach, -kReach);
    if (inner.width() < 1 || inner.height() < 1)
        return rough;
    // The least strength across five pixels of each row, then down five rows.
    const int left = inner.left() - kReach, width = inner.width() + 2 * kReach;
    const int top = inner.top() - kReach, height = inner.height() + 2 * kReach;
    std::vector<std::uint8_t> across(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = ink.strength.data() + std::size_t(top + y) * std::size_t(ink.width) + left;
        std::uint8_t* out = across.data() + std::size_t(y) * std::size_t(width);
        for (int x = kReach; x < width - kReach; ++x)
            out[x] = *std::min_element(line + x - kReach, line + x + kReach + 1);
    }
    // Half the guess counts as ink, so 90 gives 45; at least 1, or blank paper would pass.
    const int floor = std::max(1, rough / 2);
    std::array<long long, 256> histogram {};
    long long count = 0;
    for (int y = kReach; y < height - kReach; ++y) {
        const std::uint8_t* line = ink.strength.data() + std::size_t(top + y) * std::size_t(ink.width) + left;
        for (int x = kReach; x < width - kReach; ++x) {
            if (line[x] < floor)
                continue;
            bool broad = true;
            for (int d = -kReach; d <= kReach && broad; ++d)
                broad = across[std::size_t(y + d) * std::size_t(width) + x] >= floor;
            if (broad) {
                ++histogram[line[x]];
                ++count;
            }
        }
    }
    if (count < 64)
        return rough;
    long long seen = 0;
    for (int s = 0; s < 256; ++s) {
        seen += histogram[s];
        if (2 * seen >= count)
            return std::max(rough, s);
    }
    return rough;
}

} // namespace chopmark::extract
