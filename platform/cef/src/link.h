#pragma once

// The channel between the browser process and its renderer process: a
// connected Unix stream socket carrying JSON objects, each after a 4-byte
// little-endian length. The socket is read on the main run loop, so each
// object reaches the handler there, in order, with no thread in between;
// sends may come from any thread and never wait for the peer (out_queue.h).
// A peer that stops reading, or that sends a frame longer than any message
// of the channel, is a closed peer.

#include <json/json.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fd_watch.h"
#include "out_queue.h"

namespace engine {

class Link {
public:
    typedef std::function<void(const Json::Value&)> Handler;

    // Takes ownership of `fd`.
    explicit Link(int fd);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // `onClosed` runs once, on a later turn of the loop, when the other end
    // has gone; the handler hears nothing after it.
    void Start(Handler onMessage, std::function<void()> onClosed);
    // Queues the message and writes what the socket takes at once; never
    // waits for the peer, nor for an answer (a busy wait here would hold the
    // CPU on which the woken peer is about to run). False when the link is
    // closed.
    bool Send(const Json::Value& message);
    // Ends both directions; the reader sees the end and reports it.
    void Shutdown();

    // The longest frame either end sends or takes.
    static const size_t kMaxFrame = 64u << 20;
    // What may wait for a peer that reads slowly before it counts as stopped.
    static const size_t kMaxWaiting = 64u << 20;

private:
    void OnReadable();
    // `why` is null for a peer that closed in order.
    void ReportClosed(const char* why);

    int m_fd;
    Handler m_onMessage;
    std::function<void()> m_onClosed;
    std::unique_ptr<FdWatch> m_watch;
    std::unique_ptr<OutQueue> m_out;
    std::string m_buffer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_closed = false;
};

// VORN_ENGINE_TRACE=1: the protocol and the renderer channel are copied to
// standard error, each line stamped with a microsecond clock.
bool Tracing();
long long TraceMicros();

// Writes all of `data`, again after a signal. On a socket, a peer that has
// gone is an error rather than a SIGPIPE.
bool WriteAll(int fd, const char* data, size_t size, bool socket);

// Compact JSON text of `value` and back.
std::string ToJson(const Json::Value& value);
bool FromJson(const std::string& text, Json::Value& value);
bool FromJson(const char* text, size_t size, Json::Value& value);

}  // namespace engine
