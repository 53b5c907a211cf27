#pragma once

#include "seal_design.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace chopmark::design {

// A design read from a file: the design when every field was read and
// checked, otherwise a Chinese message naming the file and the field.
struct DesignLoad {
    std::optional<SealDesign> design;
    QString error;
};

// The design as the bytes of a JSON file: the version and every field of the
// field table that applies to its kind (fieldAppliesTo), lengths in mm, and
// a picture seal's PNG in base64 under "picture". The caller writes them (atomically, with
// QSaveFile). loadDesignJson(saveDesignJson(d)) gives d back.
[[nodiscard]] QByteArray saveDesignJson(const SealDesign& design);

// Reads a design file's bytes; fileName only names the file in messages.
// Fields the file leaves out keep the values of the preset of its "kind", or
// of a fresh design for the kind custom and picture. A field that does not
// apply to the file's kind (a text row of a picture seal), a picture that is
// not a PNG or too large, an unknown field, a value of the
// wrong type or out of range, a version newer than this program's, and a
// design whose parts do not fit together are refused.
[[nodiscard]] DesignLoad loadDesignJson(const QByteArray& bytes, const QString& fileName);

// The same, starting from base for the fields the file leaves out.
[[nodiscard]] DesignLoad loadDesignJson(const QByteArray& bytes, const QString& fileName, const SealDesign& base);

// Reads and loads a file; a file that cannot be read is refused with the
// reason. A mark image or face file named by a relative path is taken from
// the design file's folder, and given back as an absolute path.
[[nodiscard]] DesignLoad loadDesignFile(const QString& path);

// What does not fit together in a design whose fields are each in range
// (a round seal whose width and height differ, borders wider than the seal,
// an image mark without a file), in Chinese; empty when nothing.
[[nodiscard]] QString designConsistencyProblem(const SealDesign& design);

} // namespace chopmark::design
