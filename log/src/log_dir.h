#pragma once

// File operations inside a log folder that may belong to another user than
// the process. Every file is reached through a descriptor of its folder
// without following a link (neither the folder's last component nor the
// entry), and only a regular file with a single name is opened for writing,
// so a link planted in the folder cannot turn a write, truncation or deletion
// elsewhere.
//
// A day file that is not the process's own (a folder, FIFO or link planted at
// its name, a hard link, another user's file) is moved aside and made anew:
// it can neither take the log's lines elsewhere nor keep them from the folder.

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "own_file.h"

namespace xlog_dir {

// Binds the folder `path` to `fd`, a descriptor of it that the caller opened
// safely (taken over; -1 undoes the binding). From then on that folder and
// everything below it are reached through the descriptor, each further
// component without following a link, never by resolving `path` again: a
// folder that another user owns, or a link swapped in for any part of its
// path, cannot turn what this process writes, expires or clears elsewhere.
void BindFolder(const std::string& path, int fd);

// A descriptor of the folder `dir` (the caller closes it), or -1: through the
// binding when `dir` is the bound folder or lies below it, otherwise by path
// with the last component not followed.
int OpenFolder(const std::string& dir);

// Opens `path` for appending ("ab"), creating it; null when it cannot be
// opened. What stands at the path and is not the process's own file is moved
// aside and a fresh file made (own_file.h); `aside` (may be null) tells.
FILE* OpenForAppend(const std::string& path, MovedAside* aside = nullptr);
// Opens `path` for reading; null unless it is a regular file.
FILE* OpenForRead(const std::string& path);
// Creates or truncates `path` ("wb").
FILE* OpenForWrite(const std::string& path);

bool IsDirectory(const std::string& path);    // without following a link
bool IsRegularFile(const std::string& path);  // without following a link
bool FileSize(const std::string& path, off_t& size);
bool Remove(const std::string& path);             // a regular file, never through a link
bool CreateDirectories(const std::string& path);  // with every missing parent, 0755
bool MakeFolder(const std::string& path);         // the last component only, 0755

// The names of the regular files in `folder` whose names start with `prefix`
// and end with `suffix`.
void ListFiles(const std::string& folder, const std::string& prefix, const std::string& suffix,
               std::vector<std::string>& names);

// Deletes what is older than `max_age` seconds at `now`: regular files, and
// the regular files directly inside older folders that this process's user
// owns (that it made). Links are neither followed nor descended into; `keep`
// (a name in `folder`) is never deleted. The first error ends the pass; false
// then.
bool DeleteTimeoutFiles(const std::string& folder, time_t now, long max_age, const std::string& keep);

}  // namespace xlog_dir
