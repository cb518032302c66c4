/*
 * Removes an entry depth first, relative to an open descriptor of its folder, then looks whether
 * the name is free. If it is not, the entry is renamed within the same folder and removal is tried
 * once more under the new name. Success means only that the path is free: remains of a deep tree
 * may stay under the renamed entry.
 */
#include "ipc/PathClear.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

namespace ipc {

namespace {

// Deeper folders are left to the rename; each level holds one descriptor.
constexpr int kMaxDepth = 32;

bool removeAt(int dirFd, const std::string& name, int depth) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    // Linux reports EISDIR for a folder, POSIX names EPERM; with another error the entry stays.
    if (errno != EISDIR && errno != EPERM) return false;
    if (depth >= kMaxDepth) return false;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    // Names are gathered first, since removing entries during readdir leaves open what it still
    // returns.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    bool removed = true;
    // The recursive call stands before the &&, so one stuck child does not spare its siblings.
    for (const std::string& child : names) removed = removeAt(fd, child, depth + 1) && removed;
    ::closedir(dir);
    const bool gone = ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    return removed && gone;
}

}  // namespace

bool clearSocketPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    removeAt(dirFd, name, 0);
    struct stat info;
    bool clear = ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (!clear) {
        // Too deep or not removable: move it out of the way.
        const std::string aside =
            name + ".removed." + std::to_string(::getpid()) + "." + std::to_string(::time(nullptr));
        clear = ::renameat(dirFd, name.c_str(), dirFd, aside.c_str()) == 0;
        if (clear) removeAt(dirFd, aside, 0);
    }
    ::close(dirFd);
    return clear;
}

}  // namespace ipc
