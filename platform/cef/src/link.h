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
    bool Send(const Json::Value& message);
    // Sends a message the other end answers at once (a query, a process
    // message): once the current turn of the main loop is done, the link
    // watches for the answer for a short while before the loop sleeps, which
    // saves a wake-up on each hop of a query's round trip.
    bool SendExpectingAnswer(const Json::Value& message);
    // Ends both directions; the reader sees the end and reports it.
    void Shutdown();

private:
    void OnReadable();
    void Linger();

    int m_fd;
    Handler m_onMessage;
    std::function<void()> m_onClosed;
    std::unique_ptr<FdWatch> m_watch;
    std::string m_buffer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_lingerQueued = false;
    std::mutex m_writeLock;
};

// Compact JSON text of `value` and back.
std::string ToJson(const Json::Value& value);
bool FromJson(const std::string& text, Json::Value& value);

}  // namespace engine
