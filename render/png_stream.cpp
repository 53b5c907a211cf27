#include "png_stream.h"

#include "png_deflate.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CHOPMARK_CLEAR_UPPER_VECTORS 1
#endif

#include <algorithm>
#include <cstdint>

namespace chopmark::render {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMaxChunkData = 0x7fffffff;
// The pixels go in IDAT chunks of at most this size; readers take any size,
// this keeps each chunk's checksum run short.
constexpr std::size_t kIdatBytes = 1 << 20;
constexpr std::size_t kMaxKeyword = 79;
// libpng neither writes nor, by default, reads a wider or taller picture.
constexpr int kMaxSide = 1000000;

void appendBigEndian(QByteArray& bytes, std::uint32_t value)
{
    const char b[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    bytes.append(b, 4);
}

bool appendChunk(QByteArray& file, const char (&type)[5], const char* data, std::size_t size)
{
    if (size > kMaxChunkData)
        return false;
    appendBigEndian(file, static_cast<std::uint32_t>(size));
    file.append(type, 4);
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) { // zlib answers a null pointer with the starting value
        file.append(data, static_cast<qsizetype>(size));
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size);
    }
    appendBigEndian(file, static_cast<std::uint32_t>(crc));
    return true;
}

bool appendChunk(QByteArray& file, const char (&type)[5], const QByteArray& data)
{
    return appendChunk(file, type, data.constData(), static_cast<std::size_t>(data.size()));
}

// The keyword as libpng cleans it before writing: at most 79 characters,
// anything but printable Latin-1 turned into a space, runs of spaces made
// one, and spaces at either end dropped.
QByteArray cleanKeyword(const QByteArray& key)
{
    QByteArray clean;
    bool afterSpace = true;
    for (const char c : key) {
        if (c == '\0' || static_cast<std::size_t>(clean.size()) >= kMaxKeyword)
            break;
        const auto ch = static_cast<unsigned char>(c);
        if ((ch > 32 && ch <= 126) || ch >= 161) {
            clean.append(c);
            afterSpace = false;
        } else if (!afterSpace) {
            clean.append(' ');
            afterSpace = true;
        }
    }
    if (!clean.isEmpty() && afterSpace)
        clean.chop(1);
    return clean;
}

// libpng takes these strings up to their first NUL.
QByteArray upToNul(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

bool appendZlib(QByteArray& bytes, const QByteArray& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray packed(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return false;
    bytes.append(packed.constData(), static_cast<qsizetype>(size));
    return true;
}

bool appendText(QByteArray& file, const PngTextEntry& entry)
{
    const QByteArray key = cleanKeyword(entry.key);
    if (key.isEmpty())
        return false;
    const QByteArray value = upToNul(entry.value);
    // An empty text is never compressed.
    const bool compressed = entry.compressed && !value.isEmpty();
    QByteArray data = key;
    data.append('\0');
    if (entry.international) {
        data.append(compressed ? '\1' : '\0'); // compression flag
        data.append('\0'); // method: zlib
        data.append("UTF-8"); // the language tag Qt writes
        data.append('\0');
        data.append(upToNul(entry.translatedKey));
        data.append('\0');
        if (!compressed)
            data.append(value);
        else if (!appendZlib(data, value))
            return false;
        return appendChunk(file, "iTXt", data);
    }
    if (!compressed) {
        data.append(value);
        return appendChunk(file, "tEXt", data);
    }
    data.append('\0'); // method: zlib
    return appendZlib(data, value) && appendChunk(file, "zTXt", data);
}

#if defined(CHOPMARK_CLEAR_UPPER_VECTORS)
__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}
#endif

// Painting (Qt's and FreeType's wide vector code) can leave the upper halves
// of the AVX registers in use; until they are cleared, every SSE instruction
// of the encoder, built for any x86-64, pays for the mix of the two: the
// batch's seals took twice as long to encode. The halves are free to clear
// at a call, as no caller keeps anything there.
void clearUpperVectorHalves()
{
#if defined(CHOPMARK_CLEAR_UPPER_VECTORS)
    if (__builtin_cpu_supports("avx"))
        zeroUpperHalves();
#endif
}

// Opaque rows: R, G, B from each 0xffRRGGBB word.
void opaqueRow(const QRgb* from, int width, unsigned char* to)
{
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: in each 32-bit lane 0xAARRGGBB becomes
    // 0x00BBGGRR, the bytes R, G, B, 0; then each 64-bit lane's two pixels
    // are closed up into its low 6 bytes, and both lanes are stored, the
    // second over the first's last 2 bytes. The stores reach 2 bytes past
    // the 12 they fill, so the loop leaves at least one pixel for the end.
    const __m128i lowByte = _mm_set1_epi32(0xff);
    const __m128i middleByte = _mm_set1_epi32(0xff00);
    const __m128i firstPixel = _mm_set1_epi64x(0xffffff);
    const __m128i secondPixel = _mm_set1_epi64x(0xffffff000000);
    for (; x + 5 <= width; x += 4) {
        const __m128i argb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i rgb = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(argb, 16), lowByte), _mm_and_si128(argb, middleByte)),
            _mm_slli_epi32(_mm_and_si128(argb, lowByte), 16));
        const __m128i closed
            = _mm_or_si128(_mm_and_si128(rgb, firstPixel), _mm_and_si128(_mm_srli_epi64(rgb, 8), secondPixel));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), closed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 6), _mm_srli_si128(closed, 8));
        to += 12;
    }
