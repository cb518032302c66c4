#include "support/wardsvcd_test_support.h"

#include "xlogger/xloggerbase.h"

namespace wardtest {

namespace {
LogLines* g_current = nullptr;
std::mutex g_currentLock;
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

std::string describeBlock(const std::string& bytes) {
    const std::size_t zero = bytes.find('\0');
    if (zero == std::string::npos) return bytes;
    const std::size_t rest = bytes.size() - zero;
    const bool allZero = bytes.find_first_not_of('\0', zero) == std::string::npos;
    return bytes.substr(0, zero) +
           (allZero ? " +" + std::to_string(rest) + " zeros" : " +" + std::to_string(rest) + " more");
}

}  // namespace wardtest
