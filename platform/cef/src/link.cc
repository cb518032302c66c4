#include "link.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

namespace engine {

std::string ToJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool FromJson(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

Link::Link(int fd, Poster post) : m_fd(fd), m_post(std::move(post)) {}

Link::~Link() {
    Shutdown();
    if (m_reader.joinable()) m_reader.join();
    ::close(m_fd);
}

void Link::Start(Handler onMessage, std::function<void()> onClosed) {
    m_onMessage = std::move(onMessage);
    m_onClosed = std::move(onClosed);
    m_reader = std::thread([this] { ReadLoop(); });
}

bool Link::Send(const Json::Value& message) {
    std::string body = ToJson(message);
    uint32_t n = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    frame += body;
    std::lock_guard<std::mutex> lock(m_writeLock);
    const char* p = frame.data();
    size_t left = frame.size();
    while (left > 0) {
        ssize_t w = ::send(m_fd, p, left, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}

void Link::Shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

void Link::ReadLoop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t pos = 0;
        while (buffer.size() - pos >= 4) {
            uint32_t len = 0;
            for (int i = 0; i < 4; ++i)
                len |= static_cast<uint32_t>(static_cast<unsigned char>(buffer[pos + i])) << (8 * i);
            if (buffer.size() - pos - 4 < len) break;
            auto message = std::make_shared<Json::Value>();
            bool ok = FromJson(buffer.substr(pos + 4, len), *message);
            pos += 4 + len;
            if (!ok || !message->isObject()) continue;
            Handler handler = m_onMessage;
            m_post([handler, message] { handler(*message); });
        }
        buffer.erase(0, pos);
    }
    if (m_onClosed) m_post(m_onClosed);
}

}  // namespace engine
