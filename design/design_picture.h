#pragma once

#include "design_fields.h"
#include "seal_design.h"

#include <QByteArray>
#include <QString>

namespace chopmark::design {

// A picture seal is a real seal taken from paper: its PNG (the ink's shades
// as alpha) drawn at the design's shape.width × shape.height mm. Its main
// text is only the seal's name (for an electronic seal and file titles),
// never drawn; rows, marks and borders mean nothing to it.

// Past these a picture would cost gigabytes to decode, for no sharper seal:
// 8000 pixels across 300 mm is some 680 dots per inch.
inline constexpr int kLargestPictureSide = 8000;
inline constexpr qsizetype kLargestPictureBytes = 20 * 1024 * 1024;

// The key of the picture in a design file: the PNG's bytes in base64.
[[nodiscard]] QString pictureKey();

// Why png cannot be a picture seal's picture, as far as its bytes tell
// without decoding it (the PNG signature, the size its header states, the
// file's length), in Chinese naming the field; empty when it can. Whether it
// decodes is asked in render/, where images are.
[[nodiscard]] QString picturePngProblem(const QByteArray& png);

// The pixel size the PNG's header states, or an empty size when it is no PNG.
struct PictureSize {
    qint64 width = 0;
    qint64 height = 0;
};
[[nodiscard]] PictureSize pngHeaderSize(const QByteArray& png);

// Whether a field of the table means something for a design of kind: for a
// picture seal only its kind, outline, size, colour, paper, impression and
// name (main.text); everything for the other kinds.
[[nodiscard]] bool fieldAppliesTo(const DesignField& field, SealKind kind);

} // namespace chopmark::design
