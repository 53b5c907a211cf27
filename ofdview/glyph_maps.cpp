/*
 * Reads the glyph runs of text objects and pairs them with characters. addCharacterGlyphs walks an
 * element tree down to its TextObjects, takes their runs from glyphMapsOf, and adds to the
 * caller's map, so calls for several pages build up one result.
 */
#include "glyph_maps.h"

#include "ofd_numbers.h"
#include "ofd_reading.h"

namespace chopmark::ofdview {

namespace {

// As the page painter: blocks in blocks stop here.
constexpr int kDeepest = 64;
// Glyphs in one CGTransform; more is not text.
constexpr std::size_t kMostGlyphs = 100000;

} // namespace

std::vector<GlyphMap> glyphMapsOf(const ofd::XmlElement& textObject)
{
    std::vector<GlyphMap> maps;
    for (const ofd::XmlElement* transform : textObject.childrenNamed(u"CGTransform")) {
        GlyphMap map;
        map.position = transform->attribute(u"CodePosition").value_or(QString()).toLongLong();
        map.count = transform->attribute(u"CodeCount").value_or(QStringLiteral("1")).toLongLong();
        if (const ofd::XmlElement* glyphs = transform->child(u"Glyphs")) {
            for (const QString& part : ofd::numbersOf(glyphs->text)) {
                bool ok = false;
                const uint glyph = part.toUInt(&ok);
                // A part that is not a number ends the list, and the glyphs before it are kept.
                if (!ok || map.glyphs.size() >= kMostGlyphs)
                    break;
                map.glyphs.push_back(glyph);
            }
        }
        if (map.position >= 0 && map.count > 0 && !map.glyphs.empty())
            maps.push_back(std::move(map));
    }
    return maps;
}

void addCharacterGlyphs(const ofd::XmlElement& element, CharacterGlyphs& glyphs, int depth)
{
    if (depth > kDeepest)
        return;
    if (element.name != QLatin1String("TextObject")) {
        for (const ofd::XmlElement& child : element.children)
            addCharacterGlyphs(child, glyphs, depth + 1);
        return;
    }
    const auto font = ofd::parseId(element.attribute(u"Font").value_or(QString()));
    const std::vector<GlyphMap> maps = glyphMapsOf(element);
    if (!font || maps.empty())
        return;
    std::map<char32_t, quint32>& toGlyph = glyphs[*font];
    // Counts code points across all TextCodes, not UTF-16 units, so a character beyond U+FFFF
    // moves it by one.
    qsizetype index = 0;
    for (const ofd::XmlElement* code : element.childrenNamed(u"TextCode")) {
        for (const char32_t c : code->text.toUcs4()) {
            for (const GlyphMap& map : maps) {
                // With position 2, count 3 and glyphs 40 41 42, the character at index 3 gets
                // glyph 41. The emplace keeps the first glyph recorded for a character, also
                // across calls.
                if (map.oneToOne() && index >= map.position && index < map.position + map.count)
                    toGlyph.emplace(c, map.glyphs[std::size_t(index - map.position)]);
            }
            ++index;
        }
    }
}

} // namespace chopmark::ofdview
