#include "outline_edge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace chopmark::extract {

namespace {

// One place on the outline, in the seal's upright frame: where it lies, the
// outward normal, and how far the outline moves there per unit of each unknown.
struct Probe {
    double u = 0, v = 0;
    double nu = 0, nv = 0;
    std::array<double, 4> slope {}; // centre along u, centre along v, half width, half height
    double moved = 0; // the edge found, along the normal from the outline
    double rise = 0; // from a quarter to three quarters of the full strength, along the normal
};

double levelAt(const InkMap& ink, double x, double y)
{
    x -= 0.5;
    y -= 0.5;
    if (x < 0 || y < 0 || x >= ink.width - 1 || y >= ink.height - 1)
        return -1;
    const int ix = int(x), iy = int(y);
    const double fx = x - ix, fy = y - iy;
    const std::uint8_t* p = ink.strength.data() + std::size_t(iy) * std::size_t(ink.width) + ix;
    const double top = p[0] + (p[1] - p[0]) * fx;
    const double bottom = p[ink.width] + (p[ink.width + 1] - p[ink.width]) * fx;
    return top + (bottom - top) * fy;
}

std::vector<Probe> probesOf(const OutlineFit& fit)
{
    const double a = fit.width / 2, b = fit.height / 2;
    std::vector<Probe> probes;
    if (fit.shape == SealShape::Square) {
        // Each side away from its corners, which the frame rounds off.
        const int along = std::clamp(int(std::max(a, b) / 2), 12, 240);
        for (int side = 0; side < 4; ++side)
            for (int i = 0; i < along; ++i) {
                const double f = 0.8 * (2.0 * (i + 0.5) / along - 1);
                Probe p;
                const bool upright = side < 2;
                const double sign = side % 2 ? -1 : 1;
                p.nu = upright ? sign : 0;
                p.nv = upright ? 0 : sign;
                p.u = upright ? sign * a : f * a;
                p.v = upright ? f * b : sign * b;
                p.slope = { p.nu, p.nv, upright ? 1.0 : 0.0, upright ? 0.0 : 1.0 };
                probes.push_back(p);
            }
        return probes;
    }
    const int count = std::clamp(int(std::numbers::pi * (a + b) / 2), 64, 720);
    for (int i = 0; i < count; ++i) {
        const double t = 2 * std::numbers::pi * i / count, ct = std::cos(t), st = std::sin(t);
        Probe p;
        p.u = a * ct;
        p.v = b * st;
        const double nu = ct / a, nv = st / b, norm = std::hypot(nu, nv);
        p.nu = nu / norm;
        p.nv = nv / norm;
        p.slope = { p.nu, p.nv, p.nu * ct, p.nv * st };
        if (fit.shape == SealShape::Round)
            p.slope[2] = p.slope[3] = p.slope[2] + p.slope[3];
        probes.push_back(p);
    }
    return probes;
}

// Least squares of moved = slope · x over the probes kept; false when singular.
bool solve(const std::vector<const Probe*>& kept, int unknowns, std::array<double, 4>* x)
{
    double m[4][5] = {};
    for (const Probe* p : kept)
        for (int i = 0; i < unknowns; ++i) {
            for (int j = 0; j < unknowns; ++j)
                m[i][j] += p->slope[i] * p->slope[j];
            m[i][4] += p->slope[i] * p->moved;
        }
    for (int col = 0; col < unknowns; ++col) {
        int pivot = col;
        for (int row = col + 1; row < unknowns; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                pivot = row;
        if (std::fabs(m[pivot][col]) < 1e-6)
            return false;
        std::swap(m[col], m[pivot]);
        for (int row = 0; row < unknowns; ++row) {
            if (row == col)
                continue;
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < 5; ++k)
                m[row][k] -= f * m[col][k];
        }
    }
    *x = {};
    for (int i = 0; i < unknowns; ++i)
        (*x)[i] = m[i][4] / m[i][i];
    return true;
}

// From beyond the outline inwards along each probe's normal, to the first
// places the ink reaches a quarter, half and three quarters of its full
// level; the probes where it reaches all three are kept.
template<class Level>
std::vector<const Probe*> probed(
    std::vector<Probe>& probes, const OutlineFit& fit, double turnDegrees, double fullLevel, const Level& levelAt)
{
    const double t = turnDegrees * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    const std::array<double, 3> levels { fullLevel / 4, fullLevel / 2, 3 * fullLevel / 4 };
    const double reach = std::min(fit.width, fit.height) / 2;
    const double outside = 3 + 0.01 * reach, inside = 6 + 0.03 * reach;
    constexpr double kStep = 0.25;
    std::vector<const Probe*> kept;
    for (Probe& p : probes) {
        double before = -1;
        std::array<double, 3> at { 0, 0, 0 };
        std::size_t reached = 0;
        for (double d = outside; d >= -inside && reached < levels.size(); d -= kStep) {
            const double u = p.u + d * p.nu, v = p.v + d * p.nv;
            const double level = levelAt(fit.centre.x() + u * c + v * s, fit.centre.y() - u * s + v * c);
            if (level < 0)
                break;
            // Ink already at the start is something else lying against the seal.
            if (before < 0 && level >= levels[0])
                break;
            while (reached < levels.size() && level >= levels[reached]) {
                at[reached] = d + kStep * (level - levels[reached]) / (level - before);
                ++reached;
            }
            before = level;
        }
        if (reached == levels.size()) {
            p.moved = at[1];
            p.rise = at[0] - at[2];
            kept.push_back(&p);
        }
    }
    return kept;
}

// A Gaussian blur rises from a quarter to three quarters over 1.349 σ.
double spreadOf(const std::vector<const Probe*>& kept)
{
    std::vector<double> rises;
    rises.reserve(kept.size());
    for (const Probe* p : kept)
        rises.push_back(p->rise);
    std::nth_element(rises.begin(), rises.begin() + std::ptrdiff_t(rises.size() / 2), rises.end());
    return std::max(0.0, rises[rises.size() / 2] / 1.349);
}

} // namespace

