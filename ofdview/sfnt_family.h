#pragma once

#include <QByteArray>
#include <QString>

namespace chopmark::ofdview {

// A TrueType or OpenType font with its name table replaced by one that
// calls it family (family, style "Regular", full and PostScript name all
// that family, in ASCII): fonts embedded in a document are often subsets
// that all call themselves "宋体", and a font is only found again by a
// name no other font has. Empty when the bytes are not a single sfnt font
// whose table directory lies within them.
[[nodiscard]] QByteArray withFamilyName(const QByteArray& font, const QString& family);

} // namespace chopmark::ofdview
