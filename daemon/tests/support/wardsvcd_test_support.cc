#include "support/wardsvcd_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "xlogger/xloggerbase.h"

namespace wardtest {

namespace {
LogLines* g_current = nullptr;
std::mutex g_currentLock;

long remainingMs(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : left.count();
}
}  // namespace

LogLines::LogLines() {
    m_previousLevel = xlogger_Level();
    xlogger_SetLevel(LevelInfo);
    {
        std::lock_guard<std::mutex> lock(g_currentLock);
        g_current = this;
    }
    m_previous = reinterpret_cast<void*>(xlogger_SetAppender(&LogLines::sink));
}

LogLines::~LogLines() {
    xlogger_SetAppender(reinterpret_cast<xlogger_appender_t>(m_previous));
    xlogger_SetLevel(static_cast<TLogLevel>(m_previousLevel));
    std::lock_guard<std::mutex> lock(g_currentLock);
    g_current = nullptr;
}

void LogLines::sink(const XLoggerInfo* /*info*/, const char* log) {
    std::lock_guard<std::mutex> lock(g_currentLock);
    if (g_current == nullptr) return;
    {
        std::lock_guard<std::mutex> lines(g_current->m_mutex);
        g_current->m_lines.push_back(log ? log : "");
    }
    g_current->m_changed.notify_all();
}

bool LogLines::waitFor(const std::string& part, int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] {
        int seen = 0;
        for (const auto& line : m_lines)
            if (line.find(part) != std::string::npos) ++seen;
        return seen >= count;
    });
}

int LogLines::count(const std::string& part) {
    int seen = 0;
    for (const auto& line : lines())
        if (line.find(part) != std::string::npos) ++seen;
    return seen;
}

std::vector<std::string> LogLines::lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

unsigned short freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    unsigned short port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int tcpConnect(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int unixConnect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string readBytes(int fd, std::size_t size, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < size) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, int(remainingMs(end)));
        if (ready <= 0) break;
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, std::size_t(n));
    }
    return bytes;
}

std::string describeBlock(const std::string& bytes) {
    const std::size_t zero = bytes.find('\0');
    if (zero == std::string::npos) return bytes;
    const std::size_t rest = bytes.size() - zero;
    const bool allZero = bytes.find_first_not_of('\0', zero) == std::string::npos;
    return bytes.substr(0, zero) +
           (allZero ? " +" + std::to_string(rest) + " zeros" : " +" + std::to_string(rest) + " more");
}

bool seesEnd(int fd, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    char buffer[4096];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, int(remainingMs(end)));
        if (ready <= 0) return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
    }
}

}  // namespace wardtest
