#include "seal_extraction.h"

#include "ink_level.h"
#include "ink_map.h"
#include "ink_sharpening.h"
#include "outline_edge.h"
#include "outline_fit.h"
#include "seal_turn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace chopmark::extract {

namespace {

constexpr double kMaxTurn = 20;
// The blur undone at most, in pixels. The brightness-guided ink of a JPEG
// spreads wider than a PNG's of the same scan because JPEG's half-resolution
// colour shows through; undoing that spread as blur only raises its block noise.
constexpr double kMostUndone = 0.8;

ExtractedSeal refused(const QString& why)
{
    ExtractedSeal seal;
    seal.error = why;
    return seal;
}

// The strength that the ink itself has where it lies fully on the paper: a
// high share of everything clearly inked, since most inked pixels of thin
// strokes at scan resolution are edges that the ink only partly covers.
int fullStrength(const InkMap& ink, int* inked)
{
    std::array<long long, 256> histogram {};
    for (const std::uint8_t s : ink.strength)
        ++histogram[s];
    long long count = 0;
    for (int s = 64; s < 256; ++s)
        count += histogram[s];
    *inked = int(std::min<long long>(count, 1 << 30));
    long long seen = 0;
    for (int s = 64; s < 256; ++s) {
        seen += histogram[s];
        if (5 * seen >= 4 * count)
            return s;
    }
    return 255;
}

// The ink mask at a coarse grid, its small gaps closed, split into
// connected parts: the seal is the largest part, others are specks, a
// separate star, or a second seal.
struct Grid {
    int cell = 1;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> inked;
    std::vector<int> label; // -1 where nothing, after closing
    std::vector<int> partSize; // inked cells per part
    std::vector<std::array<int, 4>> partBox; // left, top, right, bottom cells, inclusive
    [[nodiscard]] std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width) + x; }
};

