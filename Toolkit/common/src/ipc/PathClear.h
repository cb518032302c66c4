#pragma once

// Clearing a server's socket path. Internal to the channel library.

#include <string>

namespace ipc {

// Removes whatever stands at `path`: a file, a link (never what it points to)
// or a whole folder tree, which the server (root, for the daemon) may remove
// even where another user made it. The walk opens each folder through its
// parent's descriptor without following links, so a folder swapped for a link
// during the walk cannot lead it elsewhere. A tree deeper than the walk goes
// is renamed aside instead. False when something is still at the path.
bool clearSocketPath(const std::string& path);

}  // namespace ipc
