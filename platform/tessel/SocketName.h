#pragma once

// Where the two ends of a channel meet: a socket file in the user's folder,
// named after the channel name and the peer identity, and the folder's one
// lock file, under which every end of the folder meets its peer. Bytes
// outside [A-Za-z0-9_-] are written as %XX and the two parts are joined by a
// dot, so no text can name another folder or a hidden path; a name that would
// not fit a socket address (or is longer than 64 bytes) keeps a prefix and
// ends in a hash of both texts. Internal.

#include <string>

namespace tessel {

struct SocketName {
    std::string socketPath;  // <folder>/<base>.sock
    std::string lockPath;    // <folder>/meeting.lock, the same for every channel
};

// False when even a hashed name does not fit beside `folder` in a socket address.
bool makeSocketName(const std::string& folder, const std::string& channel, const std::string& peerId,
                    SocketName* name);

}  // namespace tessel
