#include "picture_ink.h"

#include "design_picture.h"
#include "impression.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace chopmark::render {
namespace {

// An 8000 × 8000 picture as 32-bit pixels, with room to spare.
constexpr int kAllocationLimitMb = 300;

struct Decoded {
    QImage image;
    QString error;
};

Decoded decode(const QByteArray& png)
{
    if (const QString problem = design::picturePngProblem(png); !problem.isEmpty())
        return { {}, problem };
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAllocationLimit(kAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull())
        return { {}, QStringLiteral("印章图片（%1）无法解码：%2").arg(design::pictureKey(), reader.errorString()) };
    return { image.convertToFormat(QImage::Format_ARGB32), {} };
}

// Decoding a large picture takes a while, and the checks, the preview and
// every export ask for the same one: the last one is kept.
Decoded decodedPicture(const QByteArray& png)
{
    static std::mutex mutex;
    static QByteArray lastPng;
    static Decoded last;
    const std::lock_guard lock(mutex);
    if (png.isEmpty() || png != lastPng) {
        last = decode(png);
        lastPng = png;
    }
    return last;
}

// How much ink a pixel holds, 0 to 255, before the picture's strongest ink
// is made full: its alpha, times how far from white it is, so that a
// picture without alpha (a plain scan) leaves its paper out.
int inkAmount(QRgb pixel)
{
    const int lightest = std::min({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
    return qAlpha(pixel) * (255 - lightest) / 255;
}

QImage makeInk(const QImage& picture, const design::SealDesign& design)
{
    int strongest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            strongest = std::max(strongest, inkAmount(line[x]));
    }
    QImage ink(picture.size(), QImage::Format_ARGB32_Premultiplied);
    if (ink.isNull())
        return {};
    ink.fill(Qt::transparent);
    if (strongest == 0)
        return ink;

    const QColor colour = QColor::fromString(design.color);
    const double w = design.shape.width;
    const double h = design.shape.height;
    const double mmPerPixelX = w / picture.width();
    const double mmPerPixelY = h / picture.height();
    const std::optional<InkFalloff> falloff = impressionFalloff(design.shape, design.impression);
    const QPointF along = falloff ? falloff->to - falloff->from : QPointF();
    const double lengthSquared = QPointF::dotProduct(along, along);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(ink.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int alpha = std::clamp(inkAmount(in[x]) * 255 / strongest, 0, 255);
            if (alpha == 0)
                continue;
            double white = 0;
            if (falloff && lengthSquared > 0) {
                const QPointF at(-w / 2 + (x + 0.5) * mmPerPixelX, -h / 2 + (y + 0.5) * mmPerPixelY);
                const double t = QPointF::dotProduct(at - falloff->from, along) / lengthSquared;
                white = falloff->fade * std::clamp(t, 0.0, 1.0);
            }
            // White of that strength laid over the ink, as InkFill thins it.
            const auto channel = [&](int c) {
                const double thinned = c + (255 - c) * white;
                return static_cast<int>(std::lround(thinned * alpha / 255));
            };
            out[x] = qRgba(channel(colour.red()), channel(colour.green()), channel(colour.blue()), alpha);
        }
    }

    const StampWear stamp(design.shape, design.impression);
    if (stamp.active()) {
        QPainter painter(&ink);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.scale(1 / mmPerPixelX, 1 / mmPerPixelY);
        painter.translate(w / 2, h / 2);
        painter.fillPath(stamp.gaps(), Qt::black);
    }
    return ink;
}

struct InkKey {
    QByteArray picture;
    QString color;
    design::SealShape shape;
    design::Impression impression;
    bool operator==(const InkKey&) const = default;
};

} // namespace

QString pictureDecodeProblem(const QByteArray& png)
{
    return decodedPicture(png).error;
}

QImage pictureInk(const design::SealDesign& design)
{
    static std::mutex mutex;
    static std::optional<InkKey> lastKey;
    static QImage last;
    InkKey key { design.picture, design.color, design.shape, design.impression };
    key.impression.turn = 0; // the turn is the painter's
    {
        const std::lock_guard lock(mutex);
        if (lastKey == key)
            return last;
    }
    const Decoded decoded = decodedPicture(design.picture);
    if (decoded.image.isNull())
        return {};
    QImage ink = makeInk(decoded.image, design);
    const std::lock_guard lock(mutex);
    lastKey = key;
    last = ink;
    return ink;
}

void paintPicture(QPainter& painter, const design::SealDesign& design)
{
    const QImage ink = pictureInk(design);
    if (ink.isNull())
        return;
    const double w = design.shape.width;
    const double h = design.shape.height;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A PDF would otherwise carry the picture as a JPEG, blurring the very
    // edges the scan kept.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRectF(-w / 2, -h / 2, w, h), ink);
    painter.restore();
}

} // namespace chopmark::render
