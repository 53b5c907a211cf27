#pragma once

#include <QByteArray>

#include <map>

namespace chopmark::ofdview {

// A font's character map (its cmap table) without the radicals and
// compatibility forms that share their glyph with an ideograph (⽣ U+2F63
// and 生 U+751F in Noto CJK). A PDF maps glyphs back to text through the
// font's own map, lowest code point first, so with them 生 would be copied
// and found as ⽣. Code points with glyphs of their own stay. The result
// holds one Unicode subtable (format 12). Characters in added are mapped
// to their glyphs too, before any the table gave them: what a document's
// glyph maps say of a font that maps few characters itself. Empty when
// the table has no Unicode subtable it can read and nothing is added.
[[nodiscard]] QByteArray cmapWithoutTwins(const QByteArray& cmap, const std::map<char32_t, quint32>& added = {});

} // namespace chopmark::ofdview
