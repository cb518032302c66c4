#include "ipc/SocketFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "ipc/PathClear.h"

namespace ipc {

namespace {

// Fresh names tried before giving up; each is taken only when it is still free.
constexpr int kNameAttempts = 16;
// Folders swapped or moved out of the way before giving up.
constexpr int kPlaceAttempts = 8;

std::string randomText(std::size_t length) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string text(length, '\0');
    for (char& c : text) c = kAlphabet[pick(source)];
    return text;
}

}  // namespace

SocketFile::SocketFile(std::string path) : m_path(std::move(path)) {
    const std::size_t slash = m_path.rfind('/');
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    m_name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

SocketFile::~SocketFile() {
    if (m_folderFd < 0) return;
    if (!m_fresh.empty()) ::unlinkat(m_folderFd, m_fresh.c_str(), 0);
    ::close(m_folderFd);
}

int SocketFile::bind(int fd) {
    if (m_name.empty()) return EINVAL;
    m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The fresh name is the path's own with a random suffix, as long as the
    // address allows (at least 3 characters for the longest channel path).
    const std::size_t room = sizeof address.sun_path - 1 - m_path.size();
    if (room < 2) return ENAMETOOLONG;
    const std::size_t suffix = std::min<std::size_t>(8, room - 1);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string fresh = m_name + "." + randomText(suffix);
        const std::string full = m_folder + "/" + fresh;
        std::memcpy(address.sun_path, full.c_str(), full.size() + 1);
        // bind never follows a link: a name that anyone holds is refused.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            m_fresh = fresh;
            break;
        }
        if (errno != EADDRINUSE) return errno;
    }
    if (m_fresh.empty()) return EADDRINUSE;
    // Without following a link: had another user swapped the file, nothing of
    // theirs gets the mode.
    if (::fchmodat(m_folderFd, m_fresh.c_str(), 0777, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return 0;
}

int SocketFile::putInPlace() {
    if (m_fresh.empty()) return EBADF;
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        if (::renameat(m_folderFd, m_fresh.c_str(), m_folderFd, m_name.c_str()) == 0) {
            m_fresh.clear();
            return 0;
        }
        if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return errno;
        // A folder at the path: swapped with the socket in one step, it ends
        // up under the fresh name and is removed from there.
        if (::renameat2(m_folderFd, m_fresh.c_str(), m_folderFd, m_name.c_str(), RENAME_EXCHANGE) == 0) {
            clearSocketPath(m_folder + "/" + m_fresh);
            m_fresh.clear();
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system that cannot swap: move the folder aside and try again.
        clearSocketPath(m_path);
    }
    return EISDIR;
}

}  // namespace ipc
