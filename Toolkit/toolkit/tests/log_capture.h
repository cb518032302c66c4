#pragma once

// A capturing sink: installs itself for the life of the object and keeps every
// record it receives.

#include <mutex>
#include <string>
#include <vector>

#include "xlogger/xloggerbase.h"

struct CapturedRecord {
    bool has_info;
    XLoggerInfo info;
    std::string tag, file, func;
    std::string text;
};

class LogCapture {
public:
    LogCapture(TLogLevel level = LevelVerbose) : m_oldlevel(xlogger_Level()) {
        xlogger_SetLevel(level);
        m_old = xlogger_SetAppender(&LogCapture::Sink);
        Current() = this;
    }
    ~LogCapture() {
        xlogger_SetAppender(m_old);
        xlogger_SetLevel(m_oldlevel);
        Current() = nullptr;
    }

    std::vector<CapturedRecord> Records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const CapturedRecord& r : Records()) texts.push_back(r.text);
        return texts;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

private:
    static LogCapture*& Current() {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Sink(const XLoggerInfo* info, const char* log) {
        LogCapture* self = Current();
        if (self == nullptr) return;
        CapturedRecord r{};
        r.has_info = info != nullptr;
        if (info != nullptr) {
            r.info = *info;
            r.tag = info->tag != nullptr ? info->tag : "";
            r.file = info->filename != nullptr ? info->filename : "";
            r.func = info->func_name != nullptr ? info->func_name : "";
        }
        r.text = log;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_records.push_back(r);
    }

    std::mutex m_mutex;
    std::vector<CapturedRecord> m_records;
    xlogger_appender_t m_old;
    TLogLevel m_oldlevel;
};
