#pragma once

// Numbers as OFD content writes them: lists split on white space, finite
// values in range, "g" repeats, and the CTM of an object.

#include "ofd_xml.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace chopmark::ofd {

[[nodiscard]] QStringList numbersOf(const QString& text);

// A finite number no larger than a million in size; nothing otherwise.
[[nodiscard]] std::optional<double> finiteNumber(const QString& text);

// DeltaX / DeltaY: numbers, "g N V" standing for N copies of V. Only as
// many as are needed are kept, so that "g 999999999 1" costs nothing; what
// cannot be read ends the list there.
[[nodiscard]] std::vector<double> deltasOf(const std::optional<QString>& text, qsizetype needed);

// Ideographs, kana, hangul and full-width forms take a whole em; the rest
// is taken as half of one where the writer gave no advance.
[[nodiscard]] bool isWide(char32_t c);

// "a b c d e f": x' = a·x + c·y + e, y' = b·x + d·y + f. Kept here
// rather than QTransform so that reading OFD needs nothing of Qt's GUI.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    [[nodiscard]] QPointF map(double x, double y) const { return { a * x + c * y + e, b * x + d * y + f }; }
    [[nodiscard]] QRectF mapRect(const QRectF& r) const;
};

// An object's CTM attribute; the identity when there is none, nothing when
// it is not six numbers.
[[nodiscard]] std::optional<Affine> ctmOf(const XmlElement& object);

} // namespace chopmark::ofd
