#pragma once

#include "safe_write.h"
#include "seal_export.h"

#include <QByteArray>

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

// The whole file in format, made in memory so that no library ever meets a
// failing disk halfway; empty when the options are invalid or the seal cannot
// be made.
[[nodiscard]] QByteArray sealFileBytes(SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options);

// Puts bytes at path as files::writeFileSafely does. Returns an empty string
// on success, otherwise the message to show the user: it names the file and
// says why, in Chinese.
[[nodiscard]] QString saveFileBytes(const QString& path, const QByteArray& bytes,
    files::Durability durability = files::Durability::SyncEachFile);

// The message for a file that could not be written for the system's error,
// or for the reason given.
[[nodiscard]] QString saveFailureMessage(const QString& path, int error);
[[nodiscard]] QString saveFailureMessage(const QString& path, const QString& reason);

// The seal in format at path: a failure never leaves a partial file, and an
// older file at path stays as it was byte for byte. Returns what
// saveFileBytes returns.
[[nodiscard]] QString saveSealFile(const QString& path, SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options,
    files::Durability durability = files::Durability::SyncEachFile);

}  // namespace chopmark::render
