/*
 * Lets two ends agree, under one file lock, which of them listens at a socket path and which
 * connects. Each attempt takes the lock without waiting, tries to connect, and binds a fresh
 * socket only when the connect shows that nobody listens. The device and inode recorded at the
 * bind later decide whether the file may still be removed as this end's own.
 */
#include "tessel/Rendezvous.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tessel/TesselLog.h"

namespace tessel {
namespace {

// `path` must be shorter than sun_path; the zeroed rest then terminates it.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());  // fits: see makeSocketName
    return address;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

}  // namespace

// On false, `*pid` and `*uid` are left untouched.
bool peerCredentials(int fd, pid_t* pid, uid_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    *pid = credentials.pid;
    *uid = credentials.uid;
    return true;
}

Rendezvous::Rendezvous(SocketName name) : m_name(std::move(name)) {}

// Stops listening first, since that step may still take the lock through m_lockFd.
Rendezvous::~Rendezvous() {
    stopListening();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

// The descriptor stays open between attempts, so false with m_lockFd still negative means the open
// failed, and otherwise that the lock was not obtained; meet() tells kFailed from kLocked this
// way.
bool Rendezvous::tryLock() {
    if (m_lockFd < 0) {
        m_lockFd = ::open(m_name.lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            if (!m_loggedFailure)
                logLine("cannot open %s: %s", m_name.lockPath.c_str(), std::strerror(errno));
            m_loggedFailure = true;
            return false;
        }
    }
    int result;
    do {
        result = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void Rendezvous::unlock() { ::flock(m_lockFd, LOCK_UN); }

Rendezvous::Outcome Rendezvous::meet(int* fd) {
    if (m_listenFd >= 0) return Outcome::kListening;
    if (!tryLock()) {
        if (m_lockFd < 0) return Outcome::kFailed;
        const auto now = std::chrono::steady_clock::now();
        // A zero time point means no run of refusals is under way. With refusals at 0, 400 and
        // 1000 ms, only the third logs, and later ones stay silent until the lock is obtained.
        if (m_lockedSince == std::chrono::steady_clock::time_point()) m_lockedSince = now;
        if (!m_loggedLocked && now - m_lockedSince >= kLockBound) {
            logLine("cannot meet at %s: another process has held %s for more than %lld ms; trying on",
                    m_name.socketPath.c_str(), m_name.lockPath.c_str(),
                    static_cast<long long>(kLockBound.count()));
            m_loggedLocked = true;
        }
        return Outcome::kLocked;
    }
    if (m_loggedLocked) logLine("%s is free again", m_name.lockPath.c_str());
    m_lockedSince = std::chrono::steady_clock::time_point();
    m_loggedLocked = false;
    const sockaddr_un address = addressOf(m_name.socketPath);
    Outcome outcome = Outcome::kFailed;

    int client = newSocket();
    if (client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        *fd = client;
        // The caller now owns the connected socket and must close it.
        unlock();
        return Outcome::kConnected;
    }
    // Read before close(), which may overwrite errno.
    const int connectError = client >= 0 ? errno : EMFILE;
    if (client >= 0) ::close(client);

    if (connectError == EAGAIN) {
        outcome = Outcome::kBusy;  // the listening end's backlog is full: it lives
    } else if (connectError == ENOENT || connectError == ECONNREFUSED) {
        // Nobody listens: the file is missing or left by an end that is gone.
        ::unlink(m_name.socketPath.c_str());
        int server = newSocket();
        struct stat info;
        if (server >= 0 && ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::chmod(m_name.socketPath.c_str(), 0600) == 0 && ::listen(server, 16) == 0 &&
            ::lstat(m_name.socketPath.c_str(), &info) == 0) {
            // Recorded while the lock is still held, so no other end following these steps can
            // have replaced the file since the bind.
            m_listenFd = server;
            m_fileDev = info.st_dev;
            m_fileIno = info.st_ino;
            // Failures are logged once until this end next manages to listen.
            m_loggedFailure = false;
            outcome = Outcome::kListening;
        } else {
            if (!m_loggedFailure)
                logLine("cannot listen on %s: %s", m_name.socketPath.c_str(), std::strerror(errno));
            m_loggedFailure = true;
            if (server >= 0) ::close(server);
        }
    } else if (!m_loggedFailure) {
        logLine("cannot connect to %s: %s", m_name.socketPath.c_str(), std::strerror(connectError));
        m_loggedFailure = true;
    }
    unlock();
    return outcome;
}

// False also when not listening or when the file is gone; lstat looks at the path itself, not at a
// link's target.
bool Rendezvous::stillOwnsFile() const {
    struct stat info;
    return m_listenFd >= 0 && ::lstat(m_name.socketPath.c_str(), &info) == 0 && info.st_dev == m_fileDev &&
           info.st_ino == m_fileIno;
}

void Rendezvous::stopListening() {
    if (m_listenFd < 0) return;
    // The lock is not needed here: while this end listens, an end that meets
    // connects to it rather than replace the file. So a lock that another
    // process keeps does not keep the file from going.
    const bool locked = tryLock();
    if (stillOwnsFile()) ::unlink(m_name.socketPath.c_str());
    if (locked) unlock();
    ::close(m_listenFd);
    m_listenFd = -1;
}

}  // namespace tessel
