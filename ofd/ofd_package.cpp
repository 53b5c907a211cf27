/*
 * Opens a zip held in memory as a checked set of named entries, lets entries be replaced or added,
 * and writes the set out as a new zip. Opening vets an entry's name, sizes and compression before
 * unpacking it, keeps the unpacked bytes in a list with a name-to-position index, and holds on to
 * the original zip. Writing reopens that original to copy unchanged entries in compressed form and
 * deflates only the changed ones. Two path helpers turn references into names that can be looked
 * up in such a package.
 */
#include "ofd_package.h"
#include "ofd_zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <memory>

namespace chopmark::ofd {

namespace {

// Discards rather than closes: the archives are only read, so there is nothing to write back.
// Discarding also frees the source that the archive took over.
struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipClose>;
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;
// Owns a source only until an archive has been opened from it. After that the pointer must be
// released, or the source would be freed twice.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

constexpr qint64 kLargeEntry = 1LL << 20; // the ratio cap starts past this
constexpr qint64 kReadChunk = 1LL << 16;

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The name as the central directory holds it, for messages only: control
// characters would garble a one-line message.
QString shownEntryName(const QByteArray& raw)
{
    // The cut at 200 bytes keeps a message short however long the stored name is.
    QString shown = QString::fromUtf8(raw.left(200));
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(u'?');
    }
    return shown;
}

// Why a stored name may not become an entry name, or empty. Names are
// compared and resolved as plain ASCII paths, so nothing else is let in:
// a reference in the XML could otherwise point at something other than
// what an unpacking tool writes to disk.
QString nameProblem(const QByteArray& raw)
{
    if (raw.isEmpty())
        return QStringLiteral("名称为空");
    for (const char c : raw) {
        // Plain char may be signed, in which case bytes from 0x80 up would be negative; the cast
        // makes the range test mean the same on each platform.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f)
            return QStringLiteral("名称含有 ASCII 以外的字符或控制字符");
        if (c == '\\')
            return QStringLiteral("名称含有反斜杠");
    }
    if (raw.startsWith('/'))
        return QStringLiteral("名称以“/”开头");
    if (raw.size() >= 2 && raw[1] == ':')
        return QStringLiteral("名称带有盘符");
    // Only a whole path part of ".." is refused: "a/../b" fails here, while "a..b" passes.
    for (const QByteArray& part : raw.split('/')) {
        if (part == "..")
            return QStringLiteral("名称含有“..”");
    }
    return {};
}

// With ZIP_CHECKCONS libzip refuses two entries of one name without saying
// which; a second, lenient look finds it for the message only.
QString duplicateName(const QByteArray& zip)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip.constData(), zip_uint64_t(zip.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return {};
    zip_error_init(&error);
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // Opening takes over the source only when it succeeds, so on failure it is still ours to
        // free.
        zip_source_free(source);
        return {};
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    QSet<QByteArray> seen;
    // This runs before open() has checked the number of entries, so the loop carries its own
    // bound.
    for (zip_int64_t i = 0; i < count && i <= kMostEntries; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name)
            continue;
        const QByteArray raw(name);
        if (seen.contains(raw))
            return shownEntryName(raw);
        seen.insert(raw);
    }
    return {};
}

// An empty problem means success; the bytes alone cannot tell, since an entry may properly be
// empty.
struct EntryRead {
    QByteArray bytes;
    QString problem;
};

