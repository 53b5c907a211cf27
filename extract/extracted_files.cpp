/*
 * Writes a seal's traced ink as an SVG or PDF document held in memory. Each function lays out a
 * page of the seal's size, makes the painter's unit a millimetre and leaves the drawing to one
 * shared step. A null picture, or a painter that fails to begin or end, gives empty bytes.
 */
#include "extracted_files.h"

#include "extracted_design.h"
#include "ink_tracing.h"

#include <QBuffer>
#include <QColor>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <cmath>

namespace chopmark::extract {

namespace {

constexpr double kMmPerInch = 25.4;
// SVG lengths are whole units at this resolution: a hundredth of a millimetre.
constexpr int kSvgResolution = 2540;
constexpr int kPdfResolution = 1200;
const QString kCreator = QStringLiteral("chopmark");

// The traced ink, in millimetres from the seal's top left corner.
void paintInk(QPainter& painter, const ExtractedSeal& seal)
{
    const QImage& image = seal.seal;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromString(inkColourName(image)));
    // The trace is in pixels: 40 mm over 800 pixels gives 0.05 mm each. Both callers turn away a
    // null picture first, so neither divisor is zero.
    painter.scale(seal.sizeMm.width() / image.width(), seal.sizeMm.height() / image.height());
    painter.drawPath(traceInk(image));
}

} // namespace

QByteArray sealSvg(const ExtractedSeal& seal, const QString& title)
{
    if (seal.seal.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setTitle(title);
    svg.setDescription(kCreator);
    // A view box in millimetres does for the SVG what painter.scale does for the PDF.
    svg.setViewBox(QRectF(QPointF(0, 0), seal.sizeMm));
    svg.setResolution(kSvgResolution);
    const double unitsPerMm = kSvgResolution / kMmPerInch;
    svg.setSize(
        QSize(int(std::lround(seal.sizeMm.width() * unitsPerMm)), int(std::lround(seal.sizeMm.height() * unitsPerMm))));
    QPainter painter;
    if (!painter.begin(&svg))
        return {};
    paintInk(painter, seal);
    // The SVG engine writes its output when painting ends, so the bytes are read only after end().
    return painter.end() ? bytes : QByteArray();
}

QByteArray sealPdf(const ExtractedSeal& seal, const QString& title)
{
    if (seal.seal.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setCreator(kCreator);
        pdf.setTitle(title);
        pdf.setResolution(kPdfResolution);
        // An exact match keeps a size close to a standard one from snapping to it.
        const QPageSize pageSize(seal.sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        if (!pdf.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF())))
            return {};
        QPainter painter;
        if (!painter.begin(&pdf))
            return {};
        // About 47.24 device units to the millimetre.
        const double unit = kPdfResolution / kMmPerInch;
        painter.scale(unit, unit);
        paintInk(painter, seal);
        if (!painter.end())
            return {};
    }
    return bytes;
}

} // namespace chopmark::extract
