#include "seal_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

QString saveSealFile(const QString& path, SealFileFormat format, const SealFace& face,
    const std::vector<TSealGlyph>& glyphs, const SealExportOptions& options)
{
    if (!isValidExport(options))
        return failure(path, QStringLiteral("缩放比例或分辨率超出范围"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file.errorString());
    if (!writeSeal(file, format, face, glyphs, options)) {
        file.cancelWriting();
        const QString reason
            = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("无法生成图章的内容");
        return failure(path, reason);
    }
    if (!file.commit())
        return failure(path, file.errorString());
    return {};
}

}  // namespace chopmark::render
