#include "daemon/LogFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace WardSvc {

namespace {

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

}  // namespace

int OpenUserLogFolder(const std::string& logDir, const std::string& home, bool haveUser, uid_t user,
                      std::string& refusal) {
    refusal.clear();
    if (logDir.empty() || logDir[0] != '/') {
        refusal = "not an absolute path";
        return -1;
    }
    const std::vector<std::string> parts = Components(logDir);
    const size_t homeParts = Components(home).size();
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string reached;
    for (size_t i = 0; fd >= 0 && i < parts.size(); ++i) {
        const std::string& part = parts[i];
        reached += "/" + part;
        if (part == "." || part == "..") {
            refusal = reached + " climbs";
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        if (next < 0) {
            struct stat info;
            if (err == ENOENT) {
                // Not there yet: the caller waits.
            } else if (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(info.st_mode)) {
                refusal = reached + " is a link";
            } else {
                refusal = reached + " cannot be opened as a folder: " + std::to_string(err);
            }
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
        if (i >= homeParts) {
            struct stat info;
            if (::fstat(fd, &info) != 0 || (info.st_uid != 0 && !(haveUser && info.st_uid == user))) {
                refusal =
                    reached + " belongs to uid " + std::to_string(info.st_uid) + ", not to the user or root";
                ::close(fd);
                return -1;
            }
        }
    }
    return fd;
}

}  // namespace WardSvc