Grid coarseParts(const InkMap& ink, int maskLevel)
{
    Grid grid;
    grid.cell = std::max(1, int(std::ceil(std::max(ink.width, ink.height) / 1000.0)));
    grid.width = (ink.width + grid.cell - 1) / grid.cell;
    grid.height = (ink.height + grid.cell - 1) / grid.cell;
    std::vector<int> count(std::size_t(grid.width) * std::size_t(grid.height), 0);
    for (int y = 0; y < ink.height; ++y) {
        const std::uint8_t* line = ink.strength.data() + std::size_t(y) * std::size_t(ink.width);
        int* row = count.data() + std::size_t(y / grid.cell) * std::size_t(grid.width);
        for (int x = 0; x < ink.width; ++x)
            row[x / grid.cell] += line[x] >= maskLevel;
    }
    // A cell is ink when a quarter of it is: thin strokes stay, lone noisy pixels do not.
    grid.inked.resize(count.size());
    const int need = std::max(1, grid.cell * grid.cell / 4);
    for (std::size_t i = 0; i < count.size(); ++i)
        grid.inked[i] = count[i] >= need;

    // Closing the gaps between strokes and the ring: two cells each way.
    constexpr int kReach = 2;
    std::vector<std::uint8_t> across(grid.inked.size(), 0), grown(grid.inked.size(), 0);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            std::uint8_t any = 0;
            for (int d = std::max(0, x - kReach); d <= std::min(grid.width - 1, x + kReach) && !any; ++d)
                any = grid.inked[grid.index(d, y)];
            across[grid.index(x, y)] = any;
        }
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            std::uint8_t any = 0;
            for (int d = std::max(0, y - kReach); d <= std::min(grid.height - 1, y + kReach) && !any; ++d)
                any = across[grid.index(x, d)];
            grown[grid.index(x, y)] = any;
        }

    grid.label.assign(grid.inked.size(), -1);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            if (!grown[grid.index(x, y)] || grid.label[grid.index(x, y)] >= 0)
                continue;
            const int part = int(grid.partSize.size());
            grid.partSize.push_back(0);
            grid.partBox.push_back({ x, y, x, y });
            grid.label[grid.index(x, y)] = part;
            stack.assign(1, { x, y });
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                if (grid.inked[grid.index(cx, cy)]) {
                    ++grid.partSize[part];
                    auto& box = grid.partBox[part];
                    box = { std::min(box[0], cx), std::min(box[1], cy), std::max(box[2], cx), std::max(box[3], cy) };
                }
                constexpr int kSteps[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
                for (const auto& step : kSteps) {
                    const int nx = cx + step[0], ny = cy + step[1];
                    if (nx < 0 || ny < 0 || nx >= grid.width || ny >= grid.height)
                        continue;
                    const std::size_t i = grid.index(nx, ny);
                    if (grown[i] && grid.label[i] < 0) {
                        grid.label[i] = part;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
        }
    return grid;
}

// Print crossing a seal cuts its ring and its characters into parts; the
// parts that lie on or next to one another are one seal. A second seal lies
// apart, by more than a small share of its size.
struct Cluster {
    std::vector<int> parts;
    std::array<int, 4> box {};
    long long size = 0;
};

std::vector<Cluster> clustered(const Grid& grid)
{
    std::vector<int> order;
    for (int part = 0; part < int(grid.partSize.size()); ++part)
        if (grid.partSize[part] >= 4)
            order.push_back(part);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return grid.partSize[a] > grid.partSize[b]; });
    // Noise makes many tiny parts; the large ones decide.
    constexpr std::size_t kMostParts = 1500;
    if (order.size() > kMostParts)
        order.resize(kMostParts);
    std::vector<std::uint8_t> taken(order.size(), 0);
    std::vector<Cluster> clusters;
    for (std::size_t first = 0; first < order.size(); ++first) {
        if (taken[first])
            continue;
        taken[first] = 1;
        Cluster cluster;
        cluster.parts.push_back(order[first]);
        cluster.box = grid.partBox[order[first]];
        cluster.size = grid.partSize[order[first]];
        const int least = std::max(4, grid.partSize[order[first]] / 100);
        for (int round = 0; round < 64; ++round) {
            bool grew = false;
            const int margin
                = std::max(2, int(0.06 * std::max(cluster.box[2] - cluster.box[0], cluster.box[3] - cluster.box[1])));
            for (std::size_t i = first + 1; i < order.size(); ++i) {
                const int part = order[i];
                if (taken[i] || grid.partSize[part] < least)
                    continue;
                const auto& b = grid.partBox[part];
                if (b[0] > cluster.box[2] + margin || b[2] < cluster.box[0] - margin || b[1] > cluster.box[3] + margin
                    || b[3] < cluster.box[1] - margin)
                    continue;
                taken[i] = 1;
                cluster.parts.push_back(part);
                cluster.size += grid.partSize[part];
                cluster.box = { std::min(cluster.box[0], b[0]), std::min(cluster.box[1], b[1]),
                    std::max(cluster.box[2], b[2]), std::max(cluster.box[3], b[3]) };
                grew = true;
            }
            if (!grew)
                break;
        }
        clusters.push_back(std::move(cluster));
    }
    std::sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.size > b.size; });
    return clusters;
}

// The ink's shades as alpha: a pixel's share of the full strength, faded to
// nothing over the last stretch above the paper so that noise stays clear.
double alphaOf(double level, double clear, double full)
{
    if (level <= clear)
        return 0;
    const double share = std::min(1.0, level / full);
    return level >= 2 * clear ? share : share * (level - clear) / clear;
}

QPolygonF outlinePolygon(const OutlineFit& fit, double turnDegrees)
{
    // Upright (u, v) to the scan: a counter-clockwise turn θ on paper is
    // (u cos θ + v sin θ, -u sin θ + v cos θ) in the scan's downward y.
    const double t = turnDegrees * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    const auto place = [&](double u, double v) { return fit.centre + QPointF(u * c + v * s, -u * s + v * c); };
    QPolygonF polygon;
    if (fit.shape == SealShape::Square) {
        const double w = fit.width / 2, h = fit.height / 2;
        polygon << place(-w, -h) << place(w, -h) << place(w, h) << place(-w, h);
    } else {
        constexpr int kPoints = 96;
        for (int i = 0; i < kPoints; ++i) {
            const double a = 2 * std::numbers::pi * i / kPoints;
            polygon << place(fit.width / 2 * std::cos(a), fit.height / 2 * std::sin(a));
        }
    }
    return polygon;
}

} // namespace

