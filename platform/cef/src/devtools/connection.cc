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

#include "link.h"

namespace devtools {
namespace {

std::string Serialize(const Json::Value& value) { return engine::ToJson(value); }

}  // namespace

Connection::Connection(int toEngine, int fromEngine, Poster post)
    : m_toEngine(toEngine), m_fromEngine(fromEngine), m_post(std::move(post)) {
    fcntl(m_fromEngine, F_SETFL, fcntl(m_fromEngine, F_GETFL) | O_NONBLOCK);
}

Connection::~Connection() {
    Close();
    m_watch.reset();
    if (m_fromEngine >= 0) ::close(m_fromEngine);
}

void Connection::Start(std::function<void()> onClosed) {
    m_onClosed = std::move(onClosed);
    m_watch.reset(new engine::FdWatch(m_fromEngine, [this] { OnReadable(); }));
}

void Connection::Send(const std::string& sessionId, const std::string& method, const Json::Value& params,
                      Reply reply) {
    Json::Value message(Json::objectValue);
    int id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        id = m_nextId++;
        if (reply) m_pending[id] = reply;
    }
    message["id"] = id;
    message["method"] = method;
    if (!params.isNull()) message["params"] = params;
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    std::string text = Serialize(message);
    if (engine::Tracing())
        std::fprintf(stderr, "[devtools %lld] > %.2000s\n", engine::TraceMicros(), text.c_str());
    text.push_back('\0');

    bool written = false;
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        if (m_toEngine >= 0) written = engine::WriteAll(m_toEngine, text.data(), text.size(), false);
    }
    if (!written) {
        Reply failed;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_pending.find(id);
            if (it != m_pending.end()) {
                failed = it->second;
                m_pending.erase(it);
            }
        }
        if (failed) {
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

void Connection::Close() {
    std::lock_guard<std::mutex> lock(m_writeLock);
    if (m_toEngine >= 0) {
        ::close(m_toEngine);
        m_toEngine = -1;
    }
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
        if (static_cast<size_t>(n) < sizeof chunk) break;
    }
    std::vector<std::string> messages;
    size_t start = 0;
    for (;;) {
        size_t end = m_buffer.find('\0', start);
        if (end == std::string::npos) break;
        messages.push_back(m_buffer.substr(start, end - start));
        start = end + 1;
    }
    m_buffer.erase(0, start);
    // A handler may close the connection; what it read is still handled.
    for (const std::string& m : messages) Dispatch(m);
    if (closed && !m_closed) {
        m_closed = true;
        m_watch.reset();
        FailPending("the engine closed its pipe");
        if (m_onClosed) m_post(m_onClosed);
    }
}

void Connection::Dispatch(const std::string& text) {
    if (engine::Tracing())
        std::fprintf(stderr, "[devtools %lld] < %.2000s\n", engine::TraceMicros(), text.c_str());
    Json::Value message;
    if (!engine::FromJson(text, message) || !message.isObject()) return;
    if (message.isMember("id")) {
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_pending.find(message["id"].asInt());
            if (it == m_pending.end()) return;
            reply = it->second;
            m_pending.erase(it);
        }
        if (message.isMember("error")) {
            Error error{message["error"]["code"].asInt(), message["error"]["message"].asString()};
            reply(Json::Value(), &error);
        } else {
            reply(message["result"], nullptr);
        }
        return;
    }
    std::string sessionId = message.get("sessionId", "").asString();
    EventSink sink;
    {
        std::lock_guard<std::mutex> lock(m_sinks->lock);
        auto it = m_sinks->map.find(sessionId);
        if (it == m_sinks->map.end()) return;
        sink = it->second;
    }
    sink(message["method"].asString(), message["params"]);
}

void Connection::FailPending(const std::string& why) {
    std::map<int, Reply> pending;
    {
        std::lock_guard<std::mutex> lock(m_lock);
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
