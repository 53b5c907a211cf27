#pragma once

#include "seal_design.h"
#include "stamp_seal.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace chopmark::cli {

// Seals drawn by earlier runs, so that a script stamping one document per
// call draws its seal once and not every time. A drawn seal depends only on
// its design, this build of the program and the fonts the system has, and
// all of that is in an entry's name. Entries live in
// $XDG_CACHE_HOME/chopmark/seals (~/.cache/chopmark/seals), one file each;
// the folder may be deleted at any time. Nothing here ever fails a stamp: a
// folder that cannot be made, read or written is the same as an empty one.
class SealPdfCache {
public:
    // The folder the environment names; nothing is made until keep().
    SealPdfCache();
    explicit SealPdfCache(std::string folder);

    // The name of design's entry, or nothing when the design cannot be kept
    // (it reads a file that cannot be read or may read others, or the
    // running program cannot be told apart from its next build).
    [[nodiscard]] std::optional<QByteArray> keyFor(const design::SealDesign& design);

    // The seal kept under key, when its entry is whole.
    [[nodiscard]] std::optional<stamp::StampSeal> find(const QByteArray& key) const;

    // Keeps a seal drawn without error under key, then leaves no more than
    // kMostEntries in the folder, the least recently used going first.
    void keep(const QByteArray& key, const stamp::StampSeal& seal) const;

    [[nodiscard]] const std::string& folder() const { return folder_; }

    static constexpr int kMostEntries = 256;

private:
    std::string folder_;
    std::optional<QByteArray> fonts_; // the fonts' fingerprint, taken once per run
};

// What the installed fonts look like to fontconfig's own check of its
// caches: the time every folder under the font roots last changed, and that
// of every configuration file. A font added, removed or replaced changes it.
[[nodiscard]] QByteArray fontFingerprint();

} // namespace chopmark::cli
