#include "daemon/update/FilePlacement.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

#include "FileUtil.h"
#include "StringConvert.h"

namespace {

// Numbers the temporary names of this process.
std::atomic<unsigned> g_temporaryCount{0};

// The destination's folder, held open so that the temporary name and the
// final name are one folder's entries, and the final name within it.
class Destination {
public:
    explicit Destination(const std::string& path) : m_path(path) {
        const std::string::size_type slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        m_name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!m_name.empty() && m_name != "." && m_name != "..")
            m_dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Destination() {
        if (m_dir >= 0) close(m_dir);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    bool ok() const { return m_dir >= 0; }

    // Makes a temporary entry through `make(folder, name)`, which gives false
    // with errno set; a name already taken is passed over. Gives the name
    // made, or an empty text.
    template <typename Make>
    std::string Temporary(Make make) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::string name =
                ".vorn-part-" + std::to_string(getpid()) + "-" + std::to_string(g_temporaryCount++);
            if (make(m_dir, name.c_str())) return name;
            if (errno != EEXIST) break;
        }
        return std::string();
    }

    // Renames `from` (relative to `fromDir`) over the final name. A folder at
    // the final name cannot be renamed over; it is removed and the rename tried again.
    bool Commit(int fromDir, const std::string& from) {
        if (renameat(fromDir, from.c_str(), m_dir, m_name.c_str()) == 0) return true;
        if (errno != EISDIR) return false;
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        return renameat(fromDir, from.c_str(), m_dir, m_name.c_str()) == 0;
    }

    // Commits the temporary entry `temp`, or removes it when that fails.
    bool CommitTemporary(const std::string& temp) {
        if (Commit(m_dir, temp)) return true;
        Discard(temp);
        return false;
    }

    void Discard(const std::string& temp) {
        const int saved = errno;
        unlinkat(m_dir, temp.c_str(), 0);
        errno = saved;
    }

private:
    std::string m_path;
    std::string m_name;
    int m_dir = -1;
};

// Copies the whole of `in` into `out`: in the kernel where it can, else
// through a buffer.
bool CopyData(int in, int out) {
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // Across file systems, or where the kernel has no such copy.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        return false;
    }
    std::vector<char> buffer(128 * 1024);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

// A link is copied as a link, as the daemon's file copy has always done.
bool CopyLink(const std::string& source, Destination& destination) {
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(source.c_str(), target.data(), target.size() - 1);
    if (length < 0 || static_cast<size_t>(length) >= target.size() - 1) return false;
    target[static_cast<size_t>(length)] = '\0';
    const std::string temp = destination.Temporary(
        [&](int dir, const char* name) { return symlinkat(target.data(), dir, name) == 0; });
    return !temp.empty() && destination.CommitTemporary(temp);
}

}  // namespace

bool CopyIntoPlace(const std::string& source, const std::string& destination, mode_t mode) {
    Destination place(destination);
    if (!place.ok()) return false;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return CopyLink(source, place);
    if (!S_ISREG(st.st_mode)) return false;
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    int out = -1;
    const std::string temp = place.Temporary([&](int dir, const char* name) {
        out = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return out >= 0;
    });
    bool ok = !temp.empty() && fstat(in, &st) == 0 && S_ISREG(st.st_mode) && CopyData(in, out) &&
              fchmod(out, mode) == 0;
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (temp.empty()) return false;
    if (!ok) {
        place.Discard(temp);
        return false;
    }
    return place.CommitTemporary(temp);
}

bool ShareIntoPlace(const std::string& source, const std::string& destination, mode_t mode) {
    struct stat st;
    if (lstat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 07777) == mode) {
        // Already the same file (a name is not renamed over another name of
        // its own file: the temporary one would stay).
        struct stat there;
        if (lstat(destination.c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino)
            return true;
        Destination place(destination);
        if (!place.ok()) return false;
        const std::string temp = place.Temporary(
            [&](int dir, const char* name) { return linkat(AT_FDCWD, source.c_str(), dir, name, 0) == 0; });
        if (!temp.empty()) return place.CommitTemporary(temp);
        // Another file system, or one without hard links: the bytes are copied.
    }
    return CopyIntoPlace(source, destination, mode);
}

bool MoveIntoPlace(const std::string& source, const std::string& destination) {
    {
        Destination place(destination);
        if (!place.ok()) return false;
        if (place.Commit(AT_FDCWD, source)) return true;
        if (errno != EXDEV) return false;
    }
    struct stat st;
    if (lstat(source.c_str(), &st) != 0 || !CopyIntoPlace(source, destination, st.st_mode & 07777))
        return false;
    unlink(source.c_str());
    return true;
}

bool CopyOrRemove(const std::string& source, const std::string& destination, mode_t mode) {
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) {
        std::error_code ec;
        std::filesystem::remove_all(destination, ec);
        return false;
    }
    const std::string::size_type slash = destination.rfind('/');
    if (slash != std::string::npos && slash > 0)
        FileUtil::CreateFolderRecursively(yb::StringConvert::FromUTF8Str(destination.substr(0, slash)));
    return CopyIntoPlace(source, destination, mode);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
