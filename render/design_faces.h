#pragma once

#include "design_geometry.h"
#include "seal_design.h"

#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <vector>

namespace chopmark::render {

// The faces of one text row, read straight from the installed faces or the
// row's face file as QRawFont: each character is drawn from the first face
// that has it, and a family that is not installed is left out instead of
// letting fontconfig hand us a substitute (DejaVu under LANG=C has no hanzi).
struct RowFaces {
    std::vector<QRawFont> fonts;
    QString fileProblem; // the face file could not be read, in Chinese
    QStringList families; // the families asked for, for messages
};

// The families a row without its own list is set in: Song, then the stand-in.
[[nodiscard]] QStringList defaultDesignFamilies();

[[nodiscard]] RowFaces resolveRowFaces(const design::TextRow& row);

// The face among faces that draws character, or nothing.
[[nodiscard]] const QRawFont* faceFor(const RowFaces& faces, char32_t character);

// The outline of one placed glyph in mm, ready to fill: the face's reference
// character (国 in a row with hanzi, 0 otherwise) would fill the glyph's box
// exactly, and every character of the row is scaled as it is, centred on the
// box by its advance and turned with the box. Empty for a character no face has.
[[nodiscard]] QPainterPath glyphOutline(const RowFaces& faces, const design::PlacedGlyph& glyph, bool rowHasHanzi);

// True when text holds a CJK character, which sets the row's reference to 国.
[[nodiscard]] bool hasHanzi(const QString& text);

// What keeps the design's faces and image from drawing it, one Chinese line
// each: a face file or mark image that cannot be read, a row none of whose
// faces is installed, a character that no face of its row has.
[[nodiscard]] QStringList checkDesignFaces(const design::SealDesign& design);

} // namespace chopmark::render
