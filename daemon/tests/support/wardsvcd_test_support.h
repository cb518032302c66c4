#pragma once

// Helpers for the Wardsvcd and web-service tests: a capture of toolkit log
// lines, and the shared raw TCP and Unix-socket peers (testing/socket_peers.h).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/log_capture.h"
#include "testing/socket_peers.h"
#include "xlogger/xloggerbase.h"

namespace wardtest {

using namespace vorn::testing;

// Generous bound for any awaited event.
constexpr std::chrono::seconds kBound = kPeerBound;

// Collects the text of every toolkit log record written while it exists (at
// level info and above).
class LogLines : public LogCapture {
public:
    LogLines() : LogCapture(LevelInfo) {}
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
