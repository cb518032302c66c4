#pragma once

// The connecting end of a block channel. After `start()` its loop thread
// connects to the socket path, retrying every kIpcRearmMilliseconds while
// nobody listens; once connected it reads one whole block at a time with the
// same pause between reads. When the peer ends the connection, or reading
// from it fails, it reports onChannelDisconnected and connects again at once
// on a fresh socket. Blocks sent while not connected are lost.

#include <memory>

#include "ipc/TesselBase.h"

class AsyncClientIpcPriv;

class AsyncClientIpc : public TesselBase {
public:
    // Keeps the path and the callback; nothing connects until start(). Throws
    // std::system_error: std::errc::filename_too_long for a path longer than
    // kIpcMaxPathLength bytes, std::errc::invalid_argument for a null argument.
    AsyncClientIpc(const char* path, IPCCallback* callback);
    ~AsyncClientIpc() override;

    AsyncClientIpc(const AsyncClientIpc&) = delete;
    AsyncClientIpc& operator=(const AsyncClientIpc&) = delete;

    // Starts the loop thread, which issues the first connect. Later calls do nothing.
    void start();

    // Blocks sent on the current connection that are not yet written to the
    // socket; 0 while not connected. Lets a short-lived sender wait before it
    // ends the channel, which abandons what is still queued.
    int queuedBlocks() const;

    const char* name() const override;
    void send(const char* data, int len) override;
    void stop() override;
    void destroy() override;

private:
    std::unique_ptr<AsyncClientIpcPriv> m_priv;
};
