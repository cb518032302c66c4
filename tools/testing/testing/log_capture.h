#pragma once

// A capture of toolkit log records: while it exists it is the toolkit log's
// appender, at the level given, and keeps every record it receives. One
// capture at a time; the previous appender and level come back afterwards.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "xlogger/xloggerbase.h"

namespace vorn::testing {

struct CapturedRecord {
    bool has_info;
    XLoggerInfo info;
    std::string tag, file, func;
    std::string text;
};

class LogCapture {
public:
    explicit LogCapture(TLogLevel level = LevelVerbose);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> Records();
    std::vector<std::string> Texts();
    void Clear();

    // The texts, as lines.
    std::vector<std::string> lines() { return Texts(); }
    // Lines that contain `part`.
    int count(const std::string& part);
    // Waits until `count` lines contain `part`; false after `bound`.
    bool waitFor(const std::string& part, int count = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(20));
    bool waitForLine(const std::string& part, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return waitFor(part, 1, bound);
    }

private:
    static void Sink(const XLoggerInfo* info, const char* log);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturedRecord> m_records;
    xlogger_appender_t m_old;
    TLogLevel m_oldlevel;
};

}  // namespace vorn::testing
