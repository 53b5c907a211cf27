#pragma once

#include "seal_face.h"
#include "seal_layout.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

class QIODevice;

namespace chopmark::render {

enum class SealFileFormat {Png, Svg, Pdf};

// The window's own density: at scale 1 and this many dots per inch a seal
// file is exactly as large as the seal on the screen.
inline constexpr double kScreenDpi = 96;

// What the save dialog offers first: a ring 42 mm across, printed at 300 dpi.
inline constexpr double kPrintRingDiameterMm = 42;
inline constexpr double kPrintDpi = 300;

// Past this an image of the seal would take more than a hundred megabytes;
// below the smallest it would be a few pixels of colour, not a seal.
inline constexpr double kMaxSealScale = 32;
inline constexpr double kMinSealScale = 0.05;
// Far past any printer, and still a whole number of dots per metre in a PNG.
inline constexpr double kMaxSealDpi = 100000;

struct SealExportOptions {
    double scale = 1;          // file pixels per pixel of the window's seal
    double dpi = kScreenDpi;   // written into PNG files; sets the printed size of SVG and PDF
    bool transparent = false;  // see-through paper instead of white
    int ppi = 96;              // sizes the seal type, as paintSeal takes it
};

// True when scale lies in [kMinSealScale, kMaxSealScale], dpi in
// (0, kMaxSealDpi] and ppi is positive.
[[nodiscard]] bool isValidExport(const SealExportOptions& options);

// The scale at which the ring's outer edge is diameterMm across when printed
// at dpi, and the reverse.
[[nodiscard]] double scaleForRingDiameter(const SealRing& ring, double diameterMm, double dpi);
[[nodiscard]] double ringDiameterMm(const SealRing& ring, double scale, double dpi);

// The print size: kPrintRingDiameterMm at kPrintDpi, on white paper.
[[nodiscard]] SealExportOptions printSealOptions(const SealRing& ring);

// The seal field at scale, whole pixels, rounded up.
[[nodiscard]] QSize sealImageSize(double scale);

// The seal as the window's paint box shows it (paper, ring, star and
// characters, no bevel), scaled and marked with options.dpi. At scale 1 it
// equals the paint box pixel for pixel. Null when the options are invalid or
// the memory cannot be had.
[[nodiscard]] QImage renderSealImage(
    const SealFace& face, const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options);

// The seal's characters as one string, for a file's title.
[[nodiscard]] QString sealTitle(const std::vector<TSealGlyph>& glyphs);

// Writes the seal in format to an open device. SVG and PDF hold vectors only,
// their text as filled outlines, sized so that options.dpi gives the printed
// size. False when the options are invalid or the device refuses the data.
[[nodiscard]] bool writeSeal(QIODevice& device, SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options);

}  // namespace chopmark::render
