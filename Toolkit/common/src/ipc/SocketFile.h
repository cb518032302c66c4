#pragma once

// The file of a listening Unix socket at a fixed path in a folder that other
// users may write (the daemon's socket in /Users/Shared). Clearing the path
// and then binding there leaves a window in which another user's link or file
// takes the path first, and a loop that keeps planting one keeps the socket
// away for good. So the socket is bound under a fresh name beside the path,
// given its mode there, and renamed onto the path in one step, which replaces
// whatever stands there (a link itself, never what it points to). Internal
// to the channel library.

#include <string>

namespace ipc {

class SocketFile {
public:
    explicit SocketFile(std::string path);
    // Removes the fresh file if it never reached the path.
    ~SocketFile();
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

    // Binds the open, unbound socket `fd` under a fresh name in the path's
    // folder and gives that file mode 0777, so that a process of any local
    // user can connect. 0, or the errno of the step that failed.
    int bind(int fd);
    // Renames the bound file onto the path. A folder there is swapped out in
    // the same step where the file system can (else moved aside first) and
    // removed. 0, or the errno of the step that failed.
    int putInPlace();

private:
    std::string m_path;
    std::string m_folder;
    std::string m_name;
    std::string m_fresh;  // the bound file's name in the folder, until it is in place
    int m_folderFd = -1;
};

}  // namespace ipc
