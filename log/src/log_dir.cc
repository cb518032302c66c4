/*
 * File operations split a path into a folder and an entry name; OpenFolder turns the folder into a
 * descriptor, and the entry is opened, examined or deleted relative to it without following a
 * link. OpenFolder starts from the bound descriptor when BelowBound matches the path, otherwise it
 * opens the path directly. The bound path and descriptor are shared state under g_bindMutex, which
 * is not recursive: code holding it must not call OpenFolder or anything built on it.
 */
#include "log/src/log_dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "strutil.h"

namespace xlog_dir {

namespace {

// O_NOFOLLOW covers only the last component of a path, which is why WalkDown opens one component
// at a time: each is then the last one.
const int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Guards the path and the descriptor as a pair; a descriptor of -1 means that nothing is bound,
// whatever the path says.
std::mutex g_bindMutex;
std::string g_boundPath;
int g_boundFd = -1;

// The part of `dir` below the bound folder ("" for the folder itself); false
// when `dir` is not the bound folder nor below it. Called with g_bindMutex held.
bool BelowBound(const std::string& dir, std::string& rest) {
    if (g_boundFd < 0 || dir.compare(0, g_boundPath.size(), g_boundPath) != 0) return false;
    if (dir.size() == g_boundPath.size()) {
        rest.clear();
        return true;
    }
    // The prefix must end at a component: with "/a/b" bound, "/a/b/c" gives the rest "c", while
    // "/a/bc" is not below it.
    if (dir[g_boundPath.size()] != '/') return false;
    rest = dir.substr(g_boundPath.size() + 1);
    return true;
}

// Opens each component of `rest` below `fd` (taken over) without following a
// link; ".." is refused.
int WalkDown(int fd, const std::string& rest) {
    size_t start = 0;
    while (fd >= 0 && start < rest.size()) {
        size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? rest.size() : slash + 1;
        if (part.empty() || part == ".") continue;
        int next = part == ".." ? -1 : openat(fd, part.c_str(), kDirFlags);
        // The error is saved before close, which may overwrite errno. The parent is closed on
        // success and failure alike, so one descriptor at most is held during the walk.
        int err = part == ".." ? EPERM : errno;
        close(fd);
        fd = next;
        if (fd < 0) errno = err;
    }
    return fd;
}

// "/x/y" gives "/x" and "y", "/y" gives "/" and "y", and a bare "y" gives "." and "y". A path
// ending in a slash has an empty name and is refused, as are "." and "..", so the name stands for
// an entry inside the folder.
bool Split(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    return !name.empty() && name != "." && name != "..";
}

// A descriptor of the folder holding `path`, and the entry's name.
int OpenParent(const std::string& path, std::string& name) {
    std::string dir;
    if (!Split(path, dir, name)) return -1;
    return OpenFolder(dir);
}

int OpenEntry(const std::string& path, int flags, bool for_write) {
    std::string name;
    int dirfd = OpenParent(path, name);
    if (dirfd < 0) return -1;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no peer; it is taken off again
    // below, once the descriptor is known to be a regular file.
    int fd = openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    int err = errno;
    close(dirfd);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    struct stat st;
    // Checked on the open descriptor rather than by name, so the file examined is the one the
    // caller gets even if the entry is replaced meanwhile. More than one link is refused only for
    // writing.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (for_write && st.st_nlink != 1)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Takes over `fd`: it belongs to the stream afterwards, or is closed here when no stream can be
// made. A negative `fd` passes through as null, so callers can hand over a failed open unchecked.
FILE* Wrap(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
}

bool StatEntry(const std::string& path, struct stat& st) {
    std::string name;
    int dirfd = OpenParent(path, name);
    if (dirfd < 0) return false;
    bool ok = fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(dirfd);
    return ok;
}

// Calls `fn` with the name of every entry of the folder `dirfd` (taken over
// and closed here) but "." and ".."; `fn` returns false to end the walk, and
// the result is false then or when the folder cannot be read.
template <typename Fn>
bool ForEachEntry(int dirfd, Fn fn) {
    DIR* d = fdopendir(dirfd);
    if (d == nullptr) {
        close(dirfd);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (!fn(e->d_name)) {
            ok = false;
            break;
        }
    }
    closedir(d);
    return ok;
}

// Deletes the regular files directly inside the folder `name` of `dirfd`.
bool ClearFolder(int dirfd, const char* name) {
    int sub = openat(dirfd, name, kDirFlags);
    if (sub < 0) return false;
    // Only a folder this process's user made: what another user keeps there
    // (or brought in by a rename) is not this log's to clear.
    struct stat own;
    if (fstat(sub, &own) != 0 || own.st_uid != geteuid()) {
        close(sub);
        // Another user's folder counts as done, not as an error; false would end the caller's
        // whole pass over the log folder.
        return true;
    }
    // `sub` stays usable inside the callback because ForEachEntry closes it only after the walk.
    // Anything but a regular file is skipped, and the folder itself stays.
    return ForEachEntry(sub, [sub](const char* entry) {
        struct stat st;
        if (fstatat(sub, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
        return unlinkat(sub, entry, 0) == 0;
    });
}

}  // namespace

void BindFolder(const std::string& path, int fd) {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    if (g_boundFd >= 0) close(g_boundFd);
    g_boundFd = fd;
    // Trailing slashes are dropped because BelowBound expects the separator right after the stored
    // path: "/a/b/" is kept as "/a/b".
    g_boundPath = path;
    while (g_boundPath.size() > 1 && g_boundPath.back() == '/') g_boundPath.pop_back();
}

int OpenFolder(const std::string& dir) {
    {
        std::lock_guard<std::mutex> lock(g_bindMutex);
        std::string rest;
        if (BelowBound(dir, rest)) {
            // Duplicated under the lock, so BindFolder cannot close the descriptor in between.
            // WalkDown consumes the duplicate, and the binding keeps its own.
            int fd = fcntl(g_boundFd, F_DUPFD_CLOEXEC, 0);
            return fd < 0 ? -1 : WalkDown(fd, rest);
        }
    }
    return open(dir.c_str(), kDirFlags);
}

FILE* OpenForAppend(const std::string& path, MovedAside* aside) {
    std::string name;
    int dirfd = OpenParent(path, name);
    if (dirfd < 0) return nullptr;
    int fd = OpenOwnFileAt(dirfd, name.c_str(), O_WRONLY | O_APPEND, 0644, nullptr, aside);
    // Saved over close, since DayFile::Open reports errno when this returns null.
    int err = errno;
    close(dirfd);
    errno = err;
    return Wrap(fd, "ab");
}

FILE* OpenForRead(const std::string& path) { return Wrap(OpenEntry(path, O_RDONLY, false), "rb"); }

FILE* OpenForWrite(const std::string& path) {
    // Truncated only once it is known to be a regular file of its own: a
    // hard link planted at the path is refused untouched.
    int fd = OpenEntry(path, O_WRONLY | O_CREAT, true);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        fd = -1;
    }
    return Wrap(fd, "wb");
}

bool IsDirectory(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(g_bindMutex);
        std::string rest;
        if (!BelowBound(path, rest)) {
            struct stat st;
            return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
    }
    // Reached only after the lock's scope has ended, as OpenFolder takes the same mutex. Opening
    // with kDirFlags is the test itself: it fails for a link or anything that is not a folder.
    int fd = OpenFolder(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return StatEntry(path, st) && S_ISREG(st.st_mode);
}

// `size` is set only when the result is true.
bool FileSize(const std::string& path, off_t& size) {
    struct stat st;
    if (!StatEntry(path, st) || !S_ISREG(st.st_mode)) return false;
    size = st.st_size;
    return true;
}

bool Remove(const std::string& path) {
    std::string name;
    int dirfd = OpenParent(path, name);
    if (dirfd < 0) return false;
    struct stat st;
    bool ok = fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
              unlinkat(dirfd, name.c_str(), 0) == 0;
    close(dirfd);
    return ok;
}

bool MakeFolder(const std::string& path) {
    std::string name;
    int dirfd = OpenParent(path, name);
    if (dirfd < 0) return false;
    // EEXIST counts as success, so a repeated call returns true; a missing parent is a failure.
    bool ok = mkdirat(dirfd, name.c_str(), 0755) == 0 || errno == EEXIST;
    close(dirfd);
    return ok;
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    {
        std::lock_guard<std::mutex> lock(g_bindMutex);
        std::string rest;
        if (BelowBound(path, rest)) {
            // Below the bound folder: each missing part made through its parent.
            int fd = fcntl(g_boundFd, F_DUPFD_CLOEXEC, 0);
            size_t start = 0;
            while (fd >= 0 && start < rest.size()) {
                size_t slash = rest.find('/', start);
                std::string part =
                    rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                start = slash == std::string::npos ? rest.size() : slash + 1;
                if (part.empty() || part == ".") continue;
                if (part == ".." || (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST)) {
                    close(fd);
                    return false;
                }
                // Also settles the EEXIST case: if the existing entry is a link or a file, this
                // open fails and the result is false.
                int next = openat(fd, part.c_str(), kDirFlags);
                close(fd);
                fd = next;
            }
            if (fd < 0) return false;
            close(fd);
            return true;
        }
    }
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" when find
        // returns npos and substr takes the whole path.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // mkdir reports EEXIST for a plain file too, so the end result is checked for being a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names are appended in the order readdir gives them, without clearing `names`, so NextFileIndex
// can gather two folders in one list. A folder that cannot be opened adds nothing.
void ListFiles(const std::string& folder, const std::string& prefix, const std::string& suffix,
               std::vector<std::string>& names) {
    int dirfd = OpenFolder(folder);
    if (dirfd < 0) return;
    ForEachEntry(dirfd, [&](const char* entry) {
        std::string name = entry;
        if (!strutil::StartsWith(name, prefix) || !strutil::EndsWith(name, suffix)) return true;
        struct stat st;
        if (fstatat(dirfd, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
        return true;
    });
}

bool DeleteTimeoutFiles(const std::string& folder, time_t now, long max_age, const std::string& keep) {
    int dirfd = OpenFolder(folder);
    // A folder that does not exist has nothing to expire and counts as success; one that is there
    // but cannot be opened is a failure.
    if (dirfd < 0) return !IsDirectory(folder);
    return ForEachEntry(dirfd, [&](const char* entry) {
        if (!keep.empty() && keep == entry) return true;
        struct stat st;
        if (fstatat(dirfd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // An entry exactly `max_age` old stays: with now 1000 and max_age 100, a time of 900 is
        // kept and 899 is deleted. For a folder this is its own modification time, which changes
        // when entries are added or removed, not when a file inside is written.
        if (now - st.st_mtime <= max_age) return true;
        if (S_ISREG(st.st_mode)) return unlinkat(dirfd, entry, 0) == 0;
        if (S_ISDIR(st.st_mode)) return ClearFolder(dirfd, entry);
        return true;
    });
}

}  // namespace xlog_dir
