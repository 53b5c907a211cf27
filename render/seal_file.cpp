#include "seal_file.h"

#include "system_error_text.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace chopmark::render {
namespace {

QString failure(const QString& path, const QString& reason)
{
    return QStringLiteral("无法保存图章文件 “%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

std::optional<SealFileFormat> sealFormatFromName(QStringView name)
{
    for (const SealFileFormat format : {SealFileFormat::Png, SealFileFormat::Svg, SealFileFormat::Pdf}) {
        if (name.compare(sealFormatSuffix(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

std::optional<SealFileFormat> sealFormatFromPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return sealFormatFromName(suffix);
}

QString sealFormatSuffix(SealFileFormat format)
{
    switch (format) {
    case SealFileFormat::Png:
        return QStringLiteral("png");
    case SealFileFormat::Svg:
        return QStringLiteral("svg");
    case SealFileFormat::Pdf:
        return QStringLiteral("pdf");
    }
    return {};
}

QByteArray sealFileBytes(SealFileFormat format, const SealFace& face, const std::vector<TSealGlyph>& glyphs,
    const SealExportOptions& options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!writeSeal(buffer, format, face, glyphs, options))
        return {};
    return bytes;
}

QString saveFailureMessage(const QString& path, int error)
{
    return failure(path, QString::fromStdString(files::systemErrorReason(error, files::Access::Write)));
}

QString saveFileBytes(const QString& path, const QByteArray& bytes, files::Durability durability)
{
    const int error = files::writeFileSafely(
        QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()), durability);
    return error == 0 ? QString() : saveFailureMessage(path, error);
}

QString saveSealFile(const QString& path, SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options, files::Durability durability)
{
    if (!isValidExport(options))
        return failure(path, QStringLiteral("缩放比例或分辨率超出范围"));
    const QByteArray bytes = sealFileBytes(format, face, glyphs, options);
    if (bytes.isEmpty())
        return failure(path, QStringLiteral("无法生成图章的内容"));
    return saveFileBytes(path, bytes, durability);
}

}  // namespace chopmark::render
