/*
 * Builds DER from the inside out: each public function returns a finished encoding, and callers
 * nest them by passing results on as content. All of them end in tlv, which takes the length from
 * the complete content, so nothing has to be patched afterwards.
 */
#include "der_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace chopmark::sign::der {
namespace {

// Below 128 the length is its own single byte; above, a byte 0x80 plus the count of length bytes
// goes first. 300 becomes 82 01 2c.
QByteArray lengthOf(qsizetype length)
{
    if (length < 0x80)
        return QByteArray(1, static_cast<char>(length));
    QByteArray bytes;
    for (auto rest = static_cast<std::uint64_t>(length); rest != 0; rest >>= 8)
        bytes.prepend(static_cast<char>(rest & 0xff));
    bytes.prepend(static_cast<char>(0x80 | bytes.size()));
    return bytes;
}

// Seven bits a byte, highest group first, the top bit set on all but the last: 840 is 6 * 128 +
// 72, so 86 48.
QByteArray base128(std::uint64_t value)
{
    QByteArray bytes(1, static_cast<char>(value & 0x7f));
    for (value >>= 7; value != 0; value >>= 7)
        bytes.prepend(static_cast<char>(0x80 | (value & 0x7f)));
    return bytes;
}

// X.690 compares the encodings as octet strings, the shorter one padded
// with zero octets at its end.
bool derLess(const QByteArray& a, const QByteArray& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        // Where char is signed, bytes from 0x80 up would otherwise sort before 0x00.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y;
    }
    // With equal beginnings the longer one sorts later, unless its tail is all zeros: then they
    // tie and stable_sort keeps their order.
    const QByteArray& longer = a.size() > b.size() ? a : b;
    const bool paddingOnly = std::all_of(longer.begin() + common, longer.end(), [](char c) { return c == 0; });
    return !paddingOnly && &longer == &b;
}

} // namespace

QByteArray tlv(unsigned char tag, const QByteArray& content)
{
    return QByteArray(1, static_cast<char>(tag)) + lengthOf(content.size()) + content;
}

QByteArray sequence(const std::vector<QByteArray>& items, unsigned char tag)
{
    QByteArray content;
    for (const QByteArray& item : items)
        content += item;
    return tlv(tag, content);
}

QByteArray setOf(std::vector<QByteArray> items, unsigned char tag)
{
    std::stable_sort(items.begin(), items.end(), derLess);
    return sequence(items, tag);
}

QByteArray oid(std::string_view dotted)
{
    std::vector<std::uint64_t> arcs;
    while (!dotted.empty()) {
        std::uint64_t arc = 0;
        const auto [end, error] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), arc);
        if (error != std::errc())
            return {};
        arcs.push_back(arc);
        dotted.remove_prefix(static_cast<std::size_t>(end - dotted.data()));
        if (!dotted.empty())
            dotted.remove_prefix(1); // the dot
    }
    if (arcs.size() < 2)
        return {};
    // The first two arcs share one number: 1.2 gives 42 (2a), 2.16 gives 96 (60).
    QByteArray content = base128(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        content += base128(arcs[i]);
    return tlv(kOid, content);
}

QByteArray integer(unsigned value)
{
    QByteArray content;
    // Runs at least once, so 0 still gets its one content byte. 128 ends up as 00 80.
    do {
        content.prepend(static_cast<char>(value & 0xff));
        value >>= 8;
    } while (value != 0);
    // A set top bit would make it negative.
    if (static_cast<unsigned char>(content[0]) & 0x80)
        content.prepend('\0');
    return tlv(kInteger, content);
}

QByteArray octetString(const QByteArray& bytes)
{
    return tlv(kOctetString, bytes);
}

QByteArray null()
{
    return tlv(kNull, {});
}

} // namespace chopmark::sign::der
