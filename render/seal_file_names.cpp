// Seal file formats by name, and why a file could not be saved: what
// reading a command line and writing stamped documents need of seal_file.h,
// apart from drawing.
#include "seal_file.h"

#include "system_error_text.h"

#include <QDir>
#include <QFileInfo>

namespace chopmark::render {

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

QString saveFailureMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("无法保存图章文件 “%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailureMessage(const QString& path, int error)
{
    return saveFailureMessage(path, QString::fromStdString(files::systemErrorReason(error, files::Access::Write)));
}

}  // namespace chopmark::render
