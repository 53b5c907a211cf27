#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace chopmark::ofd {

// What a package may hold before it is refused: an OFD document from
// anywhere may be a zip bomb, and nothing an office sends comes near these.
inline constexpr int kMostEntries = 20000;
inline constexpr qint64 kLargestEntry = 512LL << 20; // uncompressed bytes of one file
inline constexpr qint64 kLargestPackage = 1LL << 30; // uncompressed bytes of all files together
inline constexpr int kMostExpansion = 1000; // uncompressed over compressed size, for entries past 1 MiB

// An OFD package (a zip) held in memory. Every entry is read and checked on
// opening; entries that are not changed are written back exactly as they
// were stored (their compressed bytes copied), changed and new ones after
// them. Names are the entry names without a leading "/", ASCII, forward
// slashes.
class Package {
public:
    struct Opened;
    // Reads a package. shownName names the file in the messages. Refused
    // (one Chinese line naming the file and the entry): not a zip, a broken
    // or encrypted entry, a name with "..", a leading "/", a backslash, a
    // drive letter or one already seen, more than kMostEntries entries, an
    // entry or the whole past the sizes above, a compression ratio past
    // kMostExpansion, a CRC that does not match.
    [[nodiscard]] static Opened open(const QByteArray& zip, const QString& shownName);

    // Entry names in the order the package stores them (new ones last).
    [[nodiscard]] QStringList names() const;
    [[nodiscard]] bool contains(const QString& name) const;
    // The uncompressed bytes; empty when there is no such entry.
    [[nodiscard]] QByteArray file(const QString& name) const;
    // Adds a file or replaces one (its old stored bytes are then dropped).
    void put(const QString& name, const QByteArray& bytes);
    // Whether the entry was put since opening.
    [[nodiscard]] bool changed(const QString& name) const;

    // The whole package as a zip: unchanged entries byte for byte as
    // stored, in their order, then the changed and new ones, deflated.
    [[nodiscard]] QByteArray write() const;

private:
    struct Entry {
        QString name;
        QByteArray bytes; // uncompressed
        qint64 originalIndex = -1; // its index in original_, whose stored bytes are copied while unchanged
        bool changed = false;
    };
    QByteArray original_; // the zip as opened
    std::vector<Entry> entries_;
    std::map<QString, std::size_t> index_;
    friend struct PackageAccess;
};

struct Package::Opened {
    std::optional<Package> package;
    QString error;
};

// A reference as OFD writes it ("/Doc_0/Pages/Page_0/Content.xml",
// "Pages/Page_0/Content.xml" relative to the folder of the file that names
// it, "Res/x.png" relative to a resource file's BaseLoc) made into an entry
// name. Empty when it leaves the package ("..", a scheme, a backslash).
[[nodiscard]] QString resolvePath(const QString& baseFolder, const QString& reference);

// The folder of an entry name, with its trailing "/" ("Doc_0/" for
// "Doc_0/Document.xml", "" at the root).
[[nodiscard]] QString folderOf(const QString& name);

} // namespace chopmark::ofd
