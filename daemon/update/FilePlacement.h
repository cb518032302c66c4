#pragma once

// Putting one file under its final name in the store or the install root.
// Whoever reads the final name sees either the old file whole or the new one
// whole, never a missing or half-written file: new bytes are made under a
// temporary name in the destination's own folder and renamed over the final
// name in one step. A failure removes the temporary file and leaves the final
// name as it was. The destination's folder must exist; whatever stands at the
// final name (a file, a link, a folder) is replaced, a link never followed.

#include <sys/types.h>

#include <string>

// Moves `source` to `destination`: a rename on one file system; across file
// systems a copy into place, after which the source is removed.
bool MoveIntoPlace(const std::string& source, const std::string& destination);

// Gives `destination` the bytes of `source` with `mode`. Where both lie on one
// file system and `source` is a regular file of this process's user that has
// `mode` already, the two names share the file (a hard link: no byte is
// written again); otherwise a copy. Callers only ever replace such files
// whole, so the sharing is never seen through either name.
bool ShareIntoPlace(const std::string& source, const std::string& destination, mode_t mode);

// Copies `source` into place at `destination` with `mode`.
bool CopyIntoPlace(const std::string& source, const std::string& destination, mode_t mode);

// The daemon's copy of a manifest in one step: CopyIntoPlace, creating the
// destination's folder when it is missing; a missing source removes the
// destination instead, as the daemon's file copy leaves it.
bool CopyOrRemove(const std::string& source, const std::string& destination, mode_t mode);

// Writes all `size` bytes at `data` to `fd`, through interrupted and short
// writes; false when the descriptor takes no more.
bool WriteAll(int fd, const char* data, size_t size);
