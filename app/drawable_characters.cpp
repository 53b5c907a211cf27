/*
 * Checks a text character by character, laying out just those not yet known to be drawable and
 * stopping at the first that fails.
 */
#include "drawable_characters.h"

#include "face_coverage.h"

#include <QList>
#include <QString>

namespace chopmark {

std::optional<char32_t> DrawableCharacters::firstUndrawable(QStringView text)
{
    for (const uint code : text.toUcs4()) {
        const auto character = static_cast<char32_t>(code);
        if (drawable_.contains(character))
            continue;
        if (const auto missing = render::firstUndrawableCharacter(font_, QString::fromUcs4(&character, 1)))
            return missing;
        // Only successes are kept; a missing character is looked up again on the next call.
        drawable_.insert(character);
    }
    return std::nullopt;
}

} // namespace chopmark
