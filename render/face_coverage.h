#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

#include <optional>

namespace chopmark::render {

// Whether the seal can really be drawn: for each character, the face that Qt
// picks for it (the family list first, then fontconfig's fallbacks) is asked
// for a glyph, so that a missing face shows up as a refusal, never as a box.

// The first character of text that no installed face can draw in font, or
// nothing when every one can. Characters that are never drawn (spaces,
// controls) are not looked at.
[[nodiscard]] std::optional<char32_t> firstUndrawableCharacter(const QFont& font, QStringView text);

// The refusal for such a character, in Chinese: it names the character and
// the package that brings a face for it.
[[nodiscard]] QString undrawableCharacterMessage(char32_t character);

// The family of the installed face that draws sample in font, or an empty
// string when none can.
[[nodiscard]] QString drawingFaceName(const QFont& font, char32_t sample);

// The package that brings the seal's brush script, which holds every hanzi.
inline const QString kSealFacePackage = QStringLiteral("fonts-lxgw-wenkai");

} // namespace chopmark::render
