/*
 * Writes commands to the engine's pipe and hands what comes back to callbacks. Send files the
 * callback under a fresh id and queues the text; OnReadable cuts the incoming bytes at NULs and
 * passes each piece to Dispatch, which finds the callback by id or the sink by session. When the
 * pipe ends or is given up, the callbacks still waiting are posted an error. The pending map and
 * the sink map have separate locks, and both are released before a callback runs.
 */
#include "devtools/connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "json_read.h"
#include "link.h"

namespace devtools {
namespace {

std::string Serialize(const Json::Value& value) { return engine::ToJson(value); }

}  // namespace

Connection::Connection(int toEngine, int fromEngine, Poster post)
    : m_toEngine(toEngine), m_fromEngine(fromEngine), m_post(std::move(post)) {
    // Without O_NONBLOCK the read loop in OnReadable would block the main loop once the pipe is
    // empty.
    fcntl(m_fromEngine, F_SETFL, fcntl(m_fromEngine, F_GETFL) | O_NONBLOCK);
}

Connection::~Connection() {
    Close();
    // The watch goes before its descriptor is closed, so it cannot be left watching a number the
    // system may hand out again.
    m_watch.reset();
    m_out.reset();
    if (m_fromEngine >= 0) ::close(m_fromEngine);
}

void Connection::Start(std::function<void()> onClosed) {
    m_onClosed = std::move(onClosed);
    m_out.reset(new engine::OutQueue(m_toEngine, false, kMaxWaiting,
                                     [this] { OnLost("the engine stopped reading its pipe"); }));
    m_watch.reset(new engine::FdWatch(m_fromEngine, [this] { OnReadable(); }));
}

void Connection::Send(const std::string& sessionId, const std::string& method, Json::Value params,
                      Reply reply) {
    Json::Value message(Json::objectValue);
    int id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        id = m_nextId++;
        // The callback is filed before the text is written, because the answer may be read on
        // another thread before Write returns.
        if (reply) m_pending[id] = reply;
    }
    message["id"] = id;
    message["method"] = method;
    if (!params.isNull()) message["params"] = std::move(params);
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    std::string text = Serialize(message);
    if (engine::Tracing())
        std::fprintf(stderr, "[devtools %lld] > %.2000s\n", engine::TraceMicros(), text.c_str());
    text.push_back('\0');

    bool written = m_out && !m_closed && m_out->Write(std::move(text));
    if (!written) {
        Reply failed;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // FailPending may have taken the entry in the meantime. Whoever removes it under the
            // lock is the one that answers, so the callback gets one error and not two.
            auto it = m_pending.find(id);
            if (it != m_pending.end()) {
                failed = it->second;
                m_pending.erase(it);
            }
        }
        if (failed) {
            // The failure is posted rather than called here, so the caller's callback does not run
            // inside its own Send.
            m_post([failed] {
                Error error{-1, "the engine's pipe is closed"};
                failed(Json::Value(), &error);
            });
        }
    }
}

void Connection::SetSessionSink(const std::string& sessionId, EventSink sink) {
    std::lock_guard<std::mutex> lock(m_sinks->lock);
    m_sinks->map[sessionId] = std::move(sink);
}

void Connection::RemoveSession(const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(m_sinks->lock);
    m_sinks->map.erase(sessionId);
}

// Leaves m_closed alone: the reading side stays up, so replies and the end of the pipe are still
// handled. A second call finds -1 and closes nothing.
void Connection::Close() {
    // The queue is closed first: once it is, nothing writes to the number.
    if (m_out) m_out->Close();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_toEngine >= 0) {
        ::close(m_toEngine);
        m_toEngine = -1;
    }
}

void Connection::OnLost(const std::string& why) {
    if (m_closed) return;
    std::fprintf(stderr, "[engine] %s; it counts as closed\n", why.c_str());
    // The flag is set before the waiting callbacks are failed, so a Send made after this point is
    // refused and gets its own error.
    m_closed = true;
    m_watch.reset();
    if (m_out) m_out->Close();
    FailPending(why);
    if (m_onClosed) m_post(m_onClosed);
}

