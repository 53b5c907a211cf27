#include "ink_fill.h"

#include "impression.h"

#include <QImage>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>

namespace chopmark::render {
namespace {

// A layer past this many pixels would double the memory of a poster-sized
// image; such a seal takes the slower gradient fill instead.
constexpr qint64 kLargestLayer = qint64(8192) * 8192;

// Pixels around the pieces' box for antialiasing.
constexpr int kLayerMargin = 2;

// Lightens every inked pixel of the layer towards white by the
// falloff at the pixel's centre, in place: what white of that strength laid
// over the ink alone would give, but only inked pixels are visited, where a
// gradient fill would compute every pixel of the seal's box.
void thinInk(QImage& layer, const QTransform& mmToLayer, const InkFalloff& falloff)
{
    const QPointF from = mmToLayer.map(falloff.from);
    const QPointF along = mmToLayer.map(falloff.to) - from;
    const double lengthSquared = QPointF::dotProduct(along, along);
    if (lengthSquared <= 0)
        return;
    // How far along the falloff a pixel lies grows by this much a pixel to the right.
    const double stepRight = along.x() / lengthSquared;
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        double t = ((0.5 - from.x()) * along.x() + (y + 0.5 - from.y()) * along.y()) / lengthSquared;
        for (int x = 0; x < layer.width(); ++x, t += stepRight) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            // Colours are premultiplied: white at this alpha is alpha in every channel.
            const int white = static_cast<int>(std::lround(255 * falloff.fade * std::clamp(t, 0.0, 1.0)));
            const auto towardWhite = [&](int channel) { return channel + ((alpha - channel) * white + 127) / 255; };
            line[x] = qRgba(towardWhite(qRed(pixel)), towardWhite(qGreen(pixel)), towardWhite(qBlue(pixel)), alpha);
        }
    }
}

} // namespace

InkFill::InkFill(QPainter& painter, const QColor& ink, const design::SealDesign& design)
    : m_painter(painter)
    , m_ink(ink)
    , m_unevenBrush(impressionBrush(ink, design.shape, design.impression))
    , m_falloff(impressionFalloff(design.shape, design.impression))
{
    const QPaintDevice* device = painter.device();
    m_layerUsable = m_falloff && painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster
        && device && device->devicePixelRatio() == 1;
}

InkFill::~InkFill()
{
    flush();
}

void InkFill::fill(const QPainterPath& piece)
{
    if (m_layerUsable)
        m_pending.push_back({ piece, m_painter.worldTransform(), m_painter.deviceTransform() });
    else
        m_painter.fillPath(piece, m_unevenBrush);
}

void InkFill::fillDirectly(const std::vector<Piece>& pieces)
{
    m_painter.save();
    for (const Piece& piece : pieces) {
        m_painter.setWorldTransform(piece.world);
        m_painter.fillPath(piece.path, m_unevenBrush);
    }
    m_painter.restore();
}

void InkFill::flush()
{
    if (m_pending.empty())
        return;
    const std::vector<Piece> pieces = std::move(m_pending);
    m_pending.clear();

    // Where the painter's own coordinates lie on the device: a widget's
    // painter draws into its window's buffer at the widget's place.
    m_painter.save();
    m_painter.resetTransform();
    const QTransform base = m_painter.deviceTransform();
    m_painter.restore();
    const QPaintDevice* device = m_painter.device();
    const QPoint deviceOffset(qRound(base.dx()), qRound(base.dy()));
    QRectF inkBounds;
    for (const Piece& piece : pieces)
        inkBounds |= piece.toDevice.mapRect(piece.path.controlPointRect());
    const QRect onDevice = inkBounds.toAlignedRect()
                               .adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin)
                               .intersected(QRect(deviceOffset, QSize(device->width(), device->height())));
    if (onDevice.isEmpty())
        return;
    QImage layer;
    if (base.type() <= QTransform::TxTranslate && qint64(onDevice.width()) * onDevice.height() <= kLargestLayer)
        layer = QImage(onDevice.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        fillDirectly(pieces);
        return;
    }
    layer.fill(Qt::transparent);

    QPainter inLayer(&layer);
    inLayer.setRenderHints(m_painter.renderHints());
    const QTransform toLayer = QTransform::fromTranslate(-onDevice.left(), -onDevice.top());
    for (const Piece& piece : pieces) {
        inLayer.setTransform(piece.toDevice * toLayer);
        inLayer.fillPath(piece.path, m_ink);
    }
    inLayer.end();
    // Every piece is given in the seal's millimetres.
    thinInk(layer, pieces.front().toDevice * toLayer, *m_falloff);

    m_painter.save();
    m_painter.resetTransform();
    m_painter.drawImage(onDevice.topLeft() - deviceOffset, layer);
    m_painter.restore();
}

} // namespace chopmark::render
