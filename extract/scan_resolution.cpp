/*
 * Finds a scan's resolution by walking the header structures of a PNG or JPEG without decoding the
 * picture. statedDpi picks the walker by the file's signature; the JPEG walker hands EXIF blocks
 * on to exifDpi. Whatever is found passes through plausibleDpi, and an empty result means the
 * resolution is unknown. The data may be cut off at any byte, so lengths and offsets from the file
 * are compared with the size before they are followed.
 */
#include "scan_resolution.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace chopmark::extract {

namespace {

// The casts come before the shifts so that a first byte of 0x80 or more does not run into the sign
// bit of an int.
std::uint32_t big32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t big16(const unsigned char* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

std::optional<double> pngDpi(const unsigned char* data, std::size_t size)
{
    // Skips the signature. A chunk is a 4-byte length, a 4-byte type, the body and a 4-byte
    // checksum, hence the 12 beyond the body.
    std::size_t at = 8;
    // pHYs must come before the image data; the chunk count is capped as well.
    for (int chunks = 0; chunks < 1000 && at + 12 <= size; ++chunks) {
        const std::uint32_t length = big32(data + at);
        const unsigned char* type = data + at + 4;
        if (length > size)
            return std::nullopt;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return std::nullopt;
        if (std::memcmp(type, "pHYs", 4) == 0) {
            if (length != 9 || at + 8 + 9 > size)
                return std::nullopt;
            const unsigned char* body = data + at + 8;
            if (body[8] != 1) // no unit: an aspect ratio
                return std::nullopt;
            // Only the horizontal density is used: 11811 dots per metre give about 300 dpi.
            return plausibleDpi(big32(body) * 0.0254);
        }
        // The loop condition guarantees at + 12 <= size, so this subtraction cannot wrap below
        // zero.
        if (size - at - 12 < length)
            return std::nullopt;
        at += 12 + std::size_t(length);
    }
    return std::nullopt;
}

// EXIF's IFD0: XResolution (0x011A, a rational) in ResolutionUnit (0x0128:
// 2 inches, the default, or 3 centimetres).
std::optional<double> exifDpi(const unsigned char* tiff, std::size_t size)
{
    if (size < 8)
        return std::nullopt;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return std::nullopt;
    const auto read16 = [&](std::size_t at) -> std::uint16_t {
        return little ? std::uint16_t(tiff[at] | tiff[at + 1] << 8) : big16(tiff + at);
    };
    const auto read32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(tiff[at]) | std::uint32_t(tiff[at + 1]) << 8 | std::uint32_t(tiff[at + 2]) << 16
                | std::uint32_t(tiff[at + 3]) << 24
                      : big32(tiff + at);
    };
    if (read16(2) != 42)
        return std::nullopt;
    const std::uint32_t ifd = read32(4);
    // The first test must come first: with ifd beyond size the unsigned subtraction would wrap to
    // a huge number.
    if (ifd > size || size - ifd < 2)
        return std::nullopt;
    const int entries = read16(ifd);
    double resolution = 0;
    int unit = 2;
    for (int i = 0; i < entries && i < 512; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry + 12 > size)
            break;
        const std::uint16_t tag = read16(entry), type = read16(entry + 2);
        if (tag == 0x011A && type == 5) {
            // A rational takes 8 bytes and does not fit the entry's 4-byte value field, which
            // holds its offset from the TIFF header instead. 3000000/10000 there reads as 300.
            const std::uint32_t at = read32(entry + 8);
            if (at > size || size - at < 8)
                return std::nullopt;
            const std::uint32_t num = read32(at), den = read32(at + 4);
            if (den == 0)
                return std::nullopt;
            resolution = double(num) / double(den);
        } else if (tag == 0x0128 && type == 3) {
            unit = read16(entry + 8);
        }
    }
    // The unit is applied only after the loop because its entry, with the higher tag, normally
    // follows the resolution. Zero here means no usable resolution entry was found.
    if (resolution <= 0)
        return std::nullopt;
    if (unit == 3)
        return plausibleDpi(resolution * 2.54);
    if (unit == 2)
        return plausibleDpi(resolution);
    return std::nullopt;
}

std::optional<double> jpegDpi(const unsigned char* data, std::size_t size)
{
    // JFIF is only remembered, since an EXIF block may still follow and takes precedence; it is
    // returned if none gives a plausible value.
    std::optional<double> jfif;
    std::size_t at = 2;
    for (int segments = 0; segments < 64 && at + 4 <= size; ++segments) {
        if (data[at] != 0xFF)
            break;
        const unsigned char marker = data[at + 1];
        // These markers stand alone without a length field, so only their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the image data: no more headers
            break;
        // The length counts its own two bytes but not the marker: with 16, the body has 14 bytes
        // and the next segment starts 18 further on.
        const std::size_t length = big16(data + at + 2);
        if (length < 2 || at + 2 + length > size)
            break;
        const unsigned char* body = data + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE1 && bodySize > 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
            if (const auto dpi = exifDpi(body + 6, bodySize - 6))
                return dpi; // the camera's or scanner's own word goes first
        } else if (marker == 0xE0 && bodySize >= 12 && std::memcmp(body, "JFIF\0", 5) == 0) {
            const int unit = body[7];
            const double density = big16(body + 8);
            if (unit == 1)
                jfif = plausibleDpi(density);
            else if (unit == 2)
                jfif = plausibleDpi(density * 2.54);
        }
        at += 2 + length;
    }
    return jfif;
}

} // namespace

std::optional<double> plausibleDpi(double dpi)
{
    // NaN would pass both range comparisons, so it needs the explicit test.
    if (!std::isfinite(dpi) || dpi < 20 || dpi > 20000)
        return std::nullopt;
    // The tolerance catches values rounded to whole dots per metre: 2835 gives 72.009.
    if (std::fabs(dpi - 72) < 0.5 || std::fabs(dpi - 96) < 0.5)
        return std::nullopt;
    return dpi;
}

std::optional<double> statedDpi(const QByteArray& head)
{
    const auto* data = reinterpret_cast<const unsigned char*>(head.constData());
    const auto size = std::size_t(head.size());
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return pngDpi(data, size);
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8)
        return jpegDpi(data, size);
    return std::nullopt;
}

} // namespace chopmark::extract
