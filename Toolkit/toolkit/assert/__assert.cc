// The standard assertion failure is used even in builds that switch the
// standard assert off.
#undef NDEBUG

#include "assert/__assert.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>

#include "objc/xlogger_threadinfo.h"
#include "xlogger/xloggerbase.h"

namespace {

std::atomic<bool> sg_enable_assert{false};

void report(const char* file, int line, const char* func, const char* expression, const char* format,
            va_list* list) {
    char text[4096];
    int n = snprintf(text, sizeof(text), "[ASSERT(%s)]", expression != nullptr ? expression : "");
    if (format != nullptr && n >= 0 && static_cast<size_t>(n) < sizeof(text) - 1) {
        vsnprintf(text + n, sizeof(text) - n, format, *list);
    }

    XLoggerInfo info;
    memset(&info, 0, sizeof(info));
    info.level = LevelFatal;
    info.tag = "";
    info.filename = file;
    info.func_name = func;
    info.line = line;
    gettimeofday(&info.timeval, nullptr);
    info.pid = xlogger_pid();
    info.tid = xlogger_tid();
    info.maintid = xlogger_maintid();
    xlogger_Write(&info, text);

    if (sg_enable_assert.load(std::memory_order_relaxed)) {
        __assert_fail(expression != nullptr ? expression : "", file != nullptr ? file : "", line,
                      func != nullptr ? func : "");
    }
}

}  // namespace

extern "C" {

void __ASSERT(const char* file, int line, const char* func, const char* expression) {
    report(file, line, func, expression, nullptr, nullptr);
}

void __ASSERT2(const char* file, int line, const char* func, const char* expression, const char* format,
               ...) {
    va_list list;
    va_start(list, format);
    report(file, line, func, expression, format, &list);
    va_end(list);
}

void __ASSERTV2(const char* file, int line, const char* func, const char* expression, const char* format,
                va_list list) {
    va_list copy;
    va_copy(copy, list);
    report(file, line, func, expression, format, &copy);
    va_end(copy);
}

void ENABLE_ASSERT(void) { sg_enable_assert.store(true, std::memory_order_relaxed); }
void DISABLE_ASSERT(void) { sg_enable_assert.store(false, std::memory_order_relaxed); }
int IS_ASSERT_ENABLE(void) { return sg_enable_assert.load(std::memory_order_relaxed) ? 1 : 0; }

}  // extern "C"
