#pragma once

// The listening end of a block channel. It binds a Unix-domain stream socket
// at a path and accepts connections one after the other, pausing
// kIpcRearmMilliseconds after each accept. The connection accepted last is
// the current one: `send` queues blocks on it. Blocks arriving on any
// connection, also on one that a later accept has replaced, reach the
// callback until that connection ends.
//
// onChannelConnected runs while the connection lock is held, so that a send
// goes wholly to the old or wholly to the new connection: that callback must
// not call `send` on the same channel. The other callbacks may.

#include <sys/types.h>

#include <functional>
#include <memory>

#include "ipc/TesselBase.h"

// Decides from the kernel's credentials of a connecting peer (SO_PEERCRED)
// whether it may use the channel. Runs on the loop thread before any callback;
// a refused peer is closed with a log line and never reaches the callback. A
// check that throws refuses.
using IpcPeerCheck = std::function<bool(uid_t uid, pid_t pid)>;

class AsyncServerIpcPriv;

class AsyncServerIpc : public TesselBase {
public:
    // Binds and listens (backlog 128) under a fresh name beside `path`, with
    // the socket file's mode 0777 so that any local user can connect, then
    // renames that file onto `path`, replacing a file or a link there and
    // swapping out a folder tree (SocketFile.h); starts the first accept and
    // the loop thread. Without a `peerCheck` every peer is accepted. Throws
    // std::system_error: std::errc::filename_too_long for a path longer than
    // kIpcMaxPathLength bytes, std::errc::invalid_argument for a null
    // argument, and the system's error with the failed step ("open",
    // "set_option", "bind", "listen") as its text.
    AsyncServerIpc(const char* path, IPCCallback* callback, IpcPeerCheck peerCheck = nullptr);
    // Stops the loop, waits for its thread, closes the listening socket and
    // drops the current connection. The socket file stays at the path.
    ~AsyncServerIpc() override;

    AsyncServerIpc(const AsyncServerIpc&) = delete;
    AsyncServerIpc& operator=(const AsyncServerIpc&) = delete;

    // Blocks sent on the current connection that are not yet written to the
    // socket; 0 before the first connection and once it has ended.
    int queuedBlocks() const;

    const char* name() const override;
    void send(const char* data, int len) override;
    BulkSend sendBulk(std::initializer_list<std::string_view> messages) override;
    void stop() override;
    void destroy() override;

private:
    std::unique_ptr<AsyncServerIpcPriv> m_priv;
};
