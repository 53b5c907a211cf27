#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

namespace chopmark::render {

// A text entry of an image as Qt's own PNG writer stores it, so that a reader
// gets back the same QImage::text: tEXt for printable Latin-1, iTXt in UTF-8
// otherwise, compressed from 40 characters on.
struct PngTextEntry {
    QByteArray key; // Latin-1, at most 79 characters
    QByteArray translatedKey; // the whole key in UTF-8, for iTXt
    QByteArray value;
    bool international = false;
    bool compressed = false;
};

// The entries for the image's text keys, empty keys left out.
[[nodiscard]] std::vector<PngTextEntry> pngTextEntries(const QImage& image);

} // namespace chopmark::render
