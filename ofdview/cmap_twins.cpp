/*
 * Rebuilds a font's cmap table without the code points of certain CJK blocks whose glyph an
 * ordinary code point also reaches. One Unicode subtable is expanded into a map from code point to
 * glyph, the added mappings are laid over it, and the map is filtered, packed into groups and
 * written as a single format 12 subtable. The result is empty when no subtable can be read and
 * nothing is added.
 */
#include "cmap_twins.h"

#include <QtEndian>

#include <map>
#include <optional>
#include <vector>

namespace chopmark::ofdview {

namespace {

// No font has more; a map claiming more is broken.
constexpr quint32 kMostGroups = 200000;
// Limits the expanded map, since a single 12-byte group can claim the whole Unicode range. It is
// tested after each group, so the excess is at most one group's.
constexpr std::size_t kMostCodePoints = 400000;

bool isTwinBlock(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) // CJK radicals supplement, Kangxi radicals
        || (c >= 0xF900 && c <= 0xFAFF) // CJK compatibility ideographs
        || (c >= 0x2F800 && c <= 0x2FA1F); // their supplement
}

// u16 and u32 do not check bounds, so has() must have covered the range first. The data is only
// referenced and must outlive this.
struct Bytes {
    const QByteArray& data;
    [[nodiscard]] bool has(qint64 at, qint64 size) const { return at >= 0 && size >= 0 && at + size <= data.size(); }
    [[nodiscard]] quint16 u16(qint64 at) const
    {
        return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + at);
    }
    [[nodiscard]] quint32 u32(qint64 at) const
    {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + at);
    }
};

std::optional<std::map<char32_t, quint32>> format12(const Bytes& bytes, qint64 at)
{
    if (!bytes.has(at, 16))
        return std::nullopt;
    const quint32 groups = bytes.u32(at + 12);
    if (groups > kMostGroups || !bytes.has(at + 16, qint64(groups) * 12))
        return std::nullopt;
    std::map<char32_t, quint32> map;
    for (quint32 i = 0; i < groups; ++i) {
        const qint64 group = at + 16 + qint64(i) * 12;
        const quint32 first = bytes.u32(group), last = bytes.u32(group + 4), glyph = bytes.u32(group + 8);
        // The upper bound also lets the loop below end: with last at 0xFFFFFFFF, c would wrap
        // around and never exceed it.
        if (last < first || last > 0x10FFFF || last - first > 0x10FFFF)
            return std::nullopt;
        for (quint32 c = first; c <= last; ++c)
            map[char32_t(c)] = glyph + (c - first);
        if (map.size() > kMostCodePoints)
            return std::nullopt;
    }
    return map;
}

