/*
 * Sorts the installed font families by whether their raw face has a glyph for every non-space
 * character of a text, so that those that can draw it come first and the rest follow.
 */
#include "face_choice.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

namespace chopmark::designer {
namespace {

// Read once per family: opening a face is the slow part, asking it about a
// character is not.
const QRawFont& rawFontOf(const QString& family)
{
    // A QHash may move its entries on insert, so a returned reference holds only until the next
    // call.
    static QHash<QString, QRawFont> faces;
    auto it = faces.find(family);
    if (it == faces.end()) {
        QFont font;
        font.setFamilies({ family });
        font.setPixelSize(32);
        it = faces.insert(family, QRawFont::fromFont(font));
    }
    return *it;
}

bool drawsAll(const QString& family, const QString& text)
{
    const QRawFont& face = rawFontOf(family);
    // The font system may hand back another face for a family it cannot match; the name check
    // keeps that face's glyphs from counting for this family.
    if (!face.isValid() || face.familyName() != family)
        return false;
    for (const char32_t character : text.toUcs4())
        if (!QChar::isSpace(character) && !face.supportsCharacter(character))
            return false;
    return true;
}

} // namespace

QStringList facesForText(const QString& text)
{
    QStringList drawing;
    QStringList others;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        (drawsAll(family, text) ? drawing : others) << family;
    }
    return drawing + others;
}

} // namespace chopmark::designer
