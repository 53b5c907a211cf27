/*
 * Builds the whole seal file in memory before the path is touched, so a seal that cannot be made
 * leaves the disk alone.
 */
#include "seal_file.h"

#include <QBuffer>
#include <QFile>

namespace chopmark::render {

QByteArray sealFileBytes(SealFileFormat format, const SealFace& face, const std::vector<TSealGlyph>& glyphs,
    const SealExportOptions& options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Drops whatever was written before the failure, because saveSealFile takes an empty array as
    // failure.
    if (!writeSeal(buffer, format, face, glyphs, options))
        return {};
    return bytes;
}

QString saveFileBytes(const QString& path, const QByteArray& bytes, files::Durability durability)
{
    // The explicit length keeps zero bytes in PNG or PDF data from ending it early.
    const int error = files::writeFileSafely(
        QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()), durability);
    return error == 0 ? QString() : saveFailureMessage(path, error);
}

QString saveSealFile(const QString& path, SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options, files::Durability durability)
{
    // Checked first, since sealFileBytes reports bad options only as empty bytes, which would lose
    // the specific reason.
    if (!isValidExport(options))
        return saveFailureMessage(path, QStringLiteral("缩放比例或分辨率超出范围"));
    const QByteArray bytes = sealFileBytes(format, face, glyphs, options);
    if (bytes.isEmpty())
        return saveFailureMessage(path, QStringLiteral("无法生成图章的内容"));
    return saveFileBytes(path, bytes, durability);
}

}  // namespace chopmark::render
