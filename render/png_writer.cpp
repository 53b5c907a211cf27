#include "png_writer.h"

#include "png_stream.h"
#include "png_text.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImageWriter>

#include <png.h>

#include <csetjmp>
#include <vector>

namespace chopmark::render {
namespace {

// Seals themselves go to our own encoder (png_stream.h); libpng is left the
// rest of the quick way. A seal is mostly flat paper: without a filter and
// at zlib's fastest level the file is as small as with libpng's per-row
// filter search, and several times quicker to make (see the README's Speed
// section).
constexpr int kFilter = PNG_FILTER_NONE;
constexpr int kZlibLevel = 1;
constexpr std::size_t kZlibBufferSize = 64 * 1024;

// libpng prints its warnings and errors unless told otherwise; an error
// leaves through the jump buffer and becomes a false return.
[[noreturn]] void onPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) { }

void writeToDevice(png_structp png, png_bytep data, std::size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) != static_cast<qint64>(length))
        png_error(png, nullptr);
}

void flushNothing(png_structp) { }

std::vector<png_text> pngTexts(std::vector<PngTextEntry>& entries)
{
    static char utf8Language[] = "UTF-8"; // the language tag Qt writes
    std::vector<png_text> texts;
    for (PngTextEntry& entry : entries) {
        png_text text {};
        text.key = entry.key.data();
        text.text = entry.value.data();
        if (entry.international) {
            text.compression = entry.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            text.itxt_length = static_cast<std::size_t>(entry.value.size());
            text.lang = utf8Language;
            text.lang_key = entry.translatedKey.data();
        } else {
            text.compression = entry.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            text.text_length = static_cast<std::size_t>(entry.value.size());
        }
        texts.push_back(text);
    }
    return texts;
}

// Only the images the seal is painted on take the quick ways (our own
// encoder for the two formats seals are painted in, libpng for straight
// alpha); anything else (indexed, grey, deep colour, a colour space, an
// offset) goes to Qt's writer, which knows every chunk those need.
bool takesQuickWay(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        return false;
    }
    return !image.colorSpace().isValid() && image.offset().isNull();
}

// Everything after setjmp is plain C data, so a jump out of libpng skips no
// destructor: the rows and the texts are owned by the caller.
bool encode(png_structp png, png_infop info, const QImage& rows, png_text* texts, int textCount)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilter);
    png_set_compression_level(png, kZlibLevel);
    png_set_compression_buffer_size(png, kZlibBufferSize);
    const bool alpha = rows.format() == QImage::Format_RGBA8888;
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width()), static_cast<png_uint_32>(rows.height()), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
        PNG_FILTER_TYPE_BASE);
    if (rows.dotsPerMeterX() > 0 || rows.dotsPerMeterY() > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(rows.dotsPerMeterX()),
            static_cast<png_uint_32>(rows.dotsPerMeterY()), PNG_RESOLUTION_METER);
    }
    if (textCount > 0)
        png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, info);
    return true;
}

} // namespace

bool writePngImage(QIODevice& device, const QImage& image)
{
    if (image.isNull())
        return false;
    if (!takesQuickWay(image)) {
        QImageWriter writer(&device, "png");
        return writer.write(image);
    }
    if (sealPngTakes(image.format())) {
        const QByteArray file = encodeSealPng(image, pngTextEntries(image));
        return !file.isEmpty() && device.write(file) == file.size();
    }

    // Byte order R, G, B(, A) as PNG stores it; premultiplied colour is
    // divided out here just as Qt's writer does it.
    const QImage rows
        = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rows.isNull())
        return false;
    std::vector<PngTextEntry> entries = pngTextEntries(image);
    std::vector<png_text> texts = pngTexts(entries);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, &device, writeToDevice, flushNothing);
    const bool written = encode(png, info, rows, texts.data(), static_cast<int>(texts.size()));
    png_destroy_write_struct(&png, &info);
    return written;
}

} // namespace chopmark::render
