#pragma once

// The one owner of the engine's DevTools pipe. Commands go out on one
// descriptor as NUL-terminated JSON objects; replies and events come back on
// the other. A reader thread splits and parses them; each is then handed to
// the owner's loop through `post`, in arrival order. Replies are routed by
// their id to the callback given with the command, events by their session
// to that session's sink ("" is the browser's own session). Nothing above
// this file and session.h sees JSON or message ids.

#include <json/json.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fd_watch.h"

namespace devtools {

struct Error {
    int code = 0;
    std::string message;
};

class Connection {
public:
    typedef std::function<void(std::function<void()>)> Poster;
    // `error` is null on success; `result` is then the command's result.
    typedef std::function<void(const Json::Value& result, const Error* error)> Reply;
    typedef std::function<void(const std::string& method, const Json::Value& params)> EventSink;

    // Takes ownership of both descriptors.
    Connection(int toEngine, int fromEngine, Poster post);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts reading. `onClosed` is posted once when the engine's end closes.
    // `post` runs a task on a later turn of the main loop.
    void Start(std::function<void()> onClosed);

    // From any thread. A command that cannot be written, or that is still
    // waiting when the pipe closes, gets an error reply.
    void Send(const std::string& sessionId, const std::string& method, const Json::Value& params,
              Reply reply = nullptr);

    void SetSessionSink(const std::string& sessionId, EventSink sink);
    void RemoveSession(const std::string& sessionId);

    // Closes the command descriptor; the engine ends when it sees it close.
    void Close();
    bool IsOpen() const { return !m_closed.load(); }

private:
    void OnReadable();
    void Dispatch(const std::string& text);
    void FailPending(const std::string& why);

    int m_toEngine;
    int m_fromEngine;
    Poster m_post;
    std::unique_ptr<engine::FdWatch> m_watch;
    std::string m_buffer;
    std::function<void()> m_onClosed;
    std::atomic<bool> m_closed{false};

    std::mutex m_writeLock;  // one command written at a time
    std::mutex m_lock;       // guards the maps and the id
    int m_nextId = 1;
    std::map<int, Reply> m_pending;
    // Shared with the posted events, which may run after the connection is gone.
    struct Sinks {
        std::mutex lock;
        std::map<std::string, EventSink> map;
    };
    std::shared_ptr<Sinks> m_sinks = std::make_shared<Sinks>();
};

}  // namespace devtools
