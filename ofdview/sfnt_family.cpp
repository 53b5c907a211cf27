/*
 * Rebuilds a font in memory from a list of tagged tables. withFamilyName() cuts an existing font
 * into tables, renamed() swaps the name table and cleans the character map, and sfntFrom() writes
 * the directory and the padded bodies. sfntOf() takes its tables from a loaded face and goes
 * straight to sfntFrom(), so the name table stays as Qt gave it. Directory offsets and checksums
 * are computed afresh on writing, which is why tables may change size or order before that.
 */
#include "sfnt_family.h"

#include "cmap_twins.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace chopmark::ofdview {

namespace {

struct Table {
    quint32 tag = 0;
    QByteArray bytes;
};

// Reads exactly four characters, so shorter tags carry trailing spaces, as "cvt " and "CFF " do.
// The first character becomes the highest byte, which makes the result equal to a tag read
// big-endian from a font.
quint32 tagOf(const char* text)
{
    return quint32(quint8(text[0])) << 24 | quint32(quint8(text[1])) << 16 | quint32(quint8(text[2])) << 8
        | quint32(quint8(text[3]));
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

quint32 checksumOf(const QByteArray& bytes)
{
    // A length that is not a multiple of four is summed as if zeros followed, matching the padding
    // sfntFrom() writes: five bytes make two words, the second ending in three zero bytes. The sum
    // wraps at 32 bits.
    quint32 sum = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = word << 8 | quint8(i + k < bytes.size() ? bytes[i + k] : 0);
        sum += word;
    }
    return sum;
}

QByteArray nameTable(const QString& family)
{
    // Windows Unicode names (platform 3, encoding 1, US English): what
    // fontconfig and FreeType read first.
    const QByteArray text = [&] {
        QByteArray utf16;
        for (const QChar c : family)
            put16(utf16, c.unicode());
        return utf16;
    }();
    const QByteArray regular = [] {
        QByteArray utf16;
        for (const char c : QByteArrayLiteral("Regular"))
            put16(utf16, quint16(c));
        return utf16;
    }();
    struct Record {
        quint16 id;
        const QByteArray* value;
    };
    // Ascending by name ID, the order the format asks of these records. The family text is stored
    // once for each of the three IDs that use it.
    const Record records[] = { { 1, &text }, { 2, &regular }, { 4, &text }, { 6, &text } };
    QByteArray table;
    put16(table, 0);
    put16(table, quint16(std::size(records)));
    // Where the strings begin: a 6-byte header and four records of 12 bytes make 54.
    put16(table, quint16(6 + 12 * std::size(records)));
    QByteArray strings;
    for (const Record& record : records) {
        put16(table, 3);
        put16(table, 1);
        put16(table, 0x0409);
        put16(table, record.id);
        put16(table, quint16(record.value->size()));
        // Counted from the start of the strings and taken before this one is added: a two-letter
        // family gives 0, 4, 18 and 22.
        put16(table, quint16(strings.size()));
        strings.append(*record.value);
    }
    return table + strings;
}

QByteArray sfntFrom(quint32 version, std::vector<Table> tables)
{
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    QByteArray out;
    put32(out, version);
    const quint16 n = quint16(tables.size());
    // power ends as the largest power of two not above n, and log as its exponent. Ten tables give
    // 8 and 3, so the three search fields become 128, 3 and 32.
    quint16 power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    put16(out, n);
    put16(out, quint16(power * 16));
    put16(out, log);
    put16(out, quint16(n * 16 - power * 16));
    quint32 offset = 12 + quint32(n) * 16;
    for (const Table& table : tables) {
        put32(out, table.tag);
        put32(out, checksumOf(table.bytes));
        put32(out, offset);
        put32(out, quint32(table.bytes.size()));
        // Must round up exactly as the padding below does, or later offsets miss their tables:
        // length 5 counts as 8 here and gets three zeros there. The directory itself keeps the
        // unpadded length.
        offset += quint32((table.bytes.size() + 3) & ~3);
    }
    for (const Table& table : tables) {
        out.append(table.bytes);
        out.append(QByteArray((4 - table.bytes.size() % 4) % 4, '\0'));
    }
    return out;
}

// The tables renamed and with the character map cleaned, the ones that
// would no longer hold dropped.
QByteArray renamed(
    quint32 version, std::vector<Table> tables, const QString& family, const std::map<char32_t, quint32>& added)
{
    std::vector<Table> kept;
    bool hasCmap = false;
    for (Table& table : tables) {
        if (table.tag == tagOf("name") || table.tag == tagOf("DSIG"))
            continue; // replaced, and a signature of the old bytes would no longer hold
        if (table.tag == tagOf("cmap")) {
            hasCmap = true;
            // When this comes back empty, the font keeps the map it had.
            const QByteArray cleaned = cmapWithoutTwins(table.bytes, added);
            if (!cleaned.isEmpty())
                table.bytes = cleaned;
        }
        kept.push_back(std::move(table));
    }
    if (!hasCmap && !added.empty())
        kept.push_back(Table { tagOf("cmap"), cmapWithoutTwins({}, added) });
    kept.push_back(Table { tagOf("name"), nameTable(family) });
    return sfntFrom(version, std::move(kept));
}

} // namespace

