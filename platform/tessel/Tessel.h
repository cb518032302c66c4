#pragma once

// Named message channels between two processes of the same user.
//
// Two endpoints that are created with the same channel name and the same peer
// identity find each other by themselves, whichever starts first, and exchange
// typed byte messages: each message arrives whole, with its type, as one
// OnMessageReceived, in the order it was sent. When the peer goes away the
// channel reports OnChannelDisconnected and waits for it to come back, as
// often as it takes.
//
// Threads: every channel owns one thread. All callbacks of a channel run on
// it, one at a time, never on the thread that created or sends on the channel.
// Send, isRemoteConnected and waitForSendQueueEmpty may be called from any
// thread, a callback included.
//
// Only a process of the same user can be the peer; the peer identity is a name,
// not a secret, and may hold any text (it never steers a file path).
//
// Delivery across a peer's going away: when the peer closes normally (it
// deletes its channel, or its process exits through it), every message that
// Send took before the peer's close was seen is delivered to the peer, once,
// before it closes, as long as the peer keeps answering; from the moment the
// close is seen Send gives false and isRemoteConnected false, so a caller that
// keeps what Send refused and sends it on the next connection (as the
// launcher's manager does) loses nothing and repeats nothing. A peer that is
// killed, stopped, or silent while it is closed loses what Send took but it had
// not read: at most what the two sockets hold and this end had queued. Nothing
// is ever delivered twice: there is no resending below Send.
//
// Bounds: what waits for a peer that does not read is held to kMaxQueuedLength
// bytes; past it Send refuses (gives false) rather than take more. A peer that
// announces a message above kMaxMessageLength loses its connection; a series of
// them is logged once, with its count when it ends.
//
// Typical use:
//   class Receiver : public Callback { ... };
//   Tessel* channel = new Tessel("Video", elementId, &receiver);
//   if (channel->isRemoteConnected()) channel->Send(bytes, length, 'fram');
//   delete channel;  // flushes, closes; no callback runs afterwards

#include <memory>

class Tessel;

// The events of one channel, implemented by its owner. The channel keeps the
// pointer and never frees it; the object must outlive the channel. Instances
// are never deleted through this interface.
class Callback {
public:
    // One message of `length` bytes and its `type`, exactly as the peer passed
    // them to Send. `data` is valid only until the call returns. The result is
    // not used by the channel.
    virtual bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) = 0;
    // The peer is connected; `peerPid` is its process id as the system
    // reports it for the connection. isRemoteConnected() is true from here on.
    virtual void OnChannelConnected(const Tessel* channel, int peerPid) = 0;
    // The peer went away (it closed the channel, exited or broke the wire
    // format). The channel waits for it to come back.
    virtual void OnChannelDisconnected(const Tessel* channel) = 0;

protected:
    ~Callback() = default;
};

namespace tessel {
class TesselEndpoint;
}

class Tessel {
public:
    // The largest message Send accepts and a receiver takes: 128 MiB. A peer
    // announcing more loses its connection (logged); nothing else is lost.
    static constexpr int kMaxMessageLength = 128 * 1024 * 1024;
    // The most that waits in this end for a peer that does not read: 32 MiB,
    // beyond what the socket holds. A message is always taken when nothing
    // waits, so one above the bound can still be sent.
    static constexpr int kMaxQueuedLength = 32 * 1024 * 1024;

    // Opens this end of the channel `channelName` with the peer `peerId` and
    // starts connecting in the background; events go to `callback`. Null
    // names count as empty texts.
    Tessel(const char* channelName, const char* peerId, Callback* callback);

    // Closes the channel and returns once no callback runs and none will.
    // The close sends what Send took and tells the peer that this end
    // closes; messages the peer had sent before it saw that still arrive,
    // through OnMessageReceived on the channel's thread, while the peer
    // answers. The caller never waits for a peer that does not answer (it is
    // stopped or hung: a tenth of a second without a byte either way, or two
    // seconds in all): the channel's thread then finishes the close alone,
    // still sending what Send took while the peer reads, and delivers nothing
    // more. A process that exits, or a plug-in bundle that is unloaded, waits
    // for such closes: two seconds at most for a peer that takes nothing.
    // Deleting a channel from inside one of its own callbacks is allowed: it
    // then closes on its own thread right after that callback returns,
    // calling nothing more.
    ~Tessel();

    Tessel(const Tessel&) = delete;
    Tessel& operator=(const Tessel&) = delete;

    // Takes `length` bytes at `data` and `type` for the peer; `data` may be
    // reused once it returns. What the system cannot take at once is copied
    // and sent in the background; a message of 64 KiB or more sent from a
    // thread other than the channel's first holds that thread while the peer
    // reads, up to half a second. False, with nothing of the message taken,
    // when the peer is not connected, when kMaxQueuedLength bytes would wait
    // for it (a peer that does not read: the first refusal and their count
    // are logged), or for a negative length, a null `data` with a non-zero
    // length or a length above kMaxMessageLength.
    bool Send(const void* data, int length, unsigned type);

    // True while the peer is connected: from just before OnChannelConnected
    // (so that the callback may send) until the peer is seen closing or gone.
    bool isRemoteConnected() const;

    // Waits until everything taken by Send has been handed to the system, at
    // most `timeoutMs` milliseconds. False when the time ran out or the peer
    // went away with messages still queued.
    bool waitForSendQueueEmpty(unsigned timeoutMs);

private:
    std::shared_ptr<tessel::TesselEndpoint> m_endpoint;
};
