/*
 * Creates or reopens a file of an exact size and maps it shared, handing the mapping back in an
 * MmapFile. OpenMmapFile splits a path into folder and name, and OpenMmapFileIn opens, sizes and
 * maps the file below the folder's descriptor. Once the arguments are accepted, the mapping that
 * the MmapFile held is released, so a later failure leaves it empty.
 */
#include "mmap_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "own_file.h"

namespace {

void PrintError(const char* what, const std::string& path, int err) {
    printf("%s %s: %s\n", what, path.c_str(), strerror(err));
    fflush(stdout);
}

// A short write resumes at done: size 10000 takes chunks of 4096, 4096 and 1808 when each goes
// through whole. Writing real zeros lets a full disk fail here, where an error can be returned,
// and not as SIGBUS on a store into a hole of the mapping.
bool WriteZeros(int fd, size_t size) {
    char zeros[4096] = {0};
    size_t done = 0;
    while (done < size) {
        size_t chunk = size - done < sizeof(zeros) ? size - done : sizeof(zeros);
        ssize_t n = pwrite(fd, zeros, chunk, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool OpenMmapFile(const char* path, uint32_t size, MmapFile& mmmap_file) {
    if (path == nullptr || strnlen(path, 128) == 0 || size == 0) return false;
    CloseMmapFile(mmmap_file);

    std::string full(path);
    std::string dir = ".", name = full;
    size_t slash = full.find_last_of('/');
    // "logs/a" gives "logs" and "a"; "a" alone keeps "."; "/a" needs its own case because
    // substr(0, 0) would leave the folder empty. "logs/" has no name and is refused below.
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : full.substr(0, slash);
        name = full.substr(slash + 1);
    }
    if (name.empty()) return false;

    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) {
        PrintError("open folder", dir, errno);
        return false;
    }
    bool ok = OpenMmapFileIn(dirfd, name.c_str(), size, mmmap_file);
    close(dirfd);
    return ok;
}

bool OpenMmapFileIn(int dirfd, const char* file_name, uint32_t size, MmapFile& mmmap_file) {
    if (dirfd < 0 || file_name == nullptr || strnlen(file_name, 128) == 0 || size == 0) return false;
    // A slash would let the name lead out of the folder that dirfd stands for.
    if (strchr(file_name, '/') != nullptr) return false;
    CloseMmapFile(mmmap_file);
    const std::string name(file_name);
    const std::string& full = name;
    bool created = false;
    MovedAside aside;
    int fd = OpenOwnFileAt(dirfd, name.c_str(), O_RDWR, 0600, &created, &aside);
    if (aside.moved) {
        // Not ours alone: whoever else could write or truncate it could change
        // or cut what this process maps (a cut mapping kills it with SIGBUS).
        printf("moved aside %s, %s, to %s\n", full.c_str(), aside.what.c_str(), aside.name.c_str());
        fflush(stdout);
    }
    if (fd < 0) {
        PrintError("open", full, errno);
        return false;
    }
    // The error number comes in as an argument because printing and closing may change errno. Only
    // a file created by this call is removed: left half-filled, it would be taken for an existing
    // file next time.
    auto fail = [&](const char* what, int err) {
        PrintError(what, full, err);
        close(fd);
        if (created) unlinkat(dirfd, name.c_str(), 0);
        return false;
    };

    struct stat st;
    if (fstat(fd, &st) != 0) return fail("stat", errno);
    // Ours alone: an own file of an earlier mode keeps what it holds.
    if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) return fail("chmod", errno);
    if (created) {
        if (!WriteZeros(fd, size)) return fail("zero-fill", errno ? errno : EIO);
    } else if (st.st_size != off_t(size)) {
        if (ftruncate(fd, off_t(size)) != 0) return fail("resize", errno);
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return fail("mmap", errno);
    // The mapping holds the file by itself, so the descriptor can go.
    close(fd);
    mmmap_file.data = data;
    mmmap_file.size = size;
    return true;
}

// Clearing both fields makes a second close do nothing.
void CloseMmapFile(MmapFile& mmmap_file) {
    if (mmmap_file.data != nullptr) munmap(mmmap_file.data, mmmap_file.size);
    mmmap_file.data = nullptr;
    mmmap_file.size = 0;
}

bool IsMmapFileOpenSucc(const MmapFile& mmmap_file) {
    return mmmap_file.data != nullptr && mmmap_file.size > 0;
}