QByteArray withFamilyName(const QByteArray& font, const QString& family, const std::map<char32_t, quint32>& added)
{
    if (font.size() < 12)
        return {};
    const auto* data = reinterpret_cast<const uchar*>(font.constData());
    const quint32 version = qFromBigEndian<quint32>(data);
    if (version != 0x00010000 && version != tagOf("OTTO") && version != tagOf("true"))
        return {};
    const quint16 count = qFromBigEndian<quint16>(data + 4);
    // The whole directory has to fit before a record is read: ten tables need 12 + 160 = 172
    // bytes.
    if (count == 0 || count > 200 || 12 + qsizetype(count) * 16 > font.size())
        return {};
    std::vector<Table> tables;
    for (quint16 i = 0; i < count; ++i) {
        const uchar* record = data + 12 + i * 16;
        const quint32 tag = qFromBigEndian<quint32>(record);
        const quint32 offset = qFromBigEndian<quint32>(record + 8);
        const quint32 length = qFromBigEndian<quint32>(record + 12);
        // Added in 64 bits, since offset plus length could wrap in 32 and look small enough.
        if (qint64(offset) + length > font.size())
            return {};
        tables.push_back(Table { tag, font.mid(offset, length) });
    }
    return renamed(version, std::move(tables), family, added);
}

QByteArray sfntOf(const QRawFont& face)
{
    // Qt gives a face's tables by tag but not their list: these are the
    // ones TrueType and OpenType (CFF) faces draw and lay out with.
    static const char* const tags[] = { "cmap", "head", "hhea", "hmtx", "maxp", "OS/2", "post", "name", "glyf", "loca",
        "cvt ", "fpgm", "prep", "gasp", "CFF ", "VORG", "vhea", "vmtx", "GDEF", "GSUB", "GPOS", "BASE", "kern" };
    std::vector<Table> tables;
    for (const char* tag : tags) {
        QByteArray bytes = face.fontTable(tag);
        if (!bytes.isEmpty())
            tables.push_back(Table { tagOf(tag), std::move(bytes) });
    }
    const auto has = [&](const char* tag) {
        return std::any_of(tables.begin(), tables.end(), [&](const Table& t) { return t.tag == tagOf(tag); });
    };
    if (!has("cmap") || !has("head") || !has("maxp") || !(has("glyf") || has("CFF ")))
        return {};
    // The version has to name the kind of outlines; CFF decides when a face has both.
    const quint32 version = has("CFF ") ? tagOf("OTTO") : 0x00010000;
    return sfntFrom(version, std::move(tables));
}

} // namespace chopmark::ofdview