EntryRead readEntry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat)
{
    ZipFilePtr file(zip_fopen_index(archive, index, 0));
    if (!file)
        return { {}, QStringLiteral("无法读取：%1").arg(QString::fromUtf8(zip_strerror(archive))) };
    // The declared size is only a claim: reading stops one byte past it, so
    // that a lying header costs no more than what it claims, and the caps
    // checked before bound the claim.
    const qint64 declared = qint64(stat.size);
    QByteArray bytes;
    bytes.reserve(qsizetype(declared) + 1);
    qint64 have = 0;
    // The loop asks for one byte more than declared. For a declared size of 100 it wants 101
    // bytes; an honest entry yields 100, then a read of 1 returns 0 and ends the loop. That last
    // read also takes libzip to the end of the data, where it does its own CRC check. Getting the
    // extra byte proves that the entry is larger than it claims.
    while (have <= declared) {
        const qint64 want = std::min(kReadChunk, declared + 1 - have);
        bytes.resize(have + want);
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + have, zip_uint64_t(want));
        if (got < 0) {
            zip_error_t* error = zip_file_get_error(file.get());
            if (zip_error_code_zip(error) == ZIP_ER_CRC)
                return { {}, QStringLiteral("校验值（CRC）不符") };
            return { {}, QStringLiteral("数据已损坏：%1").arg(QString::fromUtf8(zip_error_strerror(error))) };
        }
        have += got;
        if (got == 0)
            break;
    }
    if (have > declared)
        return { {}, QStringLiteral("解压后比登记的 %1 字节大").arg(declared) };
    if (have < declared)
        return { {}, QStringLiteral("解压后只有 %1 字节，登记的是 %2 字节").arg(have).arg(declared) };
    bytes.resize(have);
    // libzip checks the CRC only when it reaches the end of the data; check
    // it here as well so that no path through libzip can skip it.
    if (stat.valid & ZIP_STAT_CRC) {
        uLong crc = crc32(0L, Z_NULL, 0);
        qint64 done = 0;
        while (done < have) {
            // zlib takes the length as a uInt, so the bytes are fed in pieces of at most 1 GiB and
            // the running CRC is carried from one to the next.
            const auto part = uInt(std::min<qint64>(have - done, 1 << 30));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData() + done), part);
            done += part;
        }
        if (crc != stat.crc)
            return { {}, QStringLiteral("校验值（CRC）不符") };
    }
    return { bytes, {} };
}

} // namespace

