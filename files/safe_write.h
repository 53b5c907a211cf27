#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chopmark::files {

enum class Durability {
    SyncEachFile,  // on the disk before the call returns: one file saved by hand
    SyncLater,  // on the disk once a DeferredSync over its folder has run: batches
};

// Puts bytes at path so that nothing is ever half-written and nothing is
// lost on a failure. A regular file (new or old) is written beside its place
// and renamed over it once every byte is written and closed, so a reader sees
// the old file or the whole new one; an old file keeps its permissions. A
// symbolic link is followed (the link stays a link, the file it names gets
// the content). A device or FIFO already at path is written into directly,
// never replaced. A regular file that the user may not write is refused.
// Returns 0 or the errno that stopped it; no temporary file is left behind.
[[nodiscard]] int writeFileSafely(const std::string& path, std::string_view bytes, Durability durability);

// Writes every byte to an open descriptor; 0 or the errno that stopped it.
[[nodiscard]] int writeAll(int fd, std::string_view bytes);

// The folders that SyncLater writes went to, flushed with one syncfs() per
// file system at the end of a batch.
class DeferredSync {
public:
    void addFileAt(const std::string& path);
    // 0, or the errno of the first file system that could not be flushed.
    [[nodiscard]] int syncAll();

private:
    std::vector<std::string> folders_;
};

}  // namespace chopmark::files
