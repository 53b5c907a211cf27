#pragma once

namespace chopmark {

// The classic, unthemed desktop: Qt's Windows style, the classic palette, the
// program's caption as the application name and its icon.
void applyClassicLook();

// Whether a window can be shown at all: a display, or a platform chosen by hand.
bool displayAvailable();

}  // namespace chopmark