OutlineFit refinedToEdge(const InkMap& ink, const OutlineFit& fit, double turnDegrees, double fullLevel)
{
    if (fit.width < 16 || fit.height < 16 || fullLevel <= 0)
        return fit;
    const double t = turnDegrees * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    // A round seal's one radius stands for both half measures.
    const int unknowns = fit.shape == SealShape::Round ? 3 : 4;
    const double reach = std::min(fit.width, fit.height) / 2, inside = 6 + 0.03 * reach;
    const auto level = [&ink](double x, double y) { return levelAt(ink, x, y); };
    OutlineFit best = fit;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Probe> probes = probesOf(best);
        std::vector<const Probe*> kept = probed(probes, best, turnDegrees, fullLevel, level);
        if (kept.size() < 24 || 5 * kept.size() < 2 * probes.size())
            return best;
        std::array<double, 4> x {};
        // Twice more without the stretches that disagree: print over the ring, a nick in the frame.
        for (int round = 0; round < 3; ++round) {
            if (!solve(kept, unknowns, &x))
                return best;
            if (round == 2)
                break;
            std::vector<double> misses;
            misses.reserve(kept.size());
            const auto miss = [&](const Probe* p) {
                double fitted = 0;
                for (int i = 0; i < 4; ++i)
                    fitted += p->slope[i] * x[i];
                return std::fabs(p->moved - fitted);
            };
            for (const Probe* p : kept)
                misses.push_back(miss(p));
            std::nth_element(misses.begin(), misses.begin() + misses.size() / 2, misses.end());
            const double limit = std::max(0.5, 3 * 1.4826 * misses[misses.size() / 2]);
            std::erase_if(kept, [&](const Probe* p) { return miss(p) > limit; });
            if (kept.size() < 24)
                return best;
        }
        if (unknowns == 3)
            x[3] = x[2];
        if (std::fabs(x[0]) > inside || std::fabs(x[1]) > inside || std::fabs(x[2]) > inside
            || std::fabs(x[3]) > inside)
            return best;
        best.centre += QPointF(x[0] * c + x[1] * s, -x[0] * s + x[1] * c);
        best.width += 2 * x[2];
        best.height += 2 * x[3];
    }
    return best;
}

double edgeSpread(const SharpInk& ink, const OutlineFit& fit, double turnDegrees, double fullLevel)
{
    if (fit.width < 16 || fit.height < 16 || fullLevel <= 0)
        return 0;
    std::vector<Probe> probes = probesOf(fit);
    const auto level
        = [&ink](double x, double y) { return ink.area.contains(int(x), int(y)) ? std::max(0.0, ink.at(x, y)) : -1.0; };
    const std::vector<const Probe*> kept = probed(probes, fit, turnDegrees, fullLevel, level);
    if (kept.size() < 24 || 5 * kept.size() < 2 * probes.size())
        return 0;
    return spreadOf(kept);
}

} // namespace chopmark::extract
