#pragma once

#include <QImage>

class QIODevice;

namespace chopmark::render {

// Writes image as PNG to an open device, keeping its pixels, its dots per
// metre and its text entries. False when the image is null or the device
// refuses the data; nothing is printed either way.
[[nodiscard]] bool writePngImage(QIODevice& device, const QImage& image);

}  // namespace chopmark::render
