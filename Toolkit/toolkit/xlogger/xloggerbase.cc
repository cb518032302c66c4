#include "xlogger/xloggerbase.h"

#include <stdio.h>

#include <atomic>

#include "assert/__assert.h"
#include "objc/xlogger_threadinfo.h"

namespace {

std::atomic<int> gs_level{LevelNone};
std::atomic<xlogger_appender_t> gs_appender{nullptr};

}  // namespace

extern "C" {

TLogLevel __xlogger_Level_impl(void) {
    return static_cast<TLogLevel>(gs_level.load(std::memory_order_relaxed));
}

void __xlogger_SetLevel_impl(TLogLevel level) { gs_level.store(level, std::memory_order_relaxed); }

int __xlogger_IsEnabledFor_impl(TLogLevel level) {
    return static_cast<unsigned>(level) >= static_cast<unsigned>(gs_level.load(std::memory_order_relaxed));
}

xlogger_appender_t __xlogger_SetAppender_impl(xlogger_appender_t appender) {
    return gs_appender.exchange(appender, std::memory_order_acq_rel);
}

void __xlogger_Write_impl(const XLoggerInfo* info, const char* log) {
    xlogger_appender_t appender = gs_appender.load(std::memory_order_acquire);
    if (appender == nullptr) return;

    XLoggerInfo record{};
    if (info != nullptr) {
        record = *info;
        if (record.pid == -1 && record.tid == -1 && record.maintid == -1) {
            record.pid = xlogger_pid();
            record.tid = xlogger_tid();
            record.maintid = xlogger_maintid();
        }
    }
    if (log == nullptr) {
        if (info != nullptr) record.level = LevelFatal;
        log = "NULL == _log";
    }
    appender(info != nullptr ? &record : nullptr, log);
}

void __xlogger_VPrint_impl(const XLoggerInfo* info, const char* format, va_list list) {
    if (format == nullptr) {
        if (info == nullptr) {
            __xlogger_Write_impl(nullptr, "NULL == _format");
        } else {
            XLoggerInfo record = *info;
            record.level = LevelFatal;
            __xlogger_Write_impl(&record, "NULL == _format");
        }
        return;
    }
    char buf[4096];
    vsnprintf(buf, sizeof(buf), format, list);
    __xlogger_Write_impl(info, buf);
}

void __xlogger_Assert_impl(const XLoggerInfo* info, const char* expression, const char* log) {
    if (info == nullptr) return;
    __ASSERT2(info->filename, info->line, info->func_name, expression, "%s", log != nullptr ? log : "");
}

void __xlogger_AssertP_impl(const XLoggerInfo* info, const char* expression, const char* format,
                            va_list list) {
    if (info == nullptr) return;
    __ASSERTV2(info->filename, info->line, info->func_name, expression, format, list);
}

TLogLevel xlogger_Level(void) { return __xlogger_Level_impl(); }
void xlogger_SetLevel(TLogLevel level) { __xlogger_SetLevel_impl(level); }
int xlogger_IsEnabledFor(TLogLevel level) { return __xlogger_IsEnabledFor_impl(level); }
xlogger_appender_t xlogger_SetAppender(xlogger_appender_t appender) {
    return __xlogger_SetAppender_impl(appender);
}
void xlogger_Write(const XLoggerInfo* info, const char* log) { __xlogger_Write_impl(info, log); }
void xlogger_VPrint(const XLoggerInfo* info, const char* format, va_list list) {
    __xlogger_VPrint_impl(info, format, list);
}

void xlogger_Print(const XLoggerInfo* info, const char* format, ...) {
    va_list list;
    va_start(list, format);
    __xlogger_VPrint_impl(info, format, list);
    va_end(list);
}

void xlogger_Assert(const XLoggerInfo* info, const char* expression, const char* log) {
    __xlogger_Assert_impl(info, expression, log);
}

void xlogger_AssertP(const XLoggerInfo* info, const char* expression, const char* format, ...) {
    va_list list;
    va_start(list, format);
    __xlogger_AssertP_impl(info, expression, format, list);
    va_end(list);
}

}  // extern "C"