void Connection::OnReadable() {
    char chunk[65536];
    bool closed = false;
    for (;;) {
        ssize_t n = ::read(m_fromEngine, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            closed = true;
            break;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
        // A short read means the pipe was drained for now. If the engine has closed its end, a
        // later read returns 0 and shows it.
        if (static_cast<size_t>(n) < sizeof chunk) break;
    }
    // Each message is parsed where it lies in the buffer, then the buffer
    // drops what was handled. A handler may close the connection; what was
    // read is still handled.
    size_t start = 0;
    for (;;) {
        size_t end = m_buffer.find('\0', start);
        if (end == std::string::npos) break;
        Dispatch(m_buffer.data() + start, end - start);
        start = end + 1;
    }
    m_buffer.erase(0, start);
    // What remains here is the start of one unfinished message, so the limit applies to that and
    // not to a burst of complete ones.
    if (m_buffer.size() > kMaxMessage) {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        OnLost("the engine sent a message longer than any of its protocol");
        return;
    }
    // This comes after the dispatch loop, so replies that arrived just before the end reach their
    // callbacks instead of being failed.
    if (closed && !m_closed) {
        m_closed = true;
        m_watch.reset();
        FailPending("the engine closed its pipe");
        if (m_onClosed) m_post(m_onClosed);
    }
}

void Connection::Dispatch(const char* text, size_t size) {
    if (engine::Tracing())
        std::fprintf(stderr, "[devtools %lld] < %.2000s\n", engine::TraceMicros(),
                     std::string(text, size < 2000 ? size : 2000).c_str());
    Json::Value message;
    if (!engine::FromJson(text, size, message) || !message.isObject()) {
        engine::NoteDropped("devtools", "a message that is not a JSON object");
        return;
    }
    // A message with an id answers a command; one without is an event.
    if (const Json::Value* idValue = engine::json::Member(message, "id")) {
        int id;
        if (!idValue->isInt() || !engine::json::Int(message, "id", id)) {
            engine::NoteDropped("devtools", "a reply whose id is not a number");
            return;
        }
        Error error;
        bool failed = false;
        if (const Json::Value* e = engine::json::Member(message, "error")) {
            failed = true;
            if (!e->isObject() || !engine::json::OptionalInt(*e, "code", error.code, -1) ||
                !engine::json::OptionalString(*e, "message", error.message)) {
                // An error that cannot be read still fails the command, so its caller is not left
                // waiting.
                error.code = -1;
                error.message = "a malformed error";
            }
        }
        const Json::Value* result = engine::json::OptionalObject(message, "result");
        if (!failed && !result) {
            engine::NoteDropped("devtools", "a reply whose result is not an object");
            failed = true;
            error = Error{-1, "a malformed result"};
        }
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_pending.find(id);
            // Commands sent without a callback have no entry, so their replies end here.
            if (it == m_pending.end()) return;
            reply = it->second;
            m_pending.erase(it);
        }
        // The lock is released by now, because the callback may call Send, which takes the same
        // non-recursive mutex.
        if (failed)
            reply(Json::Value(), &error);
        else
            reply(*result, nullptr);
        return;
    }
    std::string sessionId, method;
    const Json::Value* params = engine::json::OptionalObject(message, "params");
    if (!engine::json::OptionalString(message, "sessionId", sessionId) ||
        !engine::json::String(message, "method", method) || !params) {
        engine::NoteDropped("devtools",
                            "an event without a method, a session or parameters of the right type");
        return;
    }
    // The sink is copied out and called without the lock, so a handler may set or remove sinks,
    // even its own.
    EventSink sink;
    {
        std::lock_guard<std::mutex> lock(m_sinks->lock);
        auto it = m_sinks->map.find(sessionId);
        if (it == m_sinks->map.end()) return;
        sink = it->second;
    }
    sink(method, *params);
}

void Connection::FailPending(const std::string& why) {
    std::map<int, Reply> pending;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The swap empties the map in one step under the lock, so no callback can be taken both
        // here and by Dispatch.
        pending.swap(m_pending);
    }
    for (auto& entry : pending) {
        Reply reply = entry.second;
        m_post([reply, why] {
            Error error{-1, why};
            reply(Json::Value(), &error);
        });
    }
}

}  // namespace devtools
