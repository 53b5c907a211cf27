#include "seal_pdf_cache.h"

#include "design_json.h"
#include "full_program.h"
#include "module_path.h"
#include "safe_write.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtGlobal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#ifndef CHOPMARK_VERSION
#error "CHOPMARK_VERSION must be defined by the build"
#endif

namespace chopmark::cli {
namespace {

// Raised whenever the way an entry's name is made or its content laid out
// changes, so that an older program's entries are never read as this one's.
constexpr std::string_view kKeyTag = "chopmark seal pdf 1";
constexpr std::string_view kMagic = "chopmark seal pdf 1";

// A drawn seal is some tens of kilobytes; a picture seal's PNG at most a
// few megabytes. Anything past this is not an entry of ours.
constexpr qint64 kLargestEntry = 64LL << 20;
// A face file or picture a design reads, hashed whole into the key.
constexpr qint64 kLargestReadFile = 64LL << 20;

// Enough for every font folder of a desktop many times over; a loop of
// bind mounts or a huge tree stops here rather than stalling each stamp.
constexpr int kMostFontEntries = 20000;
constexpr int kDeepestFontFolder = 16;
// An entry folder filled by something else is looked at no further.
constexpr std::size_t kMostListedEntries = 65536;

constexpr int kKeyHexLength = 64;

void addNumber(std::string& out, long long value)
{
    std::array<char, 24> digits {};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc())
        out.append(digits.data(), end);
    out.push_back('\0');
}

void addTime(std::string& out, const struct timespec& time)
{
    addNumber(out, static_cast<long long>(time.tv_sec));
    addNumber(out, static_cast<long long>(time.tv_nsec));
}

// One record of the fingerprint: paths hold no NUL, so NUL ends each field.
void addRecord(std::string& out, char kind, const std::string& path, const struct stat& status)
{
    out.push_back(kind);
    out.append(path);
    out.push_back('\0');
    addTime(out, status.st_mtim);
}

struct FontWalk {
    std::string records;
    int entries = 0;
    bool filesToo = false; // configuration: every file counts, not only folders
};

// Folders only, as fontconfig's own staleness check: adding or removing a
// font changes its folder's time. Folder links are noted but not entered,
// so no loop of links can hold the walk.
void walkFolder(const std::string& path, int depth, FontWalk& walk)
{
    if (depth > kDeepestFontFolder)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
    if (!folder)
        return;
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* entry = readdir(folder.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (++walk.entries > kMostFontEntries) {
            walk.records.append("too many\n");
            return;
        }
        names.emplace_back(entry->d_name, entry->d_type);
    }
    folder.reset();
    // The order readdir gives may differ between two copies of one tree.
    std::sort(names.begin(), names.end());
    for (const auto& [name, type] : names) {
        if (!walk.filesToo && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        const std::string inner = path + '/' + name;
        struct stat status { };
        if (lstat(inner.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            addRecord(walk.records, 'd', inner, status);
            walkFolder(inner, depth + 1, walk);
        } else if (S_ISLNK(status.st_mode)) {
            // What the link names, as the reader of fonts or settings sees it.
            struct stat target { };
            if (stat(inner.c_str(), &target) != 0)
                continue;
            if (S_ISDIR(target.st_mode))
                addRecord(walk.records, 'l', inner, target);
            else if (walk.filesToo)
                addRecord(walk.records, 'f', inner, target);
        } else if (walk.filesToo) {
            addRecord(walk.records, 'f', inner, status);
        }
    }
}

void walkRoot(const std::string& root, bool filesToo, FontWalk& walk)
{
    struct stat status { };
    if (root.empty() || stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    walk.filesToo = filesToo;
    addRecord(walk.records, 'r', root, status);
    walkFolder(root, 1, walk);
}

// An XDG variable holds absolute paths only; anything else means its default.
std::string absoluteOr(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

// Each part of the key stands alone: its length, then its bytes.
void addField(QCryptographicHash& hash, QByteArrayView bytes)
{
    std::array<char, 8> length {};
    auto size = static_cast<quint64>(bytes.size());
    for (char& byte : length) {
        byte = static_cast<char>(size & 0xff);
        size >>= 8;
    }
    hash.addData(QByteArrayView(length.data(), static_cast<qsizetype>(length.size())));
    hash.addData(bytes);
}

// The bytes of a file the drawing reads, or nothing when it cannot be read
// whole.
std::optional<QByteArray> readWhole(const QString& path, qint64 most)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > most)
        return std::nullopt;
    QByteArray bytes = file.read(most + 1);
    if (bytes.size() > most || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The files outside the design that its drawing reads. An SVG picture may
// pull in further files of its own, so such a design is never kept.
std::optional<std::vector<QString>> filesRead(const design::SealDesign& design)
{
    std::vector<QString> files;
    if (design.mark.type == design::MarkType::Image) {
        if (design.mark.image.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)
            || design.mark.image.endsWith(QStringLiteral(".svgz"), Qt::CaseInsensitive))
            return std::nullopt;
        files.push_back(design.mark.image);
    }
    for (const design::TextRow* row : { &design.main, &design.under, &design.serial, &design.title })
        if (!row->fontFile.isEmpty())
            files.push_back(row->fontFile);
    return files;
}

bool isKeyName(std::string_view name)
{
    return name.size() == kKeyHexLength && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The first line of rest, taken off it; nothing when there is no newline.
std::optional<std::string_view> takeLine(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
}

std::optional<double> readDouble(std::string_view& rest)
{
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return value;
}

// "box X Y W H": where the seal lies on its page, exactly as it was drawn.
std::optional<QRectF> readBox(std::string_view line)
{
    constexpr std::string_view head = "box";
    if (!line.starts_with(head))
        return std::nullopt;
    line.remove_prefix(head.size());
    std::array<double, 4> values {};
    for (double& value : values) {
        if (!line.starts_with(' '))
            return std::nullopt;
        line.remove_prefix(1);
        const std::optional<double> read = readDouble(line);
        if (!read)
            return std::nullopt;
        value = *read;
    }
    if (!line.empty() || !(values[2] > 0) || !(values[3] > 0))
        return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

void appendDouble(std::string& out, double value)
{
    std::array<char, 32> digits {};
    // The shortest form that reads back as the very same double.
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc())
        out.append(digits.data(), end);
}

QByteArray sha256Hex(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct Descriptor {
    explicit Descriptor(int opened)
        : fd(opened)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    const int fd;
};

// The entry's bytes, or nothing when the file is not a regular one of a
// believable size. Never waits on a FIFO someone left in its place.
std::optional<std::string> readEntry(const std::string& path)
{
    const Descriptor held { open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW) };
    const int fd = held.fd;
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kLargestEntry)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return std::nullopt; // cut short while read: a miss
        got += static_cast<std::size_t>(read);
    }
    return bytes;
}

void makeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

} // namespace

QByteArray fontFingerprint()
{
    // The places fontconfig's usual configuration reads fonts from. Folders
    // that an unusual configuration adds (a <dir> of its own elsewhere) are
    // not watched: a font put there shows only once this cache is cleared.
    const std::string home = homeFolder();
    std::vector<std::string> roots;
    const std::string dataHome = absoluteOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
    if (!dataHome.empty())
        roots.push_back(dataHome + "/fonts");
    if (!home.empty())
        roots.push_back(home + "/.fonts");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (dir.starts_with('/'))
            roots.push_back(dir + "/fonts");
        start = end + 1;
    }

    FontWalk walk;
    for (const std::string& root : roots)
        walkRoot(root, false, walk);
    walkRoot("/etc/fonts", true, walk);
    return QCryptographicHash::hash(
        QByteArrayView(walk.records.data(), static_cast<qsizetype>(walk.records.size())), QCryptographicHash::Sha256);
}

SealPdfCache::SealPdfCache()
{
    const std::string home = homeFolder();
    const std::string cache = absoluteOr("XDG_CACHE_HOME", home.empty() ? std::string() : home + "/.cache");
    if (!cache.empty())
        folder_ = cache + "/chopmark/seals";
}

SealPdfCache::SealPdfCache(std::string folder)
    : folder_(std::move(folder))
{
}

std::optional<QByteArray> SealPdfCache::keyFor(const design::SealDesign& design)
{
    if (folder_.empty())
        return std::nullopt;
    // Every build of the program is a new one to the cache: a change in how
    // seals are drawn never meets a seal an older build drew. The drawing is
    // done by the program's module, whose build counts as much.
    std::string program;
    for (const std::string& path : { std::string("/proc/self/exe"), modules::modulePath(CHOPMARK_RENDER_FULL_FILE) }) {
        struct stat file { };
        if (path.empty() || stat(path.c_str(), &file) != 0)
            return std::nullopt;
        for (const long long value : { static_cast<long long>(file.st_size), static_cast<long long>(file.st_dev),
                 static_cast<long long>(file.st_ino) })
            addNumber(program, value);
        addTime(program, file.st_mtim);
    }
    const std::optional<std::vector<QString>> files = filesRead(design);
    if (!files)
        return std::nullopt;
    if (!fonts_)
        fonts_ = fontFingerprint();

    QCryptographicHash hash(QCryptographicHash::Sha256);
    addField(hash, kKeyTag);
    addField(hash, CHOPMARK_VERSION);
    addField(hash, qVersion()); // Qt's own drawing and PDF writing
    addField(hash, program);
    addField(hash, *fonts_);
    // Where fontconfig takes its configuration from, and the language it
    // prefers faces for.
    for (const char* variable :
        { "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL", "LC_CTYPE", "LANG" }) {
        const char* value = std::getenv(variable);
        addField(hash, value != nullptr ? QByteArray("=") + value : QByteArray("unset"));
    }
    // The design file's own writer: no clock, nothing random, fields in a
    // fixed order.
    addField(hash, design::saveDesignJson(design));
    for (const QString& path : *files) {
        const std::optional<QByteArray> bytes = readWhole(path, kLargestReadFile);
        if (!bytes)
            return std::nullopt;
        addField(hash, path.toUtf8());
        addField(hash, *bytes);
    }
    return hash.result().toHex();
}

std::optional<stamp::StampSeal> SealPdfCache::find(const QByteArray& key) const
{
    if (folder_.empty() || !isKeyName(key.toStdString()))
        return std::nullopt;
    const std::string path = folder_ + '/' + key.toStdString();
    const std::optional<std::string> entry = readEntry(path);
    if (!entry)
        return std::nullopt;

    std::string_view rest = *entry;
    const std::optional<std::string_view> magic = takeLine(rest);
    const std::optional<std::string_view> boxLine = takeLine(rest);
    const std::optional<std::string_view> sumLine = takeLine(rest);
    if (!magic || *magic != kMagic || !boxLine || !sumLine)
        return std::nullopt;
    const std::optional<QRectF> box = readBox(*boxLine);
    constexpr std::string_view sumHead = "sha256 ";
    if (!box || !sumLine->starts_with(sumHead) || !isKeyName(sumLine->substr(sumHead.size())))
        return std::nullopt;
    const QByteArrayView pdf(rest.data(), static_cast<qsizetype>(rest.size()));
    if (!pdf.startsWith("%PDF-") || sha256Hex(pdf) != QByteArrayView(sumLine->substr(sumHead.size())))
        return std::nullopt;

    // Used now: the last to be pruned.
    // A folder we may not write still serves its entries.
    utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    stamp::StampSeal seal;
    seal.pdf = pdf.toByteArray();
    seal.boxMm = *box;
    return seal;
}

void SealPdfCache::keep(const QByteArray& key, const stamp::StampSeal& seal) const
{
    const std::string name = key.toStdString();
    if (folder_.empty() || !isKeyName(name) || !seal.ok() || !seal.pdf.startsWith("%PDF-"))
        return;
    makeFolders(folder_);
    const std::string path = folder_ + '/' + name;
    // Only a regular file is replaced; anything else in its place (a FIFO
    // would be written into, a link followed) goes first.
    struct stat status { };
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && unlink(path.c_str()) != 0)
        return;

