#include "face_coverage.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace chopmark::render {
namespace {

// The face that draws character in font, laid out exactly as QPainter lays
// out text, or nothing when the face Qt ends with has no glyph for it (the
// box, glyph 0, that the painter would draw).
std::optional<QRawFont> drawingFace(const QFont& font, char32_t character)
{
    const QString text = QString::fromUcs4(&character, 1);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont face = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const bool hasGlyph = !glyphs.isEmpty() && !glyphs.contains(0u);
        if (face.isValid() && hasGlyph && face.supportsCharacter(static_cast<uint>(character)))
            return face;
    }
    return std::nullopt;
}

// Spaces, controls and format marks never show; everything else, private
// use and unassigned characters included, is painted as a glyph or a box.
bool isDrawn(char32_t character)
{
    const auto c = static_cast<uint>(character);
    const QChar::Category category = QChar::category(c);
    return !QChar::isSpace(c) && category != QChar::Other_Control && category != QChar::Other_Format;
}

} // namespace

std::optional<char32_t> firstUndrawableCharacter(const QFont& font, QStringView text)
{
    for (const uint code : text.toUcs4()) {
        const auto character = static_cast<char32_t>(code);
        if (isDrawn(character) && !drawingFace(font, character))
            return character;
    }
    return std::nullopt;
}

QString undrawableCharacterMessage(char32_t character)
{
    const QString codePoint
        = QString::number(static_cast<uint>(character), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral(
        "本机没有能写出“%1”（U+%2）的字体，图章无法制作。请安装软件包 %3（sudo apt install %3）后再试。")
        .arg(QString::fromUcs4(&character, 1), codePoint, kSealFacePackage);
}

QString drawingFaceName(const QFont& font, char32_t sample)
{
    const auto face = drawingFace(font, sample);
    return face ? face->familyName() : QString();
}

} // namespace chopmark::render
