#pragma once

// The one owner of the engine's DevTools pipe. Commands go out on one
// descriptor as NUL-terminated JSON objects, through a queue that never
// waits for the engine (out_queue.h); replies and events come back on the
// other and are read on the main run loop, in arrival order. A message of
// the wrong shape is dropped with a log line. An engine that stops reading,
// or sends a message longer than any the protocol has, counts as closed. Replies are routed by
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
#include "out_queue.h"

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
    // `params` is taken over: a large one (a script, a body) is not copied.
    void Send(const std::string& sessionId, const std::string& method, Json::Value params,
              Reply reply = nullptr);

    void SetSessionSink(const std::string& sessionId, EventSink sink);
    void RemoveSession(const std::string& sessionId);

    // Closes the command descriptor; the engine ends when it sees it close.
    void Close();
    bool IsOpen() const { return !m_closed.load(); }

    // The longest message the engine may send (a screenshot, a paused
    // request with its body) and what may wait for an engine that reads
    // slowly before it counts as stopped.
    static const size_t kMaxMessage = 256u << 20;
    static const size_t kMaxWaiting = 256u << 20;

private:
    void OnReadable();
    void Dispatch(const char* text, size_t size);
    void FailPending(const std::string& why);
    void OnLost(const std::string& why);

    int m_toEngine;
    int m_fromEngine;
    Poster m_post;
    std::unique_ptr<engine::FdWatch> m_watch;
    std::string m_buffer;
    std::function<void()> m_onClosed;
    std::atomic<bool> m_closed{false};

    std::unique_ptr<engine::OutQueue> m_out;
    std::mutex m_lock;  // guards the maps and the id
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
