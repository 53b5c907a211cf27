/*
 * Judges a picture seal's PNG from its first bytes, without decoding it, and decides which table
 * fields such a seal keeps. The size read from the header feeds the check, which returns the first
 * problem it finds.
 */
#include "design_picture.h"

#include <QLatin1StringView>

#include <array>

namespace chopmark::design {
namespace {

constexpr std::array<unsigned char, 8> kPngSignature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
// The signature, then the first chunk, which must be the 13-byte IHDR.
constexpr qsizetype kHeaderEnd = 8 + 4 + 4 + 13;

qint64 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    // The cast keeps bytes above 127 from turning negative, and 64 bits hold any 32-bit value. The
    // bytes 00 00 1F 40 give 8000. The caller must make sure that four bytes follow at.
    qint64 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

QString pictureKey()
{
    return QStringLiteral("picture");
}

PictureSize pngHeaderSize(const QByteArray& png)
{
    // 29 bytes cover the signature (0 to 7), the chunk's length (8), its type (12) and its data
    // (from 16), so the reads below stay inside the array.
    if (png.size() < kHeaderEnd)
        return {};
    for (std::size_t i = 0; i < kPngSignature.size(); ++i)
        if (static_cast<unsigned char>(png[static_cast<qsizetype>(i)]) != kPngSignature[i])
            return {};
    if (bigEndian32(png, 8) != 13 || png.mid(12, 4) != QByteArrayLiteral("IHDR"))
        return {};
    return { bigEndian32(png, 16), bigEndian32(png, 20) };
}

QString picturePngProblem(const QByteArray& png)
{
    const QString field = QStringLiteral("印章图片（%1）").arg(pictureKey());
    if (png.isEmpty())
        return QStringLiteral("图片印章缺少%1").arg(field);
    if (png.size() > kLargestPictureBytes)
        return QStringLiteral("%1有 %2 字节，最多 %3 MiB")
            .arg(field)
            .arg(png.size())
            .arg(kLargestPictureBytes / (1024 * 1024));
    const PictureSize size = pngHeaderSize(png);
    // 0 × 0 is how pngHeaderSize says "no PNG"; a header with just one side 0 goes on to the size
    // message.
    if (size.width == 0 && size.height == 0)
        return QStringLiteral("%1不是 PNG 图片").arg(field);
    if (size.width < 1 || size.height < 1 || size.width > kLargestPictureSide || size.height > kLargestPictureSide)
        return QStringLiteral("%1为 %2 × %3 像素，每边应为 1 到 %4 像素")
            .arg(field)
            .arg(size.width)
            .arg(size.height)
            .arg(kLargestPictureSide);
    return {};
}

bool fieldAppliesTo(const DesignField& field, SealKind kind)
{
    if (kind != SealKind::Picture)
        return true;
    // A new field that picture seals should keep must be added here, or saving drops it and
    // loading refuses it.
    const QString& name = field.name;
    return name == QLatin1StringView("kind") || name == QLatin1StringView("shape.type")
        || name == QLatin1StringView("shape.width") || name == QLatin1StringView("shape.height")
        || name == QLatin1StringView("main.text") || name == QLatin1StringView("color")
        || name == QLatin1StringView("paper") || name.startsWith(QLatin1StringView("impression."));
}

} // namespace chopmark::design
