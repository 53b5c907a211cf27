#pragma once

#include "seal_design.h"
#include "seal_export.h"

#include <QByteArray>
#include <QString>

class QMimeData;

namespace chopmark::designer {

// How a design is exported: PNG at widthMm across (0 for its true size) and
// dpi; SVG and PDF always at true size, as vectors.
struct ExportSettings {
    render::SealFileFormat format = render::SealFileFormat::Png;
    double dpi = render::kPrintDpi;
    double widthMm = 0;
};

// The dpi range the export offers, the same as chopmark-render's --dpi.
inline constexpr double kMinExportDpi = 10;
inline constexpr double kMaxExportDpi = 9600;

// The file's bytes, made in memory; empty when the design cannot be drawn
// or the settings are out of range. At true size they are exactly what
// chopmark-render --design writes for the same design and dpi.
[[nodiscard]] QByteArray exportBytes(const design::SealDesign& design, const ExportSettings& settings);

// Writes the export to path, nothing half-written; empty on success,
// otherwise the message to show (what keeps the design from being drawn, or
// why the file could not be written).
[[nodiscard]] QString exportDesign(
    const QString& path, const design::SealDesign& design, const ExportSettings& settings);

// The design for the clipboard, as the classic window copies its seal: an
// image at true size and 300 dpi, with the SVG beside it. Null when the
// design cannot be drawn.
[[nodiscard]] QMimeData* designMimeData(const design::SealDesign& design);

} // namespace chopmark::designer
