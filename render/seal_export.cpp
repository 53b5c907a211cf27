/*
 * Turns a seal, given as its face and laid-out characters, into a PNG, SVG or PDF. writeSeal()
 * checks the options before it picks a branch. PNG goes through renderSealImage(), which paints in
 * pixels and leaves the encoding to writePngImage(), while the two vector writers send the
 * paintSeal() drawing, in field units, to a Qt paint device. Scale and dpi together fix the
 * printed size, so the branches must treat them alike to agree on it.
 */
#include "seal_export.h"

#include "cp936.h"
#include "face_cache.h"
#include "png_writer.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <cmath>

namespace chopmark::render {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kInchesPerMetre = 1000 / kMmPerInch;
constexpr int kPdfResolution = 1200;  // fine enough that no coordinate loses anything visible
const QString kCreator = QStringLiteral("chopmark");

QColor paperOf(const SealExportOptions& options)
{
    return options.transparent ? QColor(Qt::transparent) : kSealPaper;
}

// Rounds up so that a part-filled last pixel still has a place: 161 * 1.5 = 241.5 gives 242. The
// floor of 1 keeps a tiny scale from giving an empty size.
int pixelsFor(int fieldPixels, double scale)
{
    // A hair's tolerance, so that 160 * 2.5 does not become 401 through rounding noise.
    return std::max(1, static_cast<int>(std::ceil(fieldPixels * scale - 1e-9)));
}

bool writeSvg(
    QIODevice& device, const SealFace& face, const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options)
{
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    svg.setTitle(sealTitle(glyphs));
    svg.setDescription(kCreator);
    // The drawing keeps the field's own units; size and resolution only set
    // how large a viewer shows it.
    svg.setViewBox(QRect(QPoint(0, 0), kSealFieldSize));
    svg.setSize(sealImageSize(options.scale));
    svg.setResolution(static_cast<int>(std::lround(options.dpi)));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    paintSeal(painter, face, glyphs, options.ppi, paperOf(options));
    return painter.end();
}

bool writePdf(
    QIODevice& device, const SealFace& face, const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options)
{
    QPdfWriter pdf(&device);
    pdf.setCreator(kCreator);
    pdf.setTitle(sealTitle(glyphs));
    pdf.setResolution(kPdfResolution);
    // A field pixel is scale file pixels wide, and dpi of those make an inch. At scale 2 and 192
    // dpi that is 1/96 inch, which the unit below turns into 12.5 PDF dots at 1200 per inch.
    const double inchesPerFieldPixel = options.scale / options.dpi;
    const QSizeF pageMm = QSizeF(kSealFieldSize) * (inchesPerFieldPixel * kMmPerInch);
    // ExactMatch keeps Qt from swapping in a standard paper size that lies close to this one.
    const QPageSize pageSize(pageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    if (!pdf.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF())))
        return false;
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    const double unit = kPdfResolution * inchesPerFieldPixel;
    painter.scale(unit, unit);
    paintSeal(painter, face, glyphs, options.ppi, paperOf(options));
    return painter.end();
}

}  // namespace

bool isValidExport(const SealExportOptions& options)
{
    // NaN and infinity are turned away here. The upper bounds also keep later conversions to int
    // in range: the highest dpi comes to 3937008 dots per metre.
    return std::isfinite(options.scale) && options.scale >= kMinSealScale && options.scale <= kMaxSealScale
        && std::isfinite(options.dpi) && options.dpi > 0 && options.dpi <= kMaxSealDpi && options.ppi > 0;
}

SealExportOptions printSealOptions(const SealRing& ring)
{
    SealExportOptions options;
    options.dpi = kPrintDpi;
    options.scale = scaleForRingDiameter(ring, kPrintRingDiameterMm, kPrintDpi);
    return options;
}

QSize sealImageSize(double scale)
{
    return {pixelsFor(kSealFieldSize.width(), scale), pixelsFor(kSealFieldSize.height(), scale)};
}

QImage renderSealImage(const SealFace& face, const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options)
{
    if (!isValidExport(options))
        return {};
    // The window's backing store is opaque; painting on the same kind of
    // image keeps the characters' edge smoothing identical to what it shows.
    const QColor paper = paperOf(options);
    FaceRaster raster;
    raster.size = sealImageSize(options.scale);
    raster.scale = options.scale;
    raster.format = options.transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    raster.paper = paper;
    // Only the characters are painted below, so paper, ring and star have to be in this image
    // already.
    QImage image = blankFaceImage(face, raster);
    if (image.isNull())
        return {};
    // PNG stores density as whole dots per metre, so 300 dpi becomes 11811 (300 * 39.37, rounded).
    const int dotsPerMetre = static_cast<int>(std::lround(options.dpi * kInchesPerMetre));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.setText(QStringLiteral("Title"), sealTitle(glyphs));
    image.setText(QStringLiteral("Software"), kCreator);

    QPainter painter(&image);
    painter.scale(options.scale, options.scale);
    paintSealGlyphs(painter, glyphs, options.ppi, paper);
    painter.end();
    return image;
}

QString sealTitle(const std::vector<TSealGlyph>& glyphs)
{
    std::string utf8;
    for (const TSealGlyph& glyph : glyphs)
        utf8 += cp936ToUtf8(glyph.Text);
    return QString::fromStdString(utf8);
}

bool writeSeal(QIODevice& device, SealFileFormat format, const SealFace& face, const std::vector<TSealGlyph>& glyphs,
    const SealExportOptions& options)
{
    if (!isValidExport(options))
        return false;
    switch (format) {
    case SealFileFormat::Png:
        // A failed render arrives as a null image, which writePngImage() turns into false before
        // anything reaches the device.
        return writePngImage(device, renderSealImage(face, glyphs, options));
    case SealFileFormat::Svg:
        return writeSvg(device, face, glyphs, options);
    case SealFileFormat::Pdf:
        return writePdf(device, face, glyphs, options);
    }
    return false;
}

}  // namespace chopmark::render
