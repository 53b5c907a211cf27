#include "ink_sharpening.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace chopmark::extract {

namespace {

// A normalised Gaussian over a radius of three standard deviations.
std::vector<float> gaussian(double sigma)
{
    const int radius = std::clamp(int(std::ceil(3 * sigma)), 1, 12);
    std::vector<float> taps(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += taps[std::size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& t : taps)
        t = float(t / sum);
    return taps;
}

// The image filtered by the taps along rows, then along columns; the border repeated.
std::vector<float> filtered(const std::vector<float>& image, int width, int height, const std::vector<float>& taps)
{
    const int radius = int(taps.size() / 2);
    std::vector<float> across(image.size()), out(image.size(), 0.0f);
    for (int y = 0; y < height; ++y) {
        const float* line = image.data() + std::size_t(y) * std::size_t(width);
        float* target = across.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            if (x >= radius && x < width - radius) {
                for (int k = -radius; k <= radius; ++k)
                    sum += taps[std::size_t(k + radius)] * line[x + k];
            } else {
                for (int k = -radius; k <= radius; ++k)
                    sum += taps[std::size_t(k + radius)] * line[std::clamp(x + k, 0, width - 1)];
            }
            target[x] = sum;
        }
    }
    for (int y = 0; y < height; ++y) {
        float* target = out.data() + std::size_t(y) * std::size_t(width);
        for (int k = -radius; k <= radius; ++k) {
            const float* line = across.data() + std::size_t(std::clamp(y + k, 0, height - 1)) * std::size_t(width);
            const float w = taps[std::size_t(k + radius)];
            for (int x = 0; x < width; ++x)
                target[x] += w * line[x];
        }
    }
    return out;
}

int brightnessOf(QRgb p)
{
    return (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p) + 500) / 1000;
}

} // namespace

double SharpInk::at(double x, double y) const
{
    x -= 0.5 + area.left();
    y -= 0.5 + area.top();
    const int width = area.width(), height = area.height();
    if (x < 1 || y < 1 || x >= width - 2 || y >= height - 2)
        return 0;
    const int ix = int(x), iy = int(y);
    const auto weights = [](double f, double* w) {
        const double f2 = f * f, f3 = f2 * f;
        w[0] = 0.5 * (-f3 + 2 * f2 - f);
        w[1] = 0.5 * (3 * f3 - 5 * f2 + 2);
        w[2] = 0.5 * (-3 * f3 + 4 * f2 + f);
        w[3] = 0.5 * (f3 - f2);
    };
    double wx[4], wy[4];
    weights(x - ix, wx);
    weights(y - iy, wy);
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
        const float* p = level.data() + std::size_t(iy - 1 + j) * std::size_t(width) + (ix - 1);
        sum += wy[j] * (wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]);
    }
    return sum;
}

SharpInk guidedByBrightness(const InkMap& ink, const QImage& rgb32, const QRect& area, double fullLevel, QRgb inkColour)
{
    SharpInk sharp;
    sharp.area = area & QRect(0, 0, std::min(ink.width, rgb32.width()), std::min(ink.height, rgb32.height()));
    const int width = sharp.area.width(), height = sharp.area.height();
    if (width <= 0 || height <= 0 || fullLevel <= 0)
        return sharp;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The ink's cover as the colour tells it, and the brightness.
    std::vector<float> cover(count), bright(count);
    std::array<int, 256> paperHistogram {};
    int paperCount = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* strength
            = ink.strength.data() + std::size_t(sharp.area.top() + y) * std::size_t(ink.width) + sharp.area.left();
        const auto* pixel
            = reinterpret_cast<const QRgb*>(rgb32.constScanLine(sharp.area.top() + y)) + sharp.area.left();
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            cover[i] = float(strength[x] / fullLevel);
            const int b = brightnessOf(pixel[x]);
            bright[i] = float(b);
            if (strength[x] < 0.1 * fullLevel) {
                ++paperHistogram[std::size_t(b)];
                ++paperCount;
            }
        }
    }
    sharp.level.resize(count);
    // The paper: the bright end of what has no ink's colour (print and its grey edges are darker).
    int paper = 255;
    for (int v = 255, seen = 0; v >= 0; --v) {
        seen += paperHistogram[std::size_t(v)];
        if (10 * seen >= paperCount) {
            paper = v;
            break;
        }
    }
    const double span = paper - brightnessOf(inkColour);
    // A seal wider than a few thousand pixels is sharp enough as it is, and
    // the fit's dozen planes of floats would take more memory than it is worth.
    constexpr std::size_t kMostGuided = std::size_t(12) << 20;
    if (paperCount == 0 || span < 40 || count > kMostGuided) {
        for (std::size_t i = 0; i < count; ++i)
            sharp.level[i] = float(cover[i] * fullLevel);
        return sharp;
    }
    // The brightness's drop as the cover it would mean if all of it were ink.
    for (float& b : bright)
        b = float(std::clamp((paper - b) / span, -0.25, 1.5));

    // Windows of 3 × 3; the small regulariser keeps the line's slope where
    // the brightness hardly varies without letting noise decide it.
    constexpr float kRegular = 0.0005f;
    const std::vector<float> box(3, 1.0f / 3);
    std::vector<float> crossed(count), squared(count);
    for (std::size_t i = 0; i < count; ++i) {
        crossed[i] = bright[i] * cover[i];
        squared[i] = bright[i] * bright[i];
    }
    const std::vector<float> meanB = filtered(bright, width, height, box);
    const std::vector<float> meanC = filtered(cover, width, height, box);
    const std::vector<float> meanBC = filtered(crossed, width, height, box);
    const std::vector<float> meanBB = filtered(squared, width, height, box);
    std::vector<float>& slope = crossed;
    std::vector<float>& offset = squared;
    for (std::size_t i = 0; i < count; ++i) {
        const float variance = meanBB[i] - meanB[i] * meanB[i];
        const float covariance = meanBC[i] - meanB[i] * meanC[i];
        slope[i] = covariance / (variance + kRegular);
        offset[i] = meanC[i] - slope[i] * meanB[i];
    }
    const std::vector<float> meanSlope = filtered(slope, width, height, box);
    const std::vector<float> meanOffset = filtered(offset, width, height, box);
    for (std::size_t i = 0; i < count; ++i)
        sharp.level[i] = float(fullLevel * (meanSlope[i] * bright[i] + meanOffset[i]));
    return sharp;
}

void undoBlur(SharpInk& ink, double sigma)
{
    const int width = ink.area.width(), height = ink.area.height();
    // Below a third of a pixel the blur is within the pixel itself: nothing to undo.
    if (sigma < 0.33 || width <= 0 || height <= 0 || ink.level.size() != std::size_t(width) * std::size_t(height))
        return;
    // f₁ = g + (g − G g), f₂ = g + (f₁ − G f₁).
    const std::vector<float> taps = gaussian(std::min(sigma, 4.0));
    const std::vector<float> seen = ink.level;
    for (int step = 0; step < 2; ++step) {
        const std::vector<float> again = filtered(ink.level, width, height, taps);
        for (std::size_t i = 0; i < seen.size(); ++i)
            ink.level[i] = seen[i] + ink.level[i] - again[i];
    }
}

} // namespace chopmark::extract
