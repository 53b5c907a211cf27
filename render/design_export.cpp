/*
 * Turns a seal design into an image, or into a PNG, SVG or PDF on an open device, at its true
 * printed size. renderDesignImage and writeDesign both begin by refusing a dpi out of range or a
 * design that checkDesignForDrawing complains about. A name seal then goes to the window's own
 * layout and renderer. Other kinds are painted by paintDesign in millimetres around the seal's
 * centre, so the targets differ in how those millimetres are mapped to their units.
 */
#include "design_export.h"

#include "cp936.h"
#include "design_faces.h"
#include "design_json.h"
#include "design_painter.h"
#include "design_text_check.h"
#include "picture_ink.h"
#include "png_writer.h"
#include "seal_face.h"
#include "seal_layout.h"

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
constexpr int kPdfResolution = 1200;
// SVG sizes are whole units at this resolution: a hundredth of a millimetre.
constexpr int kSvgResolution = 2540;
const QString kCreator = QStringLiteral("chopmark");

bool isName(const design::SealDesign& design)
{
    return design.kind == design::SealKind::Name;
}

bool validDpi(double dpi)
{
    return std::isfinite(dpi) && dpi > 0 && dpi <= kMaxSealDpi;
}

// The window's seal as the window would draw it, its ring shape.width across.
SealExportOptions nameSealOptions(const design::SealDesign& design, double dpi)
{
    SealExportOptions options;
    options.dpi = dpi;
    // The scale belongs to this dpi: scale / dpi is the printed size of a field pixel in inches,
    // so changing one without the other changes the ring's width on paper.
    options.scale = scaleForRingDiameter(classicSealFace().shapeCircle, design.shape.width, dpi);
    options.transparent = design.paper == design::Paper::Transparent;
    return options;
}

std::vector<TSealGlyph> nameSealGlyphs(const design::SealDesign& design)
{
    return computeSealLayout(utf8ToCp936(design.main.text.toStdString()));
}

bool writeSvg(QIODevice& device, const design::SealDesign& design)
{
    const QRectF page = designPageRect(design);
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    svg.setTitle(designTitle(design));
    svg.setDescription(kCreator);
    svg.setViewBox(page);
    svg.setResolution(kSvgResolution);
    // 2540 / 25.4 is 100 units per millimetre, so a page 42 mm wide is 4200 units. The view box is
    // in millimetres with the seal's centre at the origin, which is why the painter needs no
    // scaling or shift here, unlike in writePdf.
    const double unitsPerMm = kSvgResolution / kMmPerInch;
    svg.setSize(QSize(static_cast<int>(std::lround(page.width() * unitsPerMm)),
        static_cast<int>(std::lround(page.height() * unitsPerMm))));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    paintDesign(painter, design);
    return painter.end();
}

bool writePdf(QIODevice& device, const design::SealDesign& design)
{
    const QRectF page = designPageRect(design);
    QPdfWriter pdf(&device);
    pdf.setCreator(kCreator);
    pdf.setTitle(designTitle(design));
    pdf.setResolution(kPdfResolution);
    // ExactMatch keeps the seal's own page size; a looser match may swap in a standard size that
    // is merely close.
    const QPageSize pageSize(page.size(), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    if (!pdf.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF())))
        return false;
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    const double unit = kPdfResolution / kMmPerInch;
    // Scaling comes first so that the shift after it is in millimetres. The page's top left is
    // negative, (-21, -21) for a 42 mm square, and the shift brings it to the corner of the sheet,
    // which has no margins.
    painter.scale(unit, unit);
    painter.translate(-page.topLeft());
    paintDesign(painter, design);
    return painter.end();
}

} // namespace

QStringList checkDesignForDrawing(const design::SealDesign& design)
{
    if (design.kind == design::SealKind::Picture) {
        // A picture made in code rather than read from a file is checked here too.
        QString problem = design::designConsistencyProblem(design);
        // Decoding is tried only once the design is consistent, so a picture seal yields one line
        // at most.
        if (problem.isEmpty())
            problem = pictureDecodeProblem(design.picture);
        return problem.isEmpty() ? QStringList() : QStringList { problem };
    }
    return design::checkDesignTexts(design) + checkDesignFaces(design);
}

QSizeF designPageSizeMm(const design::SealDesign& design)
{
    if (isName(design)) {
        const SealExportOptions options = nameSealOptions(design, kPrintDpi);
        return QSizeF(kSealFieldSize) * (options.scale / options.dpi * kMmPerInch);
    }
    return designPageRect(design).size();
}

QString designTitle(const design::SealDesign& design)
{
    QStringList parts;
    for (const QString& text : { design.title.text, design.main.text, design.under.text, design.serial.text })
        if (!text.isEmpty())
            parts << text;
    return parts.join(QLatin1Char(' '));
}

QImage renderDesignImage(const design::SealDesign& design, double dpi)
{
    if (!validDpi(dpi) || !checkDesignForDrawing(design).isEmpty())
        return {};
    if (isName(design))
        return renderSealImage(classicSealFace(), nameSealGlyphs(design), nameSealOptions(design, dpi));

    const QRectF page = designPageRect(design);
    const double pixelsPerMm = dpi / kMmPerInch;
    // Rounds up so that the last part of a pixel of paper is kept. The 1e-9 absorbs floating-point
    // error: a product of 300.00000000000006 stays 300 pixels instead of growing to 301.
    const QSize size(static_cast<int>(std::ceil(page.width() * pixelsPerMm - 1e-9)),
        static_cast<int>(std::ceil(page.height() * pixelsPerMm - 1e-9)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    const int dotsPerMetre = static_cast<int>(std::lround(dpi * 1000 / kMmPerInch));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.setText(QStringLiteral("Title"), designTitle(design));
    image.setText(QStringLiteral("Software"), kCreator);

    QPainter painter(&image);
    painter.scale(pixelsPerMm, pixelsPerMm);
    painter.translate(-page.topLeft());
    paintDesign(painter, design);
    painter.end();
    return image;
}

bool writeDesign(QIODevice& device, SealFileFormat format, const design::SealDesign& design, double dpi)
{
    if (!validDpi(dpi) || !checkDesignForDrawing(design).isEmpty())
        return false;
    // This comes before the switch because a name seal goes to writeSeal whatever the format;
    // paintDesign does not draw it.
    if (isName(design))
        return writeSeal(device, format, classicSealFace(), nameSealGlyphs(design), nameSealOptions(design, dpi));
    switch (format) {
    case SealFileFormat::Png:
        return writePngImage(device, renderDesignImage(design, dpi));
    case SealFileFormat::Svg:
        return writeSvg(device, design);
    case SealFileFormat::Pdf:
        return writePdf(device, design);
    }
    return false;
}

} // namespace chopmark::render
