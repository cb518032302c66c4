#pragma once

// How the two ends of a channel meet at their socket file. Both ends run the
// same steps under the folder's lock file: connect to the socket when
// someone listens there; otherwise replace what is there (nothing, or the file
// of an end that is gone) with a socket of their own and listen on it. So
// whichever end comes first listens and the other connects, and an end whose
// peer went away either keeps listening or takes over the file. An end holds
// the lock only for a connect or a bind, so it is never waited for: an attempt
// that finds it taken gives up at once and is made again later, and a lock
// that stays taken (another process keeps it) is reported. Internal.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "tessel/SocketName.h"

namespace tessel {

// The credentials of the process at the other end of a connected socket.
bool peerCredentials(int fd, pid_t* pid, uid_t* uid);

class Rendezvous {
public:
    explicit Rendezvous(SocketName name);
    ~Rendezvous();
    Rendezvous(const Rendezvous&) = delete;
    Rendezvous& operator=(const Rendezvous&) = delete;

    enum class Outcome { kConnected, kListening, kBusy, kLocked, kFailed };

    // One attempt. kConnected: `*fd` is a non-blocking socket connected to the
    // listening end. kListening: listeningFd() is open. kBusy: an end listens
    // but cannot take a connection now. kLocked: another process holds the
    // lock file (logged once it has held it for kLockBound). kFailed: logged.
    Outcome meet(int* fd);

    int listeningFd() const { return m_listenFd; }
    // True while the socket file is still the one this end listens on.
    bool stillOwnsFile() const;
    // Stops listening and removes the socket file if it is still this end's.
    void stopListening();

    const std::string& socketPath() const { return m_name.socketPath; }

    // How long the lock may stay taken before an attempt reports it.
    static constexpr std::chrono::milliseconds kLockBound{1000};

private:
    // One try, without waiting.
    bool tryLock();
    void unlock();

    const SocketName m_name;
    int m_lockFd = -1;
    int m_listenFd = -1;
    dev_t m_fileDev = 0;
    ino_t m_fileIno = 0;
    bool m_loggedFailure = false;
    // Since when every attempt found the lock taken (none: it was free last time).
    std::chrono::steady_clock::time_point m_lockedSince{};
    bool m_loggedLocked = false;
};

}  // namespace tessel
