#pragma once

#include "seal_export.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace chopmark::render {

// "png", "svg" or "pdf" in any case; nothing for any other name.
[[nodiscard]] std::optional<SealFileFormat> sealFormatFromName(QStringView name);

// The format a file name's extension asks for; nothing when it names none of them.
[[nodiscard]] std::optional<SealFileFormat> sealFormatFromPath(const QString& path);

// The extension for format, without the dot: "png", "svg" or "pdf".
[[nodiscard]] QString sealFormatSuffix(SealFileFormat format);

// Writes the seal to path through a file beside it that takes path's place
// only once complete, so a failure never leaves a partial file, and an older
// file at path stays as it was. Returns an empty string on success, otherwise
// the message to show the user: it names the file and says why.
[[nodiscard]] QString saveSealFile(const QString& path, SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options);

}  // namespace chopmark::render
