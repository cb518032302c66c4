#include "devtools/connection.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace devtools {
namespace {

// VORN_ENGINE_TRACE=1 copies the protocol traffic to standard error.
bool Tracing() {
    static const bool on = [] {
        const char* v = getenv("VORN_ENGINE_TRACE");
        return v && *v && *v != '0';
    }();
    return on;
}

std::string Serialize(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Connection::Connection(int toEngine, int fromEngine, Poster post)
    : m_toEngine(toEngine), m_fromEngine(fromEngine), m_post(std::move(post)) {}

Connection::~Connection() {
    Close();
    m_stop = true;
    if (m_reader.joinable()) m_reader.join();
    if (m_fromEngine >= 0) ::close(m_fromEngine);
}

void Connection::Start(std::function<void()> onClosed) {
    m_onClosed = std::move(onClosed);
    m_reader = std::thread([this] { ReadLoop(); });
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
    if (Tracing()) std::fprintf(stderr, "[devtools] > %.2000s\n", text.c_str());
    text.push_back('\0');

    bool written = false;
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        if (m_toEngine >= 0) written = WriteAll(m_toEngine, text.data(), text.size());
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

void Connection::ReadLoop() {
    std::string buffer;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        // Polled, so that a descriptor some grandchild of the engine still
        // holds open cannot keep the reader (and the destructor) waiting.
        struct pollfd pfd = {m_fromEngine, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 100);
        if (m_stop) break;
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        ssize_t n = ::read(m_fromEngine, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk.data(), static_cast<size_t>(n));
        size_t start = 0;
        for (;;) {
            size_t end = buffer.find('\0', start);
            if (end == std::string::npos) break;
            Dispatch(buffer.substr(start, end - start));
            start = end + 1;
        }
        buffer.erase(0, start);
    }
    m_closed = true;
    FailPending("the engine closed its pipe");
    if (m_onClosed) m_post(m_onClosed);
}

void Connection::Dispatch(const std::string& text) {
    if (Tracing()) std::fprintf(stderr, "[devtools] < %.2000s\n", text.c_str());
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value message;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &message, &errors) || !message.isObject()) {
        return;
    }
    if (message.isMember("id")) {
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_pending.find(message["id"].asInt());
            if (it == m_pending.end()) return;
            reply = it->second;
            m_pending.erase(it);
        }
        auto shared = std::make_shared<Json::Value>(std::move(message));
        m_post([reply, shared] {
            const Json::Value& m = *shared;
            if (m.isMember("error")) {
                Error error{m["error"]["code"].asInt(), m["error"]["message"].asString()};
                reply(Json::Value(), &error);
            } else {
                reply(m["result"], nullptr);
            }
        });
        return;
    }
    std::string sessionId = message.get("sessionId", "").asString();
    auto shared = std::make_shared<Json::Value>(std::move(message));
    // The sink is looked up on the loop, so a session removed meanwhile
    // hears nothing more.
    std::shared_ptr<Sinks> sinks = m_sinks;
    m_post([sinks, sessionId, shared] {
        EventSink sink;
        {
            std::lock_guard<std::mutex> lock(sinks->lock);
            auto it = sinks->map.find(sessionId);
            if (it == sinks->map.end()) return;
            sink = it->second;
        }
        sink((*shared)["method"].asString(), (*shared)["params"]);
    });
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
