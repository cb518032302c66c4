#include "ipc_test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/test_root.h"
#include "xlogger/xloggerbase.h"

namespace ipctest {

void RecordingCallback::record(Event event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        event.at = Clock::now();
        m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
}

void RecordingCallback::onMessageReceived(const TesselBase* channel, const char* data, int len) {
    std::string bytes(data, static_cast<std::size_t>(len));
    record({Event::Message, bytes, {}, channel});
    if (onMessage) onMessage(channel, bytes);
}

void RecordingCallback::onChannelConnected(const TesselBase* channel) {
    record({Event::Connected, {}, {}, channel});
}

void RecordingCallback::onChannelDisconnected(const TesselBase* channel) {
    record({Event::Disconnected, {}, {}, channel});
}

std::size_t RecordingCallback::count(Event::Kind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Event& event : m_events) n += event.kind == kind;
    return n;
}

bool RecordingCallback::waitFor(Event::Kind kind, std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kBound, [&] {
        std::size_t n = 0;
        for (const Event& event : m_events) n += event.kind == kind;
        return n >= count;
    });
}

std::vector<Event> RecordingCallback::events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<Event> RecordingCallback::messages() {
    std::vector<Event> result;
    for (Event& event : events()) {
        if (event.kind == Event::Message) result.push_back(std::move(event));
    }
    return result;
}

std::string socketPath(const std::string& name) { return vorn::testing::root() + "/" + name; }

std::string pathOfLength(std::size_t length) {
    std::string path = vorn::testing::root() + "/";
    path.append(length - path.size(), 'p');
    return path;
}

std::string text(const std::string& block) { return block.substr(0, block.find('\0')); }

std::string block(const std::string& message) {
    std::string bytes = message;
    bytes.resize(kIpcBlockSize, '\0');
    return bytes;
}

namespace {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

int rawListen(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = addressOf(path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
        ADD_FAILURE() << "raw listen on " << path << ": " << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int rawAccept(int listener) {
    if (!readable(listener, kBound)) {
        ADD_FAILURE() << "no connection to accept";
        return -1;
    }
    return ::accept(listener, nullptr, nullptr);
}

int rawConnect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = addressOf(path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ADD_FAILURE() << "raw connect to " << path << ": " << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void rawWrite(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            ADD_FAILURE() << "raw write: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string rawRead(int fd, std::size_t n) {
    std::string bytes;
    const auto deadline = Clock::now() + kBound;
    char buffer[8192];
    while (bytes.size() < n && Clock::now() < deadline) {
        if (!readable(fd, std::chrono::milliseconds(100))) continue;
        ssize_t got = ::read(fd, buffer, std::min(sizeof(buffer), n - bytes.size()));
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string rawDrain(int fd, std::chrono::milliseconds quiet) {
    std::string bytes;
    char buffer[8192];
    while (readable(fd, quiet)) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

bool rawSeesEnd(int fd) {
    const auto deadline = Clock::now() + kBound;
    char buffer[8192];
    while (Clock::now() < deadline) {
        if (!readable(fd, std::chrono::milliseconds(100))) continue;
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
        if (got < 0) return false;
    }
    return false;
}

namespace {

std::mutex g_logMutex;
std::condition_variable g_logChanged;
std::vector<std::string> g_lines;

void captureLine(const XLoggerInfo*, const char* log) {
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_lines.emplace_back(log);
    }
    g_logChanged.notify_all();
}

}  // namespace

LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_lines.clear();
    }
    xlogger_SetLevel(LevelVerbose);
    xlogger_SetAppender(captureLine);
}

LogCapture::~LogCapture() {
    xlogger_SetAppender(nullptr);
    xlogger_SetLevel(LevelNone);
}

bool LogCapture::waitForLine(const std::string& part) {
    std::unique_lock<std::mutex> lock(g_logMutex);
    return g_logChanged.wait_for(lock, kBound, [&] {
        for (const std::string& line : g_lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    });
}

std::vector<std::string> LogCapture::lines() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_lines;
}

}  // namespace ipctest