std::optional<std::map<char32_t, quint32>> format4(const Bytes& bytes, qint64 at)
{
    if (!bytes.has(at, 14))
        return std::nullopt;
    const int segments = bytes.u16(at + 6) / 2;
    // Four arrays of two bytes per segment, with two bytes of padding after the first. With at 0
    // and two segments they start at 14, 20, 24 and 28 and end at 32, which matches the 18 bytes
    // checked below.
    const qint64 ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                 offsets = deltas + 2 * segments;
    if (!bytes.has(ends, qint64(segments) * 8 + 2))
        return std::nullopt;
    std::map<char32_t, quint32> map;
    for (int s = 0; s < segments; ++s) {
        const quint16 end = bytes.u16(ends + 2 * s), start = bytes.u16(starts + 2 * s);
        const quint16 delta = bytes.u16(deltas + 2 * s), offset = bytes.u16(offsets + 2 * s);
        // c is wider than end so that it cannot wrap. U+FFFF is left out, as it belongs to the
        // segment that closes the list.
        for (quint32 c = start; c <= end && c != 0xFFFF; ++c) {
            quint32 glyph = 0;
            if (offset == 0) {
                // The sum wraps at 65536, which lets delta act as a negative number: 0x4E00 +
                // 0xB205 gives glyph 5.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The offset counts from its own slot in the offsets array, not from the start of
                // the subtable.
                const qint64 where = offsets + 2 * s + offset + 2 * qint64(c - start);
                if (!bytes.has(where, 2))
                    return std::nullopt;
                glyph = bytes.u16(where);
                // Glyph 0 means no glyph, so delta must not turn it into a real one.
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph != 0)
                map[char32_t(c)] = glyph;
        }
    }
    return map;
}

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray cmapWithoutTwins(const QByteArray& cmap, const std::map<char32_t, quint32>& added)
{
    std::optional<std::map<char32_t, quint32>> map;
    const Bytes bytes { cmap };
    const int count = bytes.has(0, 4) ? bytes.u16(2) : 0;
    if (bytes.has(4, qint64(count) * 8)) {
        // The fullest Unicode subtable: format 12 before format 4.
        for (const int wanted : { 12, 4 }) {
            // A subtable that fails to parse leaves map empty, so the search goes on with the next
            // record and then with format 4.
            for (int i = 0; i < count && !map; ++i) {
                const quint16 platform = bytes.u16(4 + 8 * i), encoding = bytes.u16(4 + 8 * i + 2);
                const qint64 at = bytes.u32(4 + 8 * i + 4);
                const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
                if (!unicode || !bytes.has(at, 2) || bytes.u16(at) != wanted)
                    continue;
                map = wanted == 12 ? format12(bytes, at) : format4(bytes, at);
            }
            if (map)
                break;
        }
    }
    if (!map && added.empty())
        return {};
    if (!map)
        map.emplace();
    // An added mapping replaces the font's own for the same code point, and counts in the filter
    // below like the others.
    for (const auto& [c, glyph] : added)
        (*map)[c] = glyph;
    std::map<quint32, int> ordinaryUses; // glyph → how many code points outside the twin blocks map to it
    // Counting needs its own pass because the map runs in code point order: U+2F00 comes before
    // U+4E00. If both map to glyph 5, U+2F00 is dropped below; if it alone does, it stays.
    for (const auto& [c, glyph] : *map) {
        if (!isTwinBlock(c))
            ++ordinaryUses[glyph];
    }
    // Groups of consecutive code points with consecutive glyphs.
    struct Group {
        quint32 first, last, glyph;
    };
    std::vector<Group> groups;
    for (const auto& [c, glyph] : *map) {
        if (isTwinBlock(c) && ordinaryUses.count(glyph))
            continue;
        // Code points 0x41, 0x42 and 0x43 with glyphs 3, 4 and 9 give the groups {0x41, 0x42, 3}
        // and {0x43, 0x43, 9}. The map's order keeps the groups ascending, as the format requires.
        if (!groups.empty() && groups.back().last + 1 == c
            && groups.back().glyph + (groups.back().last - groups.back().first) + 1 == glyph)
            groups.back().last = c;
        else
            groups.push_back(Group { quint32(c), quint32(c), glyph });
    }
    QByteArray subtable;
    put16(subtable, 12);
    put16(subtable, 0);
    put32(subtable, quint32(16 + 12 * groups.size()));
    put32(subtable, 0); // language
    put32(subtable, quint32(groups.size()));
    for (const Group& group : groups) {
        put32(subtable, group.first);
        put32(subtable, group.last);
        put32(subtable, group.glyph);
    }
    // One subtable under both Unicode records: Qt looks for the Unicode
    // platform's, other readers for Windows's.
    QByteArray table;
    put16(table, 0); // version
    put16(table, 2); // records
    put16(table, 0); // Unicode platform
    put16(table, 4); // full repertoire
    // Both records point to byte 20, right after the 4-byte header and two 8-byte records.
    put32(table, 20);
    put16(table, 3); // Windows platform
    put16(table, 10); // Unicode, full repertoire
    put32(table, 20);
    table += subtable;
    return table;
}

} // namespace chopmark::ofdview
