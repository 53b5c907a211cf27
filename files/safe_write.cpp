#include "safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace chopmark::files {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel's own limit

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing to path really reaches: path itself, or the end of
// the chain of symbolic links that starts there, which need not exist yet.
// 0, or the errno of a link that cannot be read.
int followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode))
            return 0;
        std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) >= link.size())
            return ENAMETOOLONG;
        link.resize(static_cast<std::size_t>(length));
        target = link.starts_with('/') ? link : folderOf(target) + "/" + link;
    }
    return ELOOP;
}

// New files get what the user's umask allows, as any program's would. The
// mask can only be read by setting it, so that happens once, before any
// batch worker runs.
mode_t newFileMode()
{
    // A local static's initialiser runs once, whatever the threads; unlike
    // std::call_once it needs no thread-local data of the C++ library.
    static const mode_t mask = [] {
        const mode_t found = umask(022);
        umask(found);
        return found;
    }();
    return 0666 & ~mask;
}

int writeInto(const std::string& target, std::string_view bytes)
{
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes);
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

int syncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Some file systems cannot sync a folder; the file itself is synced already.
    const int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return error;
}

int replaceRegular(const std::string& target, const struct stat* old, std::string_view bytes, Durability durability)
{
    const std::string folder = folderOf(target);
    // A short fixed name, so that a target name at the system's limit still
    // gets its temporary file and fails, if at all, for its own length.
    std::string temporary = folder + "/.chopmark-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;

    int error = 0;
    if (old != nullptr) {
        // Keep the old file's owner where we may (as root) and its mode.
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not ours to give away: the file becomes the writer's, as with cp.
        }
        if (fchmod(fd, old->st_mode & 07777) != 0)
            error = errno;
    } else if (fchmod(fd, newFileMode()) != 0) {
        error = errno;
    }
    if (error == 0)
        error = writeAll(fd, bytes);
    if (error == 0 && durability == Durability::SyncEachFile && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return error;
    }
    if (durability == Durability::SyncEachFile)
        return syncFolder(folder);
    return 0;
}

}  // namespace

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int writeFileSafely(const std::string& path, std::string_view bytes, Durability durability)
{
    if (path.empty())
        return ENOENT;
    std::string target;
    if (const int error = followLinks(path, target); error != 0)
        return error;

    struct stat status {};
    if (stat(target.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return errno;
        return replaceRegular(target, nullptr, bytes, durability);
    }
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return writeInto(target, bytes);  // a device, a FIFO: never replace it
    if (access(target.c_str(), W_OK) != 0)
        return errno;  // a file the user protected stays as it is
    return replaceRegular(target, &status, bytes, durability);
}

void DeferredSync::addFileAt(const std::string& path)
{
    std::string folder = folderOf(path);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
        folders_.push_back(std::move(folder));
}

int DeferredSync::syncAll()
{
    std::vector<dev_t> synced;
    int firstError = 0;
    for (const std::string& folder : folders_) {
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0)
            continue;
        if (std::find(synced.begin(), synced.end(), status.st_dev) != synced.end())
            continue;
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (syncfs(fd) != 0 && firstError == 0)
            firstError = errno;
        close(fd);
        synced.push_back(status.st_dev);
    }
    folders_.clear();
    return firstError;
}

}  // namespace chopmark::files
