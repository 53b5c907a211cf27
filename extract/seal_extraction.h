#pragma once

#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace chopmark::extract {

enum class InkColour { Red, Blue, Auto };
enum class SealShape { Round, Oval, Square };

// A scan or photo as read from its file, with the resolution the file
// itself states, when it states a real one.
struct Scan {
    QImage image;
    std::optional<double> dpi;
};

// How the seal's true size is known, first that is given: its outer
// measure, or the scan's resolution (given, else the file's own).
struct ExtractRequest {
    InkColour colour = InkColour::Red;
    std::optional<double> diameterMm; // a round seal's outer diameter, or an oval's or a square's width
    std::optional<QSizeF> sizeMm; // outer width × height
    std::optional<double> scanDpi; // overrides the file's own
    // How strongly a pixel must be of the ink's colour to count as ink,
    // 0..1; the designer's slider. The default suits scans and photos alike.
    double threshold = 0.5;
    // The seal's turn in degrees, counter-clockwise, when the user sets it
    // rather than letting it be found.
    std::optional<double> turnDegrees;
};

struct ExtractedSeal {
    // The seal upright, cropped to its outline: the ink's colour with its
    // shades as alpha, the paper and everything that is not ink see-through.
    // Its dots per metre are set so that it prints at sizeMm.
    QImage seal;
    SealShape shape = SealShape::Round;
    QSizeF sizeMm; // outer width × height
    double turnDegrees = 0; // the turn found (or given) and undone, counter-clockwise
    InkColour colour = InkColour::Red; // the ink found (never Auto)
    QPolygonF outlineInScan; // the seal's outline in the scan's pixels, for showing it over the scan
    QString error; // one Chinese line: no seal, two seals, a seal cut by the edge, no way to know its size
    // The seal was found, but neither a measure nor a resolution gives its
    // size: the one refusal the user mends by giving the size.
    bool sizeUnknown = false;
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

[[nodiscard]] ExtractedSeal extractSeal(const Scan& scan, const ExtractRequest& request);

} // namespace chopmark::extract
