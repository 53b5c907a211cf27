#pragma once

#include <QFont>

namespace chopmark::render {

// The faces the seal was designed with come first; the free faces after them
// are installed from Debian and hold every hanzi, so that no locale's fallback
// (DejaVu under LANG=C) can hand us a face without hanzi. Last come the other
// common free CJK faces, for a machine that has one of them but not ours.
QFont brushScriptFont(int pixelHeight);  // 华文行楷, then LXGW WenKai, then AR PL UKai CN, ...
QFont songFont(int pixelHeight);         // 宋体, then Noto Serif CJK SC, then AR PL UMing CN, ...

// The seal type: brush script, bold, 10 points at the given pixels per inch.
QFont sealGlyphFont(int ppi);

// 10 points in pixels at ppi: 10 * ppi / 72, halves away from zero
// (13 at 96, 17 at 120, 20 at 144).
int sealFontPixelHeight(int ppi);

}  // namespace chopmark::render
