#pragma once

// The folder of one running engine, "vorn-engine.XXXXXX" in the user's
// temporary folder: the engine's profile, the renderer's socket, and the
// engine's own temporary files (the engine processes get it as TMPDIR), so
// that one removal takes everything.
//
// An application that is killed cannot remove its folder, so each folder is
// locked (flock on the folder itself) for as long as its application runs, and
// a start removes the folders whose lock is free. A folder counts as
// abandoned only when it is provably one of these: a real folder (no link) of
// this user, with the owner file that its maker writes once it holds the lock.
// Anything else of that name, a folder whose application still runs, or one
// that an older build made without a lock, is left alone.

#include <string>

namespace engine {

class EngineFolder {
public:
    EngineFolder() = default;
    EngineFolder(const EngineFolder&) = delete;
    EngineFolder& operator=(const EngineFolder&) = delete;

    // Removes the abandoned folders in the temporary folder, then makes and
    // locks a fresh one; false (with a line on standard error) when it cannot.
    bool Make();
    // Removes the folder and everything in it, then lets go of the lock.
    // Called once the engine's processes have ended; not by a destructor, so
    // that an application that exits without shutting the engine down leaves
    // its folder to the next start instead of pulling it from under a live
    // engine.
    void Remove();
    // The folder (no trailing slash); empty before Make.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_lock = -1;  // the folder, open and locked
};

// Where engine folders are made: $TMPDIR (default /tmp), or /tmp when the
// sockets inside a folder there would not fit in a socket address.
std::string EngineFolderBase();

// Removes the abandoned engine folders in `base`; returns how many.
int RemoveAbandonedEngineFolders(const std::string& base);

}  // namespace engine
