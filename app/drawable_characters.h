#pragma once

#include <QFont>
#include <QStringView>

#include <optional>
#include <unordered_set>

namespace chopmark {

// Remembers which characters the seal type draws. Finding the face for a
// character lays it out as text, several microseconds each, which would be
// most of a Generate; the answer cannot change while the program runs, as
// Qt reads the installed faces once.
class DrawableCharacters {
public:
    explicit DrawableCharacters(QFont font)
        : font_(std::move(font))
    {
    }

    // As render::firstUndrawableCharacter for the font given at construction.
    [[nodiscard]] std::optional<char32_t> firstUndrawable(QStringView text);

private:
    QFont font_;
    std::unordered_set<char32_t> drawable_;
};

} // namespace chopmark
