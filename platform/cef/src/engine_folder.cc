#include "engine_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "spawn.h"

namespace engine {

namespace {

const char kPrefix[] = "vorn-engine.";
const size_t kSuffixLength = 6;  // mkdtemp's XXXXXX
// Written by the maker once it holds the folder's lock, so a free lock on a
// folder that has it means that its application has ended. It names the
// application's process for a reader.
const char kOwnerFile[] = "owner.pid";
// Socket paths must fit in 103 bytes. The longest one below a folder is the
// engine's own process-singleton socket in its TMPDIR:
// "/org.chromium.Chromium.XXXXXX/SingletonSocket".
const size_t kSocketLimit = 103;
const size_t kDeepestSocket = 45;

void Note(const std::string& text) { std::fprintf(stderr, "[engine] %s\n", text.c_str()); }

}  // namespace

std::string EngineFolderBase() {
    const char* variable = getenv("TMPDIR");
    std::string base = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const size_t deepest = base.size() + 1 + sizeof kPrefix - 1 + kSuffixLength + kDeepestSocket;
    if (deepest > kSocketLimit) {
        Note("TMPDIR is too long for the engine's sockets; its folder goes to /tmp");
        return "/tmp";
    }
    return base;
}

int RemoveAbandonedEngineFolders(const std::string& base) {
    const int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    std::vector<std::string> names;
    if (DIR* list = opendir(base.c_str())) {
        while (struct dirent* entry = readdir(list))
            if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) == 0) names.push_back(entry->d_name);
        closedir(list);
    }
    int removed = 0;
    for (const std::string& name : names) {
        const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // a link, a file, or gone meanwhile
        struct stat info;
        // Held while the folder is looked at and removed: its application
        // cannot still be running, and no other start removes it meanwhile.
        if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            faccessat(fd, kOwnerFile, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            RemoveTree(base + "/" + name);
            ++removed;
        }
        close(fd);
    }
    close(dir);
    return removed;
}

bool EngineFolder::Make() {
    if (!m_path.empty()) return true;
    const std::string base = EngineFolderBase();
    RemoveAbandonedEngineFolders(base);
    std::string path = base + "/" + kPrefix + std::string(kSuffixLength, 'X');
    if (mkdtemp(&path[0]) == nullptr) {
        Note("cannot make the engine's folder in " + base + ": " + std::strerror(errno));
        return false;
    }
    const int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Blocks only while another start looks at the new folder: with no owner
    // file yet it lets go at once and leaves it.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        Note("cannot lock the engine's folder " + path);
        if (lock >= 0) close(lock);
        RemoveTree(path);
        return false;
    }
    const int owner = openat(lock, kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (owner < 0) {
        // The engine runs all the same; only a later start cannot tell the folder is its own.
        Note("cannot mark the engine's folder " + path + " as its own: " + std::strerror(errno));
    } else {
        const std::string pid = std::to_string(getpid()) + "\n";
        const ssize_t written = write(owner, pid.data(), pid.size());
        (void)written;  // the file's presence is what counts
        close(owner);
    }
    m_path = path;
    m_lock = lock;
    return true;
}

void EngineFolder::Remove() {
    if (!m_path.empty()) RemoveTree(m_path);
    if (m_lock >= 0) close(m_lock);
    m_path.clear();
    m_lock = -1;
}

}  // namespace engine
