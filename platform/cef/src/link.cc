/*
 * Carries JSON messages over a socket as frames: a four-byte length, then the text. Send builds a
 * frame and hands it to the OutQueue; the FdWatch calls OnReadable, which gathers bytes in
 * m_buffer and passes each whole message to the handler. Both helpers are made by Start, and
 * before it Send returns false. A hangup, a read error, an oversized frame or a failing queue ends
 * in ReportClosed, which acts once.
 */
#include "link.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "json_read.h"
#include "main_loop.h"

namespace engine {

bool Tracing() {
    // Read once per process. Only the first character counts: "1" turns tracing on, while "0",
    // "01" and an empty value leave it off.
    static const bool on = [] {
        const char* v = getenv("VORN_ENGINE_TRACE");
        return v && *v && *v != '0';
    }();
    return on;
}

long long TraceMicros() {
    // The remainder keeps the stamp to eight digits, so it wraps to 0 every 100 seconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() %
           100000000;
}

// A call may take only part of the data, so the loop goes on from where it stopped. False can
// therefore follow a partial write.
bool WriteAll(int fd, const char* data, size_t size, bool socket) {
    while (size > 0) {
        ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One writer and one reader a thread: making them costs more than a small
// message does.
std::string ToJson(const Json::Value& value) {
    static thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

bool FromJson(const std::string& text, Json::Value& value) {
    return FromJson(text.data(), text.size(), value);
}

bool FromJson(const char* text, size_t size, Json::Value& value) {
    static thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    std::string errors;
    return reader->parse(text, text + size, &value, &errors);
}

void NoteDropped(const char* where, const std::string& why) {
    static std::atomic<unsigned long> count{0};
    unsigned long n = ++count;
    // Messages 1 to 20 are written, 21 to 999 are silent, then 1000, 2000 and so on appear.
    if (n > 20 && n % 1000 != 0) return;
    std::fprintf(stderr, "[engine] %s: dropped %.200s%s (%lu dropped so far)\n", where, why.c_str(),
                 why.size() > 200 ? "..." : "", n);
}

Link::Link(int fd) : m_fd(fd) {}

Link::~Link() {
    *m_alive = false;
    // The watch and the queue both use m_fd, so they go before it is closed and its number can be
    // reused.
    m_watch.reset();
    m_out.reset();
    ::close(m_fd);
}

void Link::Start(Handler onMessage, std::function<void()> onClosed) {
    m_onMessage = std::move(onMessage);
    m_onClosed = std::move(onClosed);
    // Captured by value, the flag outlives the link, so a late callback sees false before it
    // touches `this`.
    std::shared_ptr<bool> alive = m_alive;
    m_out.reset(new OutQueue(m_fd, true, kMaxWaiting, [this, alive] {
        if (*alive) ReportClosed("the peer stopped reading");
    }));
    m_watch.reset(new FdWatch(m_fd, [this] { OnReadable(); }));
}

bool Link::Send(const Json::Value& message) {
    std::string body = ToJson(message);
    if (Tracing()) std::fprintf(stderr, "[link %d %lld] > %.200s\n", getpid(), TraceMicros(), body.c_str());
    if (body.size() > kMaxFrame) {
        NoteDropped("link", "a message of " + std::to_string(body.size()) + " bytes, longer than a frame");
        return false;
    }
    uint32_t n = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    // Lowest byte first: a body of 300 bytes (0x012C) starts with 2C 01 00 00.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    frame += body;
    return m_out && m_out->Write(std::move(frame));
}

void Link::Shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

void Link::ReportClosed(const char* why) {
    if (m_closed) return;
    m_closed = true;
    // A peer that went away in order is no news; one that broke the channel is.
    if (why) std::fprintf(stderr, "[engine] process %d closes its link: %s\n", getpid(), why);
    m_watch.reset();
    if (m_out) m_out->Close();
    ::shutdown(m_fd, SHUT_RDWR);
    std::shared_ptr<bool> alive = m_alive;
    // Posted rather than called, so the owner may delete the link in onClosed without returning
    // into its methods. The copy lets the task run without reading the link.
    std::function<void()> onClosed = m_onClosed;
    if (onClosed)
        PostToMain([alive, onClosed] {
            if (*alive) onClosed();
        });
}

void Link::OnReadable() {
    std::shared_ptr<bool> alive = m_alive;
    char chunk[65536];
    bool closed = false;
    for (;;) {
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Zero means the peer has ended its side. Whole messages already received are still
        // delivered before the close is reported.
        if (n <= 0) {
            closed = true;
            break;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
        // A short read has emptied the socket: asking again would only cost
        // a call that finds nothing.
        if (static_cast<size_t>(n) < sizeof chunk) break;
    }
    size_t pos = 0;
    std::vector<Json::Value> messages;
    bool broken = false;
    // With 10 bytes buffered and a first length of 3, one frame takes 7; the 3 left are too few
    // for a length and stay for the next read.
    while (m_buffer.size() - pos >= 4) {
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i)
            len |= static_cast<uint32_t>(static_cast<unsigned char>(m_buffer[pos + i])) << (8 * i);
        // Checked before waiting for the body, or a huge length would keep the buffer growing.
        if (len > kMaxFrame) {
            broken = true;
            break;
        }
        if (m_buffer.size() - pos - 4 < len) break;
        Json::Value message;
        bool ok = FromJson(m_buffer.data() + pos + 4, len, message);
        pos += 4 + len;
        if (ok && message.isObject())
            messages.push_back(std::move(message));
        else
            NoteDropped("link", "a frame that is not a JSON object");
    }
    m_buffer.erase(0, pos);
    // Delivered from a local list, since a handler may close or delete the link. `alive` is tested
    // first because m_closed is gone with the link.
    for (const Json::Value& m : messages) {
        if (!*alive || m_closed) return;
        if (Tracing())
            std::fprintf(stderr, "[link %d %lld] < %.200s\n", getpid(), TraceMicros(), ToJson(m).c_str());
        m_onMessage(m);
    }
    if (!*alive) return;
    if (broken) {
        m_buffer.clear();
        ReportClosed("the peer sent a frame longer than any message");
    } else if (closed) {
        ReportClosed(nullptr);
    }
}

}  // namespace engine