Package::Opened Package::open(const QByteArray& zip, const QString& shownName)
{
    const auto refused = [&](const QString& why) {
        return Opened { std::nullopt, QStringLiteral("OFD 文档“%1”不是可以读取的 OFD 包：%2").arg(shownName, why) };
    };
    const auto entryRefused = [&](const QString& entry, const QString& why) {
        return Opened { std::nullopt, QStringLiteral("OFD 文档“%1”中的“%2”无法接受：%3").arg(shownName, entry, why) };
    };
    if (zip.isEmpty())
        return refused(QStringLiteral("文件是空的"));

    // The source below reads straight from original_ without copying it, so those bytes must
    // outlive the archive. The package also keeps them for write(), which copies unchanged entries
    // from them.
    Package package;
    package.original_ = zip;
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr source(
        zip_source_buffer_create(package.original_.constData(), zip_uint64_t(package.original_.size()), 0, &error));
    zip_error_fini(&error);
    if (!source)
        return refused(QStringLiteral("内存不足"));
    zip_error_init(&error);
    ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    // The code is taken before the error object is finished, because the choice of message below
    // still depends on it.
    const int openCode = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive) {
        // The duplicate's name is looked up only for the message. If the second look finds none,
        // the code falls through to libzip's general error text, so the package is refused either
        // way.
        if (openCode == ZIP_ER_EXISTS) {
            const QString name = duplicateName(package.original_);
            if (!name.isEmpty())
                return entryRefused(name, QStringLiteral("包里有两个同名的文件"));
        }
        if (openCode == ZIP_ER_NOZIP)
            return refused(QStringLiteral("不是 zip 文件"));
        return refused(zipErrorText(openCode));
    }
    source.release(); // the archive owns it now

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return refused(QString::fromUtf8(zip_strerror(archive.get())));
    if (count > kMostEntries)
        return refused(QStringLiteral("有 %1 个文件，最多接受 %2 个").arg(count).arg(kMostEntries));

    qint64 total = 0;
    // The checks in this loop run from cheap to costly: name, then recorded sizes and methods,
    // then the running total, and only then is the entry unpacked. Moving readEntry() up would
    // spend memory and time on entries that the limits are there to refuse.
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const char* rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (!rawName)
            return refused(QStringLiteral("第 %1 个文件没有名称").arg(i + 1));
        const QByteArray raw(rawName);
        const QString shown = shownEntryName(raw);
        if (const QString problem = nameProblem(raw); !problem.isEmpty())
            return entryRefused(shown, problem);
        // nameProblem() has let only printable ASCII through, so Latin-1 decoding loses nothing,
        // and toLatin1() in write() gives back the same bytes.
        const QString name = QString::fromLatin1(raw);
        if (package.index_.count(name))
            return entryRefused(shown, QStringLiteral("包里有两个同名的文件"));

        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0)
            return entryRefused(shown, QString::fromUtf8(zip_strerror(archive.get())));
        // A field of the stat record means something only when its bit is set in valid. Both sizes
        // are required because the limits below and the buffer in readEntry() are based on them.
        if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0)
            return entryRefused(shown, QStringLiteral("大小不明"));
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return entryRefused(shown, QStringLiteral("已加密"));
        if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE
            && stat.comp_method != ZIP_CM_DEFLATE)
            return entryRefused(shown, QStringLiteral("压缩方式（%1）不受支持").arg(stat.comp_method));
        if (stat.size > zip_uint64_t(kLargestEntry))
            return entryRefused(shown, QStringLiteral("解压后超过 %1 MiB").arg(kLargestEntry >> 20));
        // This has to come before the ratio check: a huge claimed compressed size would otherwise
        // make any expansion look modest.
        if (stat.comp_size > zip_uint64_t(zip.size()))
            return entryRefused(shown, QStringLiteral("压缩数据比整个文件还大"));
        // Multiplying instead of dividing avoids a division by zero: an entry that claims more
        // than 1 MiB out of 0 compressed bytes is simply refused. Entries of up to exactly 1 MiB
        // skip the check, since small repetitive files can compress very well.
        if (qint64(stat.size) > kLargeEntry && stat.size > stat.comp_size * zip_uint64_t(kMostExpansion))
            return entryRefused(shown, QStringLiteral("压缩比超过 %1 倍").arg(kMostExpansion));
        // The total is tested after each addition, and each size is already capped, so the sum
        // stays close to the limit and cannot overflow. The entry that crosses the limit is the
        // one named in the message.
        total += qint64(stat.size);
        if (total > kLargestPackage)
            return entryRefused(shown, QStringLiteral("包内文件解压后合计超过 %1 MiB").arg(kLargestPackage >> 20));

        // The index is filled before the entry is appended, so the list's size at that moment is
        // the new entry's position. The zip index i is stored with it, as write() needs it to find
        // the compressed data again.
        EntryRead read = readEntry(archive.get(), index, stat);
        if (!read.problem.isEmpty())
            return entryRefused(shown, read.problem);
        package.index_.emplace(name, package.entries_.size());
        package.entries_.push_back(Entry { name, std::move(read.bytes), i, false });
    }
    return Opened { std::move(package), {} };
}

// Lists names in the order of the zip, followed by added ones in the order they were first put.
QStringList Package::names() const
{
    QStringList list;
    list.reserve(qsizetype(entries_.size()));
    for (const Entry& entry : entries_)
        list.append(entry.name);
    return list;
}

bool Package::contains(const QString& name) const
{
    return index_.count(name) != 0;
}

// Gives empty bytes both for a missing entry and for one that is empty; contains() tells the two
// apart.
QByteArray Package::file(const QString& name) const
{
    const auto found = index_.find(name);
    return found == index_.end() ? QByteArray() : entries_[found->second].bytes;
}

// Replacing keeps the entry's place in the list, so positions held in the index stay right. The
// entry counts as changed even when the new bytes equal the old ones. A new entry gets original
// index -1, which marks it as having no data in the original zip to copy.
void Package::put(const QString& name, const QByteArray& bytes)
{
    const auto found = index_.find(name);
    if (found != index_.end()) {
        Entry& entry = entries_[found->second];
        entry.bytes = bytes;
        entry.changed = true;
        return;
    }
    index_.emplace(name, entries_.size());
    entries_.push_back(Entry { name, bytes, -1, true });
}

bool Package::changed(const QString& name) const
{
    const auto found = index_.find(name);
    return found != index_.end() && entries_[found->second].changed;
}

