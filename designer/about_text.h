#pragma once

#include <QString>

namespace chopmark::designer {

// What the designer's 关于 box says: its name and version, what it is for,
// and that only seals one may lawfully use are to be made and used.
[[nodiscard]] QString aboutText();

// The lawful-use line on its own, so that every place that shows it says
// the same.
[[nodiscard]] QString lawfulUseNote();

} // namespace chopmark::designer
