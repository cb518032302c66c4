#pragma once

// The logger's C core: the process-wide minimum level, the sink every record
// goes to, and the printf-style and assertion entry points.
//
// Records below the minimum level, and every record written while no sink is
// installed, are dropped without a trace. The level and the sink are atomics:
// any thread may log while another one sets them.

#include <stdarg.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LevelVerbose = 0,  // "V"
    LevelDebug,        // "D"
    LevelInfo,         // "I"
    LevelWarn,         // "W"
    LevelError,        // "E"
    LevelFatal,        // "F"
    LevelNone,         // a threshold only: as the minimum level it lets nothing through
} TLogLevel;

// The metadata of one record, filled by the caller.
typedef struct XLoggerInfo_t {
    TLogLevel level;
    const char* tag;        // null or empty for none
    const char* filename;   // source path as the compiler gives it
    const char* func_name;  // name or signature
    int line;
    struct timeval timeval;  // tv_sec 0: no time set, the line shows an empty time field
    // -1 = filled in at writing, all three together and only when all three are -1.
    intmax_t pid;
    intmax_t tid;
    intmax_t maintid;
} XLoggerInfo;

// A sink receives every record that passes the level; `info` may be null (a bare line).
typedef void (*xlogger_appender_t)(const XLoggerInfo* info, const char* log);

// The current minimum level; LevelNone in a freshly started process.
TLogLevel xlogger_Level(void);
void xlogger_SetLevel(TLogLevel level);
// Nonzero when `level`, taken as unsigned, is at least the minimum level.
int xlogger_IsEnabledFor(TLogLevel level);
// Installs `appender` (null removes it) and returns the sink it replaces.
xlogger_appender_t xlogger_SetAppender(xlogger_appender_t appender);

// Hands `log` to the sink, filling in the ids of `info` when they are unset.
// A null `log` is written as "NULL == _log" and raises the record to LevelFatal.
void xlogger_Write(const XLoggerInfo* info, const char* log);
// printf-style forms; the text is cut to 4095 bytes.
void xlogger_VPrint(const XLoggerInfo* info, const char* format, va_list list);
void xlogger_Print(const XLoggerInfo* info, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Assertion reports "[ASSERT(" expression ")]" + text at LevelFatal, with the
// file, line and function of `info` (which must not be null).
void xlogger_Assert(const XLoggerInfo* info, const char* expression, const char* log);
void xlogger_AssertP(const XLoggerInfo* info, const char* expression, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The implementation layer behind the functions above.
TLogLevel __xlogger_Level_impl(void);
void __xlogger_SetLevel_impl(TLogLevel level);
int __xlogger_IsEnabledFor_impl(TLogLevel level);
xlogger_appender_t __xlogger_SetAppender_impl(xlogger_appender_t appender);
void __xlogger_Write_impl(const XLoggerInfo* info, const char* log);
void __xlogger_VPrint_impl(const XLoggerInfo* info, const char* format, va_list list);
void __xlogger_Assert_impl(const XLoggerInfo* info, const char* expression, const char* log);
void __xlogger_AssertP_impl(const XLoggerInfo* info, const char* expression, const char* format,
                            va_list list);

#ifdef __cplusplus
}
#endif