namespace {

// The compressed bytes of an entry exactly as the package stores them,
// through the same reading of the zip that opening checked.
std::optional<QByteArray> storedBytes(zip_t* archive, zip_uint64_t index, zip_uint64_t size)
{
    // ZIP_FL_COMPRESSED makes libzip hand over the data without inflating it, so size must be the
    // compressed size, not the unpacked one.
    ZipFilePtr file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
    if (!file)
        return std::nullopt;
    QByteArray stored;
    stored.resize(qsizetype(size));
    zip_uint64_t have = 0;
    while (have < size) {
        const zip_int64_t got = zip_fread(file.get(), stored.data() + have, size - have);
        // A read of 0 before size bytes have arrived counts as failure too, so a short copy is
        // never returned. For size 0 the loop does not run, and the result is an empty array
        // rather than nothing.
        if (got <= 0)
            return std::nullopt;
        have += zip_uint64_t(got);
    }
    return stored;
}

} // namespace

// Unchanged entries are copied compressed, as libzip read them when the
// package was opened; changed and new ones are deflated after them.
QByteArray Package::write() const
{
    ZipWriter writer;
    // Taken once, so that all changed entries of one write carry the same time; it also stands in
    // for unchanged entries whose time is not recorded.
    const QDateTime now = QDateTime::currentDateTime();
    // A package that was not opened from a zip has no original bytes, and its entries are all
    // written by the second loop. Failures in this block return empty bytes, so the caller must
    // treat an empty result as an error.
    if (!original_.isEmpty()) {
        zip_error_t error;
        zip_error_init(&error);
        ZipSourcePtr source(zip_source_buffer_create(original_.constData(), zip_uint64_t(original_.size()), 0, &error));
        zip_error_fini(&error);
        if (!source)
            return {};
        zip_error_init(&error);
        ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
        zip_error_fini(&error);
        if (!archive)
            return {};
        source.release(); // the archive owns it now
        // Copied entries come first, which can alter the order: if B of A, B, C was replaced, the
        // result holds A, C, B.
        for (const Entry& entry : entries_) {
            if (entry.changed || entry.originalIndex < 0)
                continue;
            const auto index = zip_uint64_t(entry.originalIndex);
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0)
                return {};
            const std::optional<QByteArray> stored = storedBytes(archive.get(), index, stat.comp_size);
            if (!stored)
                return {};
            const QDateTime modified
                = (stat.valid & ZIP_STAT_MTIME) ? QDateTime::fromSecsSinceEpoch(qint64(stat.mtime)) : now;
            // The method, CRC and unpacked size come from the original's own record, because they
            // must describe the compressed bytes being copied.
            writer.addStored(
                entry.name.toLatin1(), int(stat.comp_method), stat.crc, qint64(stat.size), *stored, modified);
        }
    }
    for (const Entry& entry : entries_) {
        if (entry.changed)
            writer.addDeflated(entry.name.toLatin1(), entry.bytes, now);
    }
    return writer.finish().value_or(QByteArray());
}

// Resolves a reference to an entry name without a leading slash, or to an empty string when it is
// refused. baseFolder must be empty or end in a slash, as folderOf() returns it, because the two
// are simply joined. From "Doc_0/", "Signs/../Document.xml" gives "Doc_0/Document.xml", while
// "/OFD.xml" ignores the folder and gives "OFD.xml".
QString resolvePath(const QString& baseFolder, const QString& reference)
{
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('\\')))
        return {};
    // "file:", "http:", "C:" and the like point outside the package.
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        return {};
    QStringList parts;
    const QString joined = trimmed.startsWith(QLatin1Char('/')) ? trimmed : baseFolder + trimmed;
    for (const QString& part : joined.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Climbing above the package root is refused rather than ignored: from "Doc_0/",
            // "../../x" first drops "Doc_0" and then has nothing left to drop.
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

QString folderOf(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // The slash is kept so that a reference can be appended directly: "Doc_0/Document.xml" gives
    // "Doc_0/", and a name at the root such as "OFD.xml" gives an empty folder.
    return slash < 0 ? QString() : name.left(slash + 1);
}

} // namespace chopmark::ofd
