/*
 * Finds how far a round seal is turned by scoring candidate mirror axes through its centre.
 * roundSealTurn has patchAround shrink the ink to a small softened grid, gathers the inked cells
 * inside the ring once, then scores each angle by multiplying each cell with the value at its
 * mirrored place. A search in whole degrees picks the neighbourhood and a second one in tenths
 * refines it. Scores are compared only with each other within one call, so their scale does not
 * matter.
 */
#include "seal_turn.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace chopmark::extract {

namespace {

// The ink inside the ring at a coarse scale, softened so that the match of
// two mirror halves changes smoothly with the axis.
struct Patch {
    // Cells along one side of the square grid; value holds size × size of them, row by row.
    int size = 0;
    double cell = 1; // scan pixels per patch cell
    std::vector<float> value;
    [[nodiscard]] float at(double x, double y) const
    {
        // The blend below also reads the cell to the right and the one underneath, so the last
        // column and row count as outside. A mirrored point that leaves the grid scores 0.
        if (x < 0 || y < 0 || x >= size - 1 || y >= size - 1)
            return 0;
        const int ix = int(x), iy = int(y);
        const float fx = float(x - ix), fy = float(y - iy);
        const float* row = value.data() + std::size_t(iy) * std::size_t(size) + ix;
        const float top = row[0] + (row[1] - row[0]) * fx;
        const float bottom = row[size] + (row[size + 1] - row[size]) * fx;
        return top + (bottom - top) * fy;
    }
};

Patch patchAround(const InkMap& ink, QPointF centre, double radius)
{
    Patch patch;
    constexpr int kAcross = 180;
    // A cell is never finer than a scan pixel: radius 450 gives cells of 5 pixels and a size of
    // 184, radius 50 keeps cells of 1 and gives 104. The 4 extra cells leave a margin around the
    // seal.
    patch.cell = std::max(1.0, 2 * radius / kAcross);
    patch.size = int(std::ceil(2 * radius / patch.cell)) + 4;
    patch.value.assign(std::size_t(patch.size) * std::size_t(patch.size), 0.0f);
    const double left = centre.x() - patch.size * patch.cell / 2, top = centre.y() - patch.size * patch.cell / 2;
    const int x0 = std::max(0, int(std::floor(left))), y0 = std::max(0, int(std::floor(top)));
    const int x1 = std::min(ink.width, int(std::ceil(left + patch.size * patch.cell)));
    const int y1 = std::min(ink.height, int(std::ceil(top + patch.size * patch.cell)));
    for (int y = y0; y < y1; ++y) {
        const int py = std::clamp(int((y + 0.5 - top) / patch.cell), 0, patch.size - 1);
        const std::uint8_t* line = ink.strength.data() + std::size_t(y) * std::size_t(ink.width);
        float* out = patch.value.data() + std::size_t(py) * std::size_t(patch.size);
        // Cells add up their pixels rather than average them.
        for (int x = x0; x < x1; ++x)
            out[std::clamp(int((x + 0.5 - left) / patch.cell), 0, patch.size - 1)] += line[x];
    }
    // Two passes of a 3 × 3 box.
    std::vector<float> tmp(patch.value.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < patch.size; ++y)
            for (int x = 0; x < patch.size; ++x) {
                float sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = std::clamp(x + dx, 0, patch.size - 1),
                                  yy = std::clamp(y + dy, 0, patch.size - 1);
                        sum += patch.value[std::size_t(yy) * std::size_t(patch.size) + xx];
                    }
                tmp[std::size_t(y) * std::size_t(patch.size) + x] = sum / 9;
            }
        // The swap makes the second pass read what the first one wrote; after it the result is in
        // patch.value again.
        patch.value.swap(tmp);
    }
    return patch;
}

} // namespace

double roundSealTurn(const InkMap& ink, QPointF centre, double radius, double maxDegrees)
{
    if (radius < 8)
        return 0;
    const Patch patch = patchAround(ink, centre, radius);
    // Index i stands for the middle of a cell, half a cell past its edge, so the centre of a patch
    // of 184 lies at 91.5, not 92.
    const double mid = patch.size / 2.0 - 0.5; // the centre in patch cells
    const double inner = 0.86 * radius / patch.cell; // inside the ring
    struct Ink {
        float x, y, value;
    };
    std::vector<Ink> points;
    for (int y = 0; y < patch.size; ++y)
        for (int x = 0; x < patch.size; ++x) {
            const float v = patch.value[std::size_t(y) * std::size_t(patch.size) + x];
            const double dx = x - mid, dy = y - mid;
            if (v > 0 && dx * dx + dy * dy < inner * inner)
                points.push_back({ float(dx), float(dy), v });
        }
    // Mirrors about the line through the centre whose upward direction is
    // turned by θ counter-clockwise: u = (-sin θ, -cos θ) in the scan's
    // downward y, p' = 2(p·u)u - p.
    const auto match = [&](double turn) {
        const double t = turn * std::numbers::pi / 180;
        const double ux = -std::sin(t), uy = -std::cos(t);
        double sum = 0;
        // At turn 0, u is (0, -1), so a point (3, 5) gives d = -10 and lands on (-3, 5), its
        // left-right mirror image.
        for (const Ink& p : points) {
            const double d = 2 * (p.x * ux + p.y * uy);
            sum += double(p.value) * patch.at(mid + d * ux - p.x, mid + d * uy - p.y);
        }
        return sum;
    };
    double best = 0, bestScore = -1;
    for (double turn = -maxDegrees; turn <= maxDegrees + 1e-9; turn += 1) {
        const double s = match(turn);
        if (s > bestScore) {
            bestScore = s;
            best = turn;
        }
    }
    // Kept apart because best moves during the fine search while its bounds must not: a coarse 12
    // is searched from 11 to 13. The 1e-9 keeps rounding in the repeated steps from dropping the
    // last angle.
    const double coarse = best;
    for (double turn = coarse - 1; turn <= coarse + 1 + 1e-9; turn += 0.1) {
        const double s = match(turn);
        if (s > bestScore) {
            bestScore = s;
            best = turn;
        }
    }
    return best;
}

} // namespace chopmark::extract
