#pragma once

#include "glyph_maps.h"
#include "ofd_package.h"
#include "ofd_resources.h"

#include <QRawFont>
#include <QString>

#include <map>
#include <set>
#include <vector>

namespace chopmark::ofdview {

// The em that glyphs are laid out in: text is drawn at this pixel size and
// scaled to the object's Size, so that small sizes keep their precision.
inline constexpr double kEm = 100;

// The faces a document's fonts are drawn with, made once per font.
// Embedded TrueType and OpenType fonts are registered with Qt under a name
// of their own, so that PDF output embeds them and keeps their text; other
// embedded fonts (bare CFF) are drawn from their bytes. Fonts only named
// are drawn with an installed face of that name, else a free stand-in of
// its kind. Registered fonts are removed again when the set goes.
// For a PDF, installed faces are registered anew with character maps that
// read back as the text drawn (cmap_twins.h), and the faces as installed
// come after them, for the rare text that holds a radical itself.
struct FontFaces {
    std::vector<QRawFont> faces; // best first; never empty
    bool embedded = false; // the first is the document's own font, whose glyph numbers CGTransform gives
};

class FontSet {
public:
    FontSet(const ofd::Package& package, std::set<QString>& unsupported);
    // For a PDF: embedded fonts also map the characters their glyph maps
    // give (glyph_maps.h) before they are registered.
    FontSet(const ofd::Package& package, std::set<QString>& unsupported, CharacterGlyphs forPdf);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The faces to try for a font, best first; glyphs a face lacks are
    // taken from the next.
    [[nodiscard]] const FontFaces& facesFor(quint64 id, const ofd::FontResource* font);

private:
    [[nodiscard]] FontFaces make(quint64 id, const ofd::FontResource* font);
    [[nodiscard]] QRawFont embedded(quint64 id, const ofd::FontResource& font);
    [[nodiscard]] QRawFont registered(
        const QByteArray& font, const QString& family, const std::map<char32_t, quint32>& added = {});
    [[nodiscard]] QRawFont forPdf(const QRawFont& installed);

    const ofd::Package& package_;
    std::set<QString>& unsupported_;
    const bool forPdf_;
    const CharacterGlyphs characterGlyphs_;
    std::map<quint64, FontFaces> faces_;
    std::map<QString, QRawFont> pdfFaces_; // installed face (family, style, weight) → its face for a PDF
    std::vector<int> registered_;
};

} // namespace chopmark::ofdview
