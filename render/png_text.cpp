/*
 * Turns the texts attached to a QImage into entries ready for PNG text chunks, choosing for each
 * value between Latin-1 and UTF-8 and whether it is compressed.
 */
#include "png_text.h"

namespace chopmark::render {
namespace {

bool needsInternationalText(const QString& value)
{
    for (const QChar c : value) {
        const uchar cell = c.cell();
        // Row 0 covers U+0000 to U+00FF, so 0xE9 stays Latin-1, while a tab (0x09) or a Chinese
        // character makes the whole value international.
        if (c.row() != 0 || (cell < 0x20 && cell != '\n') || (cell > 0x7e && cell < 0xa0))
            return true;
    }
    return false;
}

} // namespace

std::vector<PngTextEntry> pngTextEntries(const QImage& image)
{
    std::vector<PngTextEntry> entries;
    for (const QString& key : image.textKeys()) {
        if (key.isEmpty())
            continue;
        const QString value = image.text(key);
        PngTextEntry entry;
        entry.key = QStringView(key).left(79).toLatin1();
        entry.international = needsInternationalText(value);
        entry.compressed = value.size() >= 40;
        entry.value = entry.international ? value.toUtf8() : value.toLatin1();
        entry.translatedKey = key.toUtf8();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace chopmark::render
