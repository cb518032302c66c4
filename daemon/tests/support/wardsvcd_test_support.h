#pragma once

// Helpers for the Wardsvcd and web-service tests: a capture of toolkit log
// lines and small raw TCP and Unix-socket peers.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xlogger/xloggerbase.h"

namespace wardtest {

// Generous bound for any awaited event.
constexpr std::chrono::seconds kBound{20};

// Collects the text of every toolkit log record written while it exists (at
// level info and above).
class LogLines {
public:
    LogLines();
    ~LogLines();
    // Waits until `count` lines contain `part`; false after `bound`.
    bool waitFor(const std::string& part, int count = 1, std::chrono::milliseconds bound = kBound);
    int count(const std::string& part);
    std::vector<std::string> lines();

private:
    static void sink(const XLoggerInfo* info, const char* log);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    void* m_previous;
    int m_previousLevel;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short freePort();
// Connected descriptor to 127.0.0.1:port, or -1.
int tcpConnect(unsigned short port);
// Connected descriptor to a Unix socket, or -1.
int unixConnect(const std::string& path);
bool writeAll(int fd, const std::string& bytes);
// Reads `size` bytes, or fewer when the peer ends or `bound` passes.
std::string readBytes(int fd, std::size_t size, std::chrono::milliseconds bound = kBound);
// Bytes as a short readable text: the text up to the first zero byte, then
// "+N zeros" when only zero bytes follow, "+N more" otherwise.
std::string describeBlock(const std::string& bytes);
// True when the peer closes its end within `bound`.
bool seesEnd(int fd, std::chrono::milliseconds bound = kBound);

// Waits until `done` holds, polling; false after `bound`.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds bound = kBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace wardtest
