/*
 * Turns a seal design into PNG, SVG or PDF bytes, a saved file, or clipboard data. exportDesign
 * checks that the design can be drawn, has exportBytes build the file in memory, and writes to the
 * path after that succeeded. Errors travel as return values: empty bytes, a message, or a null
 * pointer.
 */
#include "design_output.h"

#include "design_export.h"
#include "png_writer.h"
#include "seal_file.h"

#include <QBuffer>
#include <QMimeData>

#include <cmath>

namespace chopmark::designer {
namespace {

constexpr double kMmPerInch = 25.4;

bool validSettings(const ExportSettings& settings)
{
    // The finiteness tests keep infinities out of the width, which has no upper limit here.
    return std::isfinite(settings.dpi) && settings.dpi >= kMinExportDpi && settings.dpi <= kMaxExportDpi
        && std::isfinite(settings.widthMm) && settings.widthMm >= 0;
}

} // namespace

QByteArray exportBytes(const design::SealDesign& design, const ExportSettings& settings)
{
    if (!validSettings(settings))
        return {};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const double trueWidth = render::designPageSizeMm(design).width();
    // Widths are doubles, so a typed width equal to the true one may differ in the last digits;
    // the tolerance still counts it as true size.
    const bool trueSize = settings.widthMm == 0 || std::abs(settings.widthMm - trueWidth) < 1e-9;
    if (settings.format != render::SealFileFormat::Png || trueSize) {
        if (!render::writeDesign(buffer, settings.format, design, settings.dpi))
            return {};
        return buffer.data();
    }
    // Another printed size: as many pixels as that size needs at dpi, and
    // dpi written into the file, so that it prints settings.widthMm across.
    const double drawnDpi = settings.dpi * settings.widthMm / trueWidth;
    // For a 40 mm design at 80 mm and 300 dpi, drawnDpi is 600, yet the file declares 300 dpi, or
    // 11811 dots per metre. A large width can push drawnDpi past the renderer's limit even when
    // settings.dpi is in range.
    if (drawnDpi > render::kMaxSealDpi)
        return {};
    QImage image = render::renderDesignImage(design, drawnDpi);
    if (image.isNull())
        return {};
    const int dotsPerMetre = static_cast<int>(std::lround(settings.dpi * 1000 / kMmPerInch));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    if (!render::writePngImage(buffer, image))
        return {};
    return buffer.data();
}

QString exportDesign(const QString& path, const design::SealDesign& design, const ExportSettings& settings)
{
    if (const QStringList problems = render::checkDesignForDrawing(design); !problems.isEmpty())
        return QStringLiteral("无法导出：") + problems.join(QLatin1Char('\n'));
    const QByteArray bytes = exportBytes(design, settings);
    if (bytes.isEmpty())
        return QStringLiteral("无法导出：这个尺寸和分辨率的图片太大");
    return render::saveFileBytes(path, bytes);
}

QMimeData* designMimeData(const design::SealDesign& design)
{
    const QImage image = render::renderDesignImage(design, render::kPrintDpi);
    if (image.isNull())
        return nullptr;
    // The caller owns this object until it hands it on.
    auto* data = new QMimeData;
    data->setImageData(image);
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    if (render::writeDesign(svg, render::SealFileFormat::Svg, design))
        data->setData(QStringLiteral("image/svg+xml"), svg.data());
    return data;
}

} // namespace chopmark::designer
