#include "own_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace {

// Tries for a name that another user keeps taking back in a loop; each try
// that fails was beaten by such a change in between.
const int kTries = 16;

const int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string Describe(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (!S_ISREG(st.st_mode)) return "a special file";
    if (st.st_nlink != 1) return "a file with " + std::to_string(st.st_nlink) + " names";
    return "a file of uid " + std::to_string(st.st_uid);
}

std::string AsideName(const char* name) {
    unsigned long long r = 0;
    if (getrandom(&r, sizeof(r), GRND_NONBLOCK) != ssize_t(sizeof(r))) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        r = (unsigned long long)ts.tv_nsec * 2654435761ULL ^ (unsigned long long)getpid() << 32 ^
            (unsigned long long)ts.tv_sec;
    }
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".moved-%016llx", r);
    return std::string(name) + suffix;
}

int MakeBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Puts a fresh file in place of whatever stands at `name`: the fresh file is
// made under an unused name, and the two names are exchanged in one step, so
// the old entry ends up under that name. False when the entry vanished or
// changed meanwhile (the caller looks again), or on an error (errno set, and
// `fd` is -1).
bool ReplaceWithFresh(int dirfd, const char* name, int flags, mode_t mode, int& fd, std::string& aside) {
    fd = -1;
    aside = AsideName(name);
    int fresh = openat(dirfd, aside.c_str(), flags | O_CREAT | O_EXCL | kOpenFlags, mode);
    if (fresh < 0) return false;  // the random name was taken: a new one next time
    if (renameat2(dirfd, aside.c_str(), dirfd, name, RENAME_EXCHANGE) == 0) {
        fd = MakeBlocking(fresh);
        return true;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the exchange: move the entry aside, then the
        // fresh file into place, where nothing new may stand meanwhile.
        std::string old_aside = AsideName(name);
        if (renameat2(dirfd, name, dirfd, old_aside.c_str(), RENAME_NOREPLACE) == 0 &&
            renameat2(dirfd, aside.c_str(), dirfd, name, RENAME_NOREPLACE) == 0) {
            aside = old_aside;
            fd = MakeBlocking(fresh);
            return true;
        }
        err = errno;
    }
    close(fresh);
    unlinkat(dirfd, aside.c_str(), 0);
    errno = err;
    return false;
}

}  // namespace

bool IsOwnFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

int OpenOwnFileAt(int dirfd, const char* name, int flags, mode_t mode, bool* created, MovedAside* aside) {
    if (created != nullptr) *created = false;
    if (aside != nullptr) *aside = MovedAside();
    int err = EAGAIN;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        struct stat st;
        int fd = openat(dirfd, name, flags | kOpenFlags);
        if (fd >= 0) {
            if (fstat(fd, &st) == 0 && IsOwnFile(st)) return MakeBlocking(fd);
            close(fd);
        } else if (errno == ENOENT) {
            fd = openat(dirfd, name, flags | O_CREAT | O_EXCL | kOpenFlags, mode);
            if (fd >= 0) {
                if (created != nullptr) *created = true;
                return MakeBlocking(fd);
            }
            err = errno;
            if (err == EEXIST) continue;  // made by someone else meanwhile: look at it
            break;
        }
        // Not ours, or not a file that opens (a link, a folder, a FIFO
        // without a reader): what is it?
        if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            err = errno;
            if (err == ENOENT) continue;
            break;
        }
        if (IsOwnFile(st)) continue;  // ours after all, now: open it again
        std::string aside_name;
        if (ReplaceWithFresh(dirfd, name, flags, mode, fd, aside_name)) {
            if (created != nullptr) *created = true;
            if (aside != nullptr) {
                aside->moved = true;
                aside->what = Describe(st);
                aside->name = aside_name;
            }
            return fd;
        }
        err = errno;
        if (err != ENOENT && err != EEXIST) break;
    }
    errno = err;
    return -1;
}
