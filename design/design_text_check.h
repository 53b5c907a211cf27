#pragma once

#include "seal_design.h"

#include <QStringList>

namespace chopmark::design {

// What keeps the design's texts from being set, one Chinese line each: an
// empty main text, control or broken characters, a personal seal that is not
// 2 to 4 characters, a row too long for the shape even at the narrowest
// glyphs. The 姓名章 keeps the window's own rule and words. Whether a face can
// draw each character is asked in render/, where the faces are.
[[nodiscard]] QStringList checkDesignTexts(const SealDesign& design);

} // namespace chopmark::design