#endif
    for (; x < width; ++x) {
        const QRgb p = from[x];
        to[0] = static_cast<unsigned char>(p >> 16);
        to[1] = static_cast<unsigned char>(p >> 8);
        to[2] = static_cast<unsigned char>(p);
        to += 3;
    }
}

} // namespace

bool sealPngTakes(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

QByteArray encodeSealPng(const QImage& image, const std::vector<PngTextEntry>& texts)
{
    if (image.isNull() || !sealPngTakes(image.format()) || image.width() > kMaxSide || image.height() > kMaxSide)
        return {};
    const bool alpha = image.format() == QImage::Format_ARGB32_Premultiplied;
    const int width = image.width();
    const int height = image.height();
    const std::size_t pixelBytes = alpha ? 4 : 3;
    const std::size_t rowPixelBytes = pixelBytes * static_cast<std::size_t>(width);

    QByteArray file(kSignature, 8);
    QByteArray header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header.append(char(8)); // bits per sample
    header.append(char(alpha ? 6 : 2)); // RGBA or RGB
    header.append(3, '\0'); // deflate, adaptive filters, not interlaced
    appendChunk(file, "IHDR", header);
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        QByteArray density;
        appendBigEndian(density, static_cast<std::uint32_t>(image.dotsPerMeterX()));
        appendBigEndian(density, static_cast<std::uint32_t>(image.dotsPerMeterY()));
        density.append('\1'); // per metre
        appendChunk(file, "pHYs", density);
    }
    for (const PngTextEntry& entry : texts) {
        if (!appendText(file, entry))
            return {};
    }

    // Premultiplied colour is divided out by Qt itself: its rounding is
    // its own, and a file must read back as Qt's writer made it.
    const QImage straight = alpha ? image.convertToFormat(QImage::Format_RGBA8888) : QImage();
    if (alpha && straight.isNull())
        return {};
    PngRowDeflater deflater(rowPixelBytes, static_cast<int>(pixelBytes));
    clearUpperVectorHalves();
    for (int y = 0; y < height; ++y) {
        unsigned char* row = deflater.nextRow();
        if (alpha)
            std::copy_n(straight.constScanLine(y), rowPixelBytes, row);
        else
            opaqueRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), width, row);
    }
    const std::vector<unsigned char> packed = deflater.finish();
    file.reserve(file.size() + static_cast<qsizetype>(packed.size() + (packed.size() / kIdatBytes + 2) * 12));
    for (std::size_t at = 0; at < packed.size(); at += kIdatBytes) {
        const std::size_t size = std::min(kIdatBytes, packed.size() - at);
        appendChunk(file, "IDAT", reinterpret_cast<const char*>(packed.data() + at), size);
    }
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

} // namespace chopmark::render
