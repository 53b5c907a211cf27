#pragma once

#include "seal_layout.h"

#include <string>
#include <vector>

namespace chopmark::cli {

// A header line (序号, X, Y, 角度, 字), then one line a glyph: its number
// from 1, X, Y, Angle and the character in UTF-8, separated by tabs.
[[nodiscard]] std::string layoutTable(const std::vector<TSealGlyph>& glyphs);

}  // namespace chopmark::cli
