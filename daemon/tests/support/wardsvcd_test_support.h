#pragma once

// Helpers for the Wardsvcd and web-service tests: a capture of toolkit log
// lines, and (from loopback_peers.h) small raw TCP and Unix-socket peers.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peers.h"
#include "xlogger/xloggerbase.h"

namespace wardtest {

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

// Bytes as a short readable text: the text up to the first zero byte, then
// "+N zeros" when only zero bytes follow, "+N more" otherwise.
std::string describeBlock(const std::string& bytes);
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
