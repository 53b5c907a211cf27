#pragma once

#include <QString>
#include <QStringList>

namespace chopmark::designer {

// The installed families for a row's face list: first those that have a
// glyph for every character of text, then the rest, each part in
// alphabetical order, so that a face that would leave characters out is
// never the obvious pick.
[[nodiscard]] QStringList facesForText(const QString& text);

} // namespace chopmark::designer
