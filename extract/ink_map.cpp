#include "ink_map.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace chopmark::extract {

namespace {

// Stamp inks lean a little either way of their pure hue (vermilion towards
// orange, older pads towards crimson); scanners and JPEG shift them more.
struct HueBand {
    float centre;
    float full; // within this many degrees the hue counts fully
    float none; // from this many degrees on it does not count
};

HueBand bandOf(InkColour colour)
{
    if (colour == InkColour::Blue)
        return { 225.0f, 30.0f, 55.0f };
    return { 0.0f, 22.0f, 40.0f };
}

inline int strengthOf(int r, int g, int b, const HueBand& band)
{
    const int hi = std::max(r, std::max(g, b));
    const int lo = std::min(r, std::min(g, b));
    const int chroma = hi - lo;
    if (chroma < 12)
        return 0;
    float hue;
    if (hi == r)
        hue = 60.0f * float(g - b) / float(chroma);
    else if (hi == g)
        hue = 120.0f + 60.0f * float(b - r) / float(chroma);
    else
        hue = 240.0f + 60.0f * float(r - g) / float(chroma);
    float off = std::fabs(hue - band.centre);
    if (off > 180.0f)
        off = 360.0f - std::fmod(off, 360.0f);
    off = std::fabs(off);
    if (off >= band.none)
        return 0;
    if (off <= band.full)
        return chroma;
    return int(float(chroma) * (band.none - off) / (band.none - band.full));
}

// Each channel scaled so that the paper comes out white: a yellowed or
// tinted sheet's own colour would otherwise add to red ink's edges and take
// from blue's, making one bolder and the other thinner than it was stamped.
struct PaperBalance {
    std::array<std::uint8_t, 256> red, green, blue;
};

PaperBalance balanceFor(const QImage& rgb32)
{
    // The paper is the bright half of the page: its median colour, from a sparse sample.
    std::array<std::array<int, 256>, 3> counts {};
    std::array<int, 766> brightness {};
    const int step = std::max(1, int(std::sqrt(double(rgb32.width()) * rgb32.height() / 40000.0)));
    for (int y = 0; y < rgb32.height(); y += step) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        for (int x = 0; x < rgb32.width(); x += step)
            ++brightness[qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])];
    }
    int total = 0;
    for (const int n : brightness)
        total += n;
    int bright = 765, seen = 0;
    while (bright > 0 && 2 * (seen + brightness[bright]) <= total)
        seen += brightness[bright--];
    int kept = 0;
    for (int y = 0; y < rgb32.height(); y += step) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        for (int x = 0; x < rgb32.width(); x += step) {
            const QRgb p = line[x];
            if (qRed(p) + qGreen(p) + qBlue(p) < bright)
                continue;
            ++counts[0][qRed(p)];
            ++counts[1][qGreen(p)];
            ++counts[2][qBlue(p)];
            ++kept;
        }
    }
    PaperBalance balance;
    std::array<std::uint8_t, 256>* tables[3] = { &balance.red, &balance.green, &balance.blue };
    for (int c = 0; c < 3; ++c) {
        int paper = 255, run = 0;
        for (int v = 0; v < 256; ++v) {
            run += counts[c][v];
            if (2 * run >= kept) {
                paper = v;
                break;
            }
        }
        // Dark paper is a dark photo, not tinted paper: leave it as it is.
        const double gain = paper >= 128 ? 255.0 / paper : 1.0;
        for (int v = 0; v < 256; ++v)
            (*tables[c])[v] = std::uint8_t(std::min(255.0, std::round(v * gain)));
    }
    return balance;
}

} // namespace

QImage opaqueScan(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, image);
    painter.end();
    return paper;
}

InkColour dominantInk(const QImage& rgb32)
{
    const HueBand red = bandOf(InkColour::Red), blue = bandOf(InkColour::Blue);
    const PaperBalance balance = balanceFor(rgb32);
    long long reds = 0, blues = 0;
    // Every other row and column tells the colour well enough at a quarter of the work.
    for (int y = 0; y < rgb32.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        for (int x = 0; x < rgb32.width(); x += 2) {
            const QRgb p = line[x];
            const int r = balance.red[qRed(p)], g = balance.green[qGreen(p)], b = balance.blue[qBlue(p)];
            reds += strengthOf(r, g, b, red) > 90;
            blues += strengthOf(r, g, b, blue) > 90;
        }
    }
    return blues > reds ? InkColour::Blue : InkColour::Red;
}

InkMap inkMap(const QImage& rgb32, InkColour colour)
{
    InkMap map;
    map.width = rgb32.width();
    map.height = rgb32.height();
    map.strength.resize(std::size_t(map.width) * std::size_t(map.height));
    const HueBand band = bandOf(colour);
    const PaperBalance balance = balanceFor(rgb32);
    for (int y = 0; y < map.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        std::uint8_t* out = map.strength.data() + std::size_t(y) * std::size_t(map.width);
        for (int x = 0; x < map.width; ++x) {
            const QRgb p = line[x];
            out[x] = std::uint8_t(
                strengthOf(balance.red[qRed(p)], balance.green[qGreen(p)], balance.blue[qBlue(p)], band));
        }
    }
    return map;
}

} // namespace chopmark::extract
