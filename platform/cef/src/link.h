#pragma once

// The channel between the browser process and its renderer process: a
// connected Unix stream socket carrying JSON objects, each after a 4-byte
// little-endian length. A reader thread hands each object to the owner's
// loop through `post`, in order; sends may come from any thread.

#include <json/json.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class Link {
public:
    typedef std::function<void(std::function<void()>)> Poster;
    typedef std::function<void(const Json::Value&)> Handler;

    // Takes ownership of `fd`.
    Link(int fd, Poster post);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void Start(Handler onMessage, std::function<void()> onClosed);
    bool Send(const Json::Value& message);
    // Ends both directions; the reader sees the end and reports it.
    void Shutdown();

private:
    void ReadLoop();

    int m_fd;
    Poster m_post;
    Handler m_onMessage;
    std::function<void()> m_onClosed;
    std::thread m_reader;
    std::mutex m_writeLock;
};

// Compact JSON text of `value` and back.
std::string ToJson(const Json::Value& value);
bool FromJson(const std::string& text, Json::Value& value);

}  // namespace engine
