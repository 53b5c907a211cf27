#include "png_writer.h"

#include <QImageWriter>
#include <QIODevice>

namespace chopmark::render {

bool writePngImage(QIODevice& device, const QImage& image)
{
    if (image.isNull())
        return false;
    QImageWriter writer(&device, "png");
    return writer.write(image);
}

}  // namespace chopmark::render
