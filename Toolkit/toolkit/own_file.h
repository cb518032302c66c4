#pragma once

// Files of the process's own in a folder that other users may write to (root
// writing its log into the console user's log folder). A file is the
// process's own when it is a regular file with a single name that belongs to
// the process's user: no one else can write it, cut it or reach it through
// another name. Whatever else stands at the name (a folder, a FIFO, a link, a
// hard link, another user's file) is never followed nor opened for writing:
// it is renamed aside, and a fresh file takes its name in one step, so that
// no other user's loop can keep the name away.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A regular file with a single name, of this process's user.
bool IsOwnFile(const struct stat& st);

// What stood at the name and where it went.
struct MovedAside {
    bool moved = false;
    std::string what;  // "a folder", "a FIFO", "a symbolic link", "a file with 2 names", ...
    std::string name;  // its name now, in the same folder
};

// Opens the file `name` (no "/") in the folder open as `dirfd` with `flags`
// (an access mode, and O_APPEND where wanted), without following a link,
// creating it with `mode` when it is missing. A file that is not the
// process's own is moved aside under `name` + ".moved-" + a random suffix,
// told in `aside`, and replaced by a fresh file. `created` (may be null) says
// whether the file is new. The descriptor (close-on-exec, blocking), or -1
// with errno set.
int OpenOwnFileAt(int dirfd, const char* name, int flags, mode_t mode, bool* created, MovedAside* aside);
