#pragma once

// The channel between the browser process and its renderer process: a
// connected Unix stream socket carrying JSON objects, each after a 4-byte
// little-endian length. The socket is read on the main run loop, so each
// object reaches the handler there, in order, with no thread in between;
// sends may come from any thread.

#include <json/json.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fd_watch.h"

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
    // Writes at once, and never waits for an answer: a busy wait here would
    // hold the CPU on which the woken peer is about to run.
    bool Send(const Json::Value& message);
    // Ends both directions; the reader sees the end and reports it.
    void Shutdown();

private:
    void OnReadable();

    int m_fd;
    Handler m_onMessage;
    std::function<void()> m_onClosed;
    std::unique_ptr<FdWatch> m_watch;
    std::string m_buffer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::mutex m_writeLock;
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
