#include "testing/log_capture.h"

namespace vorn::testing {

namespace {
LogCapture* g_current = nullptr;
std::mutex g_currentLock;
}  // namespace

LogCapture::LogCapture(TLogLevel level) : m_oldlevel(xlogger_Level()) {
    xlogger_SetLevel(level);
    {
        std::lock_guard<std::mutex> lock(g_currentLock);
        g_current = this;
    }
    m_old = xlogger_SetAppender(&LogCapture::Sink);
}

LogCapture::~LogCapture() {
    xlogger_SetAppender(m_old);
    xlogger_SetLevel(m_oldlevel);
    std::lock_guard<std::mutex> lock(g_currentLock);
    g_current = nullptr;
}

void LogCapture::Sink(const XLoggerInfo* info, const char* log) {
    CapturedRecord r{};
    r.has_info = info != nullptr;
    if (info != nullptr) {
        r.info = *info;
        r.tag = info->tag != nullptr ? info->tag : "";
        r.file = info->filename != nullptr ? info->filename : "";
        r.func = info->func_name != nullptr ? info->func_name : "";
    }
    r.text = log != nullptr ? log : "";
    std::lock_guard<std::mutex> current(g_currentLock);
    if (g_current == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_current->m_mutex);
        g_current->m_records.push_back(std::move(r));
    }
    g_current->m_changed.notify_all();
}

std::vector<CapturedRecord> LogCapture::Records() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<std::string> LogCapture::Texts() {
    std::vector<std::string> texts;
    for (const CapturedRecord& r : Records()) texts.push_back(r.text);
    return texts;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

int LogCapture::count(const std::string& part) {
    int seen = 0;
    for (const std::string& line : Texts())
        if (line.find(part) != std::string::npos) ++seen;
    return seen;
}

bool LogCapture::waitFor(const std::string& part, int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] {
        int seen = 0;
        for (const CapturedRecord& r : m_records)
            if (r.text.find(part) != std::string::npos) ++seen;
        return seen >= count;
    });
}

}  // namespace vorn::testing
