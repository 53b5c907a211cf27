#pragma once

#include <QColor>

class QFont;
class QPainter;
class QPointF;
class QString;

namespace chopmark::render {

// True when the painter lays down pixels (the window, images and pixmaps),
// where text keeps the font engine's hinted glyphs; false on vector surfaces
// such as SVG, PDF and printers.
[[nodiscard]] bool paintsPixels(const QPainter& painter);

// Fills the outlines of text, its baseline starting at origin. A vector file
// written this way carries no font, so it looks the same on a machine that
// lacks the seal's faces.
void fillTextOutline(
    QPainter& painter, const QPointF& origin, const QFont& font, const QString& text, const QColor& color);

}  // namespace chopmark::render
