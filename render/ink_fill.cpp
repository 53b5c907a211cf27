#include "ink_fill.h"

#include "impression.h"

#include <QPaintEngine>
#include <QPainterPath>

namespace chopmark::render {
namespace {

// A layer past this many pixels would double the memory of a poster-sized
// image; such a seal takes the slower gradient fill instead.
constexpr qint64 kLargestLayer = qint64(8192) * 8192;

// Pixels around the seal's box for edges that wander and antialiasing.
constexpr int kLayerMargin = 4;

} // namespace

InkFill::InkFill(QPainter& painter, const QColor& ink, const design::SealDesign& design)
    : m_painter(painter)
    , m_brush(ink)
    , m_thinning(impressionThinning(design.shape, design.impression))
    , m_sealBounds(-design.shape.width / 2, -design.shape.height / 2, design.shape.width, design.shape.height)
{
    if (!m_thinning)
        return;
    const QPaintDevice* device = painter.device();
    m_layerUsable = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster && device
        && device->devicePixelRatio() == 1;
    m_unevenBrush = impressionBrush(ink, design.shape, design.impression);
    if (!m_layerUsable)
        m_brush = m_unevenBrush;
}

InkFill::~InkFill()
{
    flush();
}

bool InkFill::beginLayer()
{
    if (m_layerPainter)
        return true;
    // Where the painter's own coordinates lie on the device: a widget's
    // painter draws into its window's buffer at the widget's place.
    m_painter.save();
    m_painter.resetTransform();
    const QTransform base = m_painter.deviceTransform();
    m_painter.restore();
    if (base.type() > QTransform::TxTranslate)
        return false;
    m_deviceOffset = QPoint(qRound(base.dx()), qRound(base.dy()));

    const QPaintDevice* device = m_painter.device();
    const QTransform toDevice = m_painter.deviceTransform();
    const QRect onDevice = toDevice.mapRect(m_sealBounds)
                               .toAlignedRect()
                               .adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin)
                               .intersected(QRect(m_deviceOffset, QSize(device->width(), device->height())));
    if (onDevice.isEmpty() || qint64(onDevice.width()) * onDevice.height() > kLargestLayer)
        return false;
    if (m_layer.size() != onDevice.size())
        m_layer = QImage(onDevice.size(), QImage::Format_ARGB32_Premultiplied);
    if (m_layer.isNull())
        return false;
    m_layer.fill(Qt::transparent);
    m_layerOrigin = onDevice.topLeft();
    m_layerPainter = std::make_unique<QPainter>(&m_layer);
    m_layerPainter->setRenderHints(m_painter.renderHints());
    return true;
}

void InkFill::fill(const QPainterPath& piece)
{
    if (m_layerUsable && beginLayer()) {
        m_layerPainter->setTransform(m_painter.deviceTransform()
            * QTransform::fromTranslate(-m_layerOrigin.x(), -m_layerOrigin.y()));
        m_layerPainter->fillPath(piece, m_brush);
        return;
    }
    if (m_layerUsable) {
        // No layer for this seal: fill it the slow way from here on.
        m_layerUsable = false;
        m_brush = m_unevenBrush;
    }
    m_painter.fillPath(piece, m_brush);
}

void InkFill::flush()
{
    if (!m_layerPainter)
        return;
    // The thinning in the seal's millimetres, drawn over the whole layer at
    // once: an upright rectangle is the raster engine's quickest fill.
    QBrush thinning = *m_thinning;
    thinning.setTransform(m_layerPainter->transform());
    m_layerPainter->resetTransform();
    m_layerPainter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    m_layerPainter->fillRect(m_layer.rect(), thinning);
    m_layerPainter.reset();

    m_painter.save();
    m_painter.resetTransform();
    m_painter.drawImage(m_layerOrigin - m_deviceOffset, m_layer);
    m_painter.restore();
}

} // namespace chopmark::render