ExtractedSeal extractSeal(const Scan& scan, const ExtractRequest& request)
{
    const QImage image = opaqueScan(scan.image);
    if (image.width() < 8 || image.height() < 8)
        return refused(QStringLiteral("图像中没有找到印章：图像是空的或太小"));
    const InkColour colour = request.colour == InkColour::Auto ? dominantInk(image) : request.colour;
    const InkMap ink = inkMap(image, colour);
    const QString inkName = colour == InkColour::Blue ? QStringLiteral("蓝色") : QStringLiteral("红色");

    int inked = 0;
    const int rough = fullStrength(ink, &inked);
    if (inked < 200)
        return refused(QStringLiteral("图像中没有找到%1印章").arg(inkName));
    const double threshold = std::clamp(request.threshold, 0.05, 1.0);
    const int maskLevel = std::max(1, int(std::lround(threshold * rough)));

    const Grid grid = coarseParts(ink, maskLevel);
    const std::vector<Cluster> clusters = clustered(grid);
    if (clusters.empty())
        return refused(QStringLiteral("图像中没有找到%1印章").arg(inkName));
    const Cluster& found = clusters.front();
    const auto& box = found.box;
    // A seal is at least a few millimetres across at any usable resolution.
    const int sideCells = std::min(box[2] - box[0], box[3] - box[1]) + 1;
    if (sideCells * grid.cell < 24 || found.size < 40)
        return refused(QStringLiteral("图像中没有找到%1印章").arg(inkName));
    if (clusters.size() > 1 && clusters[1].size * 10 >= found.size * 4)
        return refused(QStringLiteral("图像中有不止一枚印章：请只留一枚再提取"));
    if (box[0] == 0 || box[1] == 0 || box[2] == grid.width - 1 || box[3] == grid.height - 1)
        return refused(QStringLiteral("印章被图像的边缘截断：请扫描或拍下整枚印章"));
    std::vector<std::uint8_t> inSeal(grid.partSize.size(), 0);
    for (const int part : found.parts)
        inSeal[part] = 1;

    // The outermost ink of the seal's part in every row.
    std::vector<QPointF> extremes;
    const int px0 = box[0] * grid.cell, px1 = std::min(ink.width, (box[2] + 1) * grid.cell);
    const int py0 = box[1] * grid.cell, py1 = std::min(ink.height, (box[3] + 1) * grid.cell);
    for (int y = py0; y < py1; ++y) {
        const std::uint8_t* line = ink.strength.data() + std::size_t(y) * std::size_t(ink.width);
        const int* labels = grid.label.data() + std::size_t(y / grid.cell) * std::size_t(grid.width);
        int first = -1, last = -1;
        for (int x = px0; x < px1; ++x)
            if (line[x] >= maskLevel && labels[x / grid.cell] >= 0 && inSeal[labels[x / grid.cell]]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0) {
            extremes.emplace_back(first + 0.5, y + 0.5);
            extremes.emplace_back(last + 0.5, y + 0.5);
        }
    }
    const OutlineFit hullFit = fitOutline(convexHull(std::move(extremes)));
    if (hullFit.width < 16 || hullFit.height < 16)
        return refused(QStringLiteral("图像中没有找到%1印章").arg(inkName));

    double turn = hullFit.turnDegrees;
    if (request.turnDegrees)
        turn = *request.turnDegrees;
    else if (hullFit.shape == SealShape::Round)
        turn = roundSealTurn(ink, hullFit.centre, hullFit.width / 2, kMaxTurn);
    const int full = fullInkLevel(ink, outlinePolygon(hullFit, turn).boundingRect().toAlignedRect(), rough);
    // Below this a pixel is paper; above twice it the alpha is the share of the ink's full strength.
    const double clearLevel = 0.24 * threshold * full;
    const OutlineFit fit = refinedToEdge(ink, hullFit, turn, full);
    const QPolygonF outline = outlinePolygon(fit, turn);
    const QRectF bounds = outline.boundingRect();
    if (bounds.left() < 0.5 || bounds.top() < 0.5 || bounds.right() > ink.width - 0.5
        || bounds.bottom() > ink.height - 0.5)
        return refused(QStringLiteral("印章被图像的边缘截断：请扫描或拍下整枚印章"));

    // Pixels per millimetre on the scan: from the seal's own known measure first.
    double perMm = 0;
    double widthMm = 0, heightMm = 0;
    if (request.diameterMm && *request.diameterMm > 0) {
        perMm = fit.width / *request.diameterMm;
    } else if (request.sizeMm && request.sizeMm->width() > 0 && request.sizeMm->height() > 0) {
        perMm = (fit.width / request.sizeMm->width() + fit.height / request.sizeMm->height()) / 2;
    } else if (const std::optional<double> dpi = request.scanDpi ? request.scanDpi : scan.dpi; dpi && *dpi > 0) {
        perMm = *dpi / 25.4;
    } else {
        ExtractedSeal unknown
            = refused(QStringLiteral("无法得知印章的实际大小：图片没有写明扫描的分辨率，请给出印章的外径（毫米）"));
        unknown.sizeUnknown = true;
        return unknown;
    }
    widthMm = fit.width / perMm;
    heightMm = fit.height / perMm;
    if (request.diameterMm && *request.diameterMm > 0)
        widthMm = *request.diameterMm;
    else if (request.sizeMm && request.sizeMm->width() > 0 && request.sizeMm->height() > 0)
        widthMm = request.sizeMm->width(), heightMm = request.sizeMm->height();

    // The ink's colour where it lies fully: the median of each channel.
    std::array<std::array<int, 256>, 3> channels {};
    int core = 0;
    {
        const QRect area = bounds.toAlignedRect() & image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const std::uint8_t* strength = ink.strength.data() + std::size_t(y) * std::size_t(ink.width);
            for (int x = area.left(); x <= area.right(); ++x)
                if (strength[x] >= full) {
                    ++channels[0][qRed(line[x])];
                    ++channels[1][qGreen(line[x])];
                    ++channels[2][qBlue(line[x])];
                    ++core;
                }
        }
    }
    std::array<int, 3> median { 0, 0, 0 };
    for (int c = 0; c < 3; ++c) {
        int seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += channels[c][v];
            if (2 * seen >= core) {
                median[c] = v;
                break;
            }
        }
    }

    // The seal upright, sampled from the scan at its own resolution.
    const int outW = std::max(1, int(std::lround(fit.width))), outH = std::max(1, int(std::lround(fit.height)));
    QImage out(outW, outH, QImage::Format_ARGB32);
    const double t = turn * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    // The outline fills the image exactly, whatever the rounding of its size to whole pixels.
    const double kx = fit.width / outW, ky = fit.height / outH;
    const double a2 = std::pow(outW / 2.0 + 0.5, 2), b2 = std::pow(outH / 2.0 + 0.5, 2);
    SharpInk sharp = guidedByBrightness(
        ink, image, bounds.toAlignedRect().adjusted(-4, -4, 4, 4), full, qRgb(median[0], median[1], median[2]));
    // What is left of the blur past the pixel's own box and the bilinear
    // reading of the edge (1/12 px² each) is undone, up to kMostUndone.
    const double spread = edgeSpread(sharp, fit, turn, full);
    undoBlur(sharp, std::min(kMostUndone, std::sqrt(std::max(0.0, spread * spread - 1.0 / 6))));
    for (int y = 0; y < outH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const double v = y + 0.5 - outH / 2.0;
        for (int x = 0; x < outW; ++x) {
            const double u = x + 0.5 - outW / 2.0;
            int alpha = 0;
            if (fit.shape == SealShape::Square || u * u / a2 + v * v / b2 <= 1) {
                const double level
                    = sharp.at(fit.centre.x() + kx * u * c + ky * v * s, fit.centre.y() - kx * u * s + ky * v * c);
                alpha = int(std::lround(alphaOf(level, clearLevel, full) * 255));
            }
            line[x] = qRgba(median[0], median[1], median[2], alpha);
        }
    }
    out.setDotsPerMeterX(int(std::lround(perMm / kx * 1000)));
    out.setDotsPerMeterY(int(std::lround(perMm / ky * 1000)));

    ExtractedSeal result;
    result.seal = out;
    result.shape = fit.shape;
    result.sizeMm = QSizeF(widthMm, fit.shape == SealShape::Round ? widthMm : heightMm);
    result.turnDegrees = turn;
    result.colour = colour;
    result.outlineInScan = outline;
    return result;
}

} // namespace chopmark::extract
