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

// Why path could not be written, in Chinese: Qt's own texts are English, and
// one message must not mix the two languages. The path itself tells most
// causes; the file's error code tells the rest.
QString whyNotWritten(const QString& path, const QFileDevice& file)
{
    const QFileInfo target(path);
    if (target.isDir())
        return QStringLiteral("这是一个文件夹，不是文件");
    for (QFileInfo folder(target.absolutePath());; folder.setFile(folder.absolutePath())) {
        if (folder.exists()) {
            if (!folder.isDir())
                return QStringLiteral("路径中有一部分不是文件夹");
            break;
        }
        if (folder.isRoot())
            break;
    }
    if (!QFileInfo(target.absolutePath()).exists())
        return QStringLiteral("文件夹不存在");
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("没有写入权限");
    case QFileDevice::ResourceError:
        return QStringLiteral("磁盘已满或系统资源不足");
    case QFileDevice::RenameError:
    case QFileDevice::CopyError:
    case QFileDevice::RemoveError:
        return QStringLiteral("无法用新文件替换原有的文件");
    case QFileDevice::WriteError:
        return QStringLiteral("写入出错");
    case QFileDevice::OpenError:
        return QFileInfo(target.absolutePath()).isWritable() ? QStringLiteral("无法创建文件")
                                                             : QStringLiteral("没有写入权限");
    default:
        return QStringLiteral("写入出错");
    }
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
        return failure(path, whyNotWritten(path, file));
    if (!writeSeal(file, format, face, glyphs, options)) {
        file.cancelWriting();
        const QString reason
            = file.error() != QFileDevice::NoError ? whyNotWritten(path, file) : QStringLiteral("无法生成图章的内容");
        return failure(path, reason);
    }
    if (!file.commit())
        return failure(path, whyNotWritten(path, file));
    return {};
}

}  // namespace chopmark::render
