#pragma once

#include <cmath>
#include <cstdint>

namespace chopmark::render {

// splitmix64: tiny, fast and fully specified, so a seed gives the same
// numbers with every compiler and library. The standard engines are fixed
// too, but their distributions are not, and an impression must not change
// when the system is upgraded.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed)
        : m_state(seed)
    {
    }

    std::uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        return mix(m_state);
    }

    // Uniform in [0, 1), from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform in [low, high).
    double between(double low, double high) { return low + (high - low) * unit(); }

    static std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t m_state;
};

// Value noise: random heights at the whole-number lattice points, blended
// smoothly between them. In [-1, 1], continuous with a continuous slope, and
// a pure function of its arguments, so the edges it wobbles come out the
// same wherever the seal is drawn.
[[nodiscard]] inline double valueNoise(std::uint64_t seed, double x, double y)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iy = static_cast<std::int64_t>(fy);
    const auto corner = [seed](std::int64_t cx, std::int64_t cy) {
        const std::uint64_t h = SplitMix64::mix(seed ^ (static_cast<std::uint64_t>(cx) * 0x9e3779b97f4a7c15ULL)
            ^ (static_cast<std::uint64_t>(cy) * 0xc2b2ae3d27d4eb4fULL));
        return static_cast<double>(h >> 11) * 0x1.0p-52 - 1;
    };
    const auto smooth = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const double sx = smooth(x - fx);
    const double sy = smooth(y - fy);
    const double top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * sx;
    const double bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

} // namespace chopmark::render
