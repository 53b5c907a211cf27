#pragma once

#include "ofd_xml.h"

#include <QtGlobal>

#include <map>
#include <vector>

namespace chopmark::ofdview {

// A TextObject's CGTransform: the glyphs of the embedded font given for a
// run of characters, counted through the object's text codes together.
struct GlyphMap {
    qsizetype position = 0;
    qsizetype count = 0;
    std::vector<quint32> glyphs;
    [[nodiscard]] bool oneToOne() const { return qsizetype(glyphs.size()) == count; }
};
[[nodiscard]] std::vector<GlyphMap> glyphMapsOf(const ofd::XmlElement& textObject);

// Which glyph each character stands for, as the CGTransforms of the text
// objects under an element say it one to one, by font ID: what a font
// that maps no characters itself is given for a PDF, so that its text
// reads back (font_set.h).
using CharacterGlyphs = std::map<quint64, std::map<char32_t, quint32>>;
void addCharacterGlyphs(const ofd::XmlElement& element, CharacterGlyphs& glyphs, int depth = 0);

} // namespace chopmark::ofdview
