#pragma once

#include <QIcon>

class QPainter;

namespace chopmark::render {

// The program's icon, what it makes: a small round seal, a red ring on white
// paper with a red star and one blue character (王), painted into a square of
// the given side so that every size and the SVG come from one drawing.
void paintAppIcon(QPainter& painter, int side);

// The icon at 16 and 32 pixels, for the title bar and the task bar.
QIcon appIcon();

}  // namespace chopmark::render
