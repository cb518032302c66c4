#pragma once

// The block channel: a named Unix-domain stream socket carrying fixed
// kIpcBlockSize-byte blocks (IpcBlock.h). A channel owns one event-loop
// thread; every callback of the channel runs on it, one at a time. `send`,
// `sendBulk`, `stop` and `destroy` may be called from any thread (`destroy`
// not from the loop thread itself, since it waits for that thread to end).

#include <initializer_list>
#include <string_view>

// What sendBulk did with its messages.
enum class BulkSend {
    Queued,  // all of them, one block each, in order
    Full,    // none: the lane has no room for all of them; onBulkRoom follows
    NoPeer,  // none: no peer is connected to take them
};

// The channel interface, implemented by AsyncClientIpc and AsyncServerIpc.
class TesselBase {
public:
    virtual ~TesselBase() {}

    // The socket path given at construction; valid while the channel exists.
    virtual const char* name() const = 0;
    // Queues one block of `len` message bytes followed by zero bytes. `data`
    // may be reused once this returns. A `len` outside 1..kIpcBlockSize sends
    // nothing. There is no result: delivery is never confirmed.
    virtual void send(const char* data, int len) = 0;
    // Queues `messages` as consecutive blocks of the bulk lane, all of them or
    // none, for what may come in floods: they go out behind every block of
    // `send` and fill a short queue of their own, which refuses what does not
    // fit rather than drop it, so that the sender can hold its own peer back
    // until onBulkRoom. Each message follows the length rule of `send`. A
    // channel without such a lane sends them as `send` does.
    virtual BulkSend sendBulk(std::initializer_list<std::string_view> messages) {
        for (std::string_view message : messages) send(message.data(), static_cast<int>(message.size()));
        return BulkSend::Queued;
    }
    // Stops the event loop: no callback runs afterwards, pending operations are
    // abandoned and the loop thread ends. Safe inside a callback.
    virtual void stop() = 0;
    // Stops the loop if it runs, waits for the loop thread and deletes the channel.
    virtual void destroy() = 0;
};

// Receiver of a channel's events, supplied by the channel's user. The channel
// keeps the pointer and never frees it: the object must outlive the channel.
class IPCCallback {
public:
    virtual ~IPCCallback() {}

    // One whole block arrived; `data` holds `len` (= kIpcBlockSize) bytes and
    // stays valid only until the call returns. The message ends at its first
    // zero byte, or at `len` when there is none.
    virtual void onMessageReceived(const TesselBase* channel, const char* data, int len) = 0;
    // A connection to the peer exists now.
    virtual void onChannelConnected(const TesselBase* channel) = 0;
    // The peer closed or reset the connection, or reading from it failed.
    virtual void onChannelDisconnected(const TesselBase* channel) = 0;
    // The bulk lane, which refused a sendBulk since the last call, has room
    // again (half of it is free). It may come more often than needed.
    virtual void onBulkRoom(const TesselBase* channel) { (void)channel; }
};
