#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>

#include <map>

namespace chopmark::ofdview {

// A TrueType or OpenType font with its name table replaced by one that
// calls it family (family, style "Regular", full and PostScript name all
// that family, in ASCII): fonts embedded in a document are often subsets
// that all call themselves "宋体", and a font is only found again by a
// name no other font has. Its character map also loses the radicals that
// share a glyph with an ideograph (cmap_twins.h), so that text drawn with
// it reads back as written from a PDF, and it maps the characters of added
// to their glyphs. Empty when the bytes are not a single sfnt font whose
// table directory lies within them.
[[nodiscard]] QByteArray withFamilyName(
    const QByteArray& font, const QString& family, const std::map<char32_t, quint32>& added = {});

// An installed face as the bytes of a single font, put together from its
// tables as Qt reads them (a face of a collection comes out on its own).
// Empty when it has no character map or outlines to take.
[[nodiscard]] QByteArray sfntOf(const QRawFont& face);

} // namespace chopmark::ofdview