    std::string bytes(kMagic);
    bytes += "\nbox";
    for (const double value : { seal.boxMm.x(), seal.boxMm.y(), seal.boxMm.width(), seal.boxMm.height() }) {
        bytes += ' ';
        appendDouble(bytes, value);
    }
    bytes += "\nsha256 ";
    bytes += sha256Hex(seal.pdf).toStdString();
    bytes += '\n';
    bytes.append(seal.pdf.constData(), static_cast<std::size_t>(seal.pdf.size()));
    // Not synced: an entry lost to a crash is drawn again, one cut short
    // fails its checksum.
    if (files::writeFileSafely(path, bytes, files::Durability::SyncLater) != 0)
        return;

    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(folder_.c_str()), closedir);
    if (!folder)
        return;
    std::vector<std::pair<struct timespec, std::string>> entries;
    while (const dirent* entry = readdir(folder.get())) {
        if (entries.size() >= kMostListedEntries)
            break;
        if (!isKeyName(entry->d_name) || name == entry->d_name)
            continue;
        struct stat held { };
        if (fstatat(dirfd(folder.get()), entry->d_name, &held, AT_SYMLINK_NOFOLLOW) == 0)
            entries.emplace_back(held.st_mtim, entry->d_name);
    }
    // The new entry is one of those kept.
    if (entries.size() < static_cast<std::size_t>(kMostEntries))
        return;
    const std::size_t surplus = entries.size() - (kMostEntries - 1);
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(surplus), entries.end(),
        [](const auto& a, const auto& b) {
            return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec
                                                    : a.first.tv_nsec < b.first.tv_nsec;
        });
    // One already gone was taken by another run pruning at the same time.
    for (std::size_t i = 0; i < surplus; ++i)
        unlinkat(dirfd(folder.get()), entries[i].second.c_str(), 0);
}

} // namespace chopmark::cli
