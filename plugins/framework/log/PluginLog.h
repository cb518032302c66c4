#pragma once

// The flat interface of the plug-in log, exported by every plug-in bundle.
// None of these functions throws: each returns a success flag and leaves an
// error code (LogDefine.h) for GetLogErr. The module entry opens the log once
// with InitLog; the framework and the views write with TraceToFile.
//
// Not locked: InitLog, UninitLog and AddModuleConsoleLog must not run while
// other threads log. TraceToFile may run on any thread.

#include <stdarg.h>
#include <stdint.h>

#include "plugins/framework/log/LogDefine.h"

#define VORN_LOG_EXPORT __attribute__((visibility("default")))

class VornLog;

extern "C" {

// The bundle's logger: null until InitLog, null again after UninitLog.
VORN_LOG_EXPORT extern VornLog* g_pVornLog;
// The error code of failures that happen while there is no logger.
VORN_LOG_EXPORT extern uint32_t g_nLogErrNo;

// Replaces the bundle's logger with a new one and initialises it; 1 on success.
// A logger whose Init failed stays installed (GetLogErr reports its code).
VORN_LOG_EXPORT int InitLog(const char* dir, const char* module, float ratio, long capacity, LOG_LEVEL level);
// Uninit, then destroys the logger whatever that returned.
VORN_LOG_EXPORT int UninitLog();
VORN_LOG_EXPORT int SetLogLevel(LOG_LEVEL level);
// The configured level; 6 without a logger.
VORN_LOG_EXPORT LOG_LEVEL GetCurLogLevel();
// A new file name for the present time into buffer (260 bytes).
VORN_LOG_EXPORT int GenerateLogFileName(char* buffer);
// The stored log file path into buffer (260 bytes).
VORN_LOG_EXPORT int GetLogFileName(char* buffer);
VORN_LOG_EXPORT int AddModuleConsoleLog(const char* module);
// Level: its low 32 bits are the LOG_LEVEL. Returns 1 also when the level
// filter rejects the record.
VORN_LOG_EXPORT int TraceToFile(const char* module, const char* file, unsigned line, long level,
                                const char* format, ...) __attribute__((format(printf, 5, 6)));
VORN_LOG_EXPORT int TraceToFileEx(const char* module, const char* file, unsigned line, LOG_LEVEL level,
                                  const char* format, va_list arguments);
// Writes text as it comes, without printf formatting and console echo.
VORN_LOG_EXPORT int TraceToFileInStream(const char* module, const char* file, unsigned line, long level,
                                        const char* text);
// "Error 0x%08X." at level 4.
VORN_LOG_EXPORT int TraceErrorReport(unsigned code, const char* module, const char* file, unsigned line);
// The logger's last error, or g_nLogErrNo without a logger.
VORN_LOG_EXPORT uint32_t GetLogErr();
VORN_LOG_EXPORT VornLog* getVornLog();
// printf-style text to the console at LOG_DEBUG; needs no logger.
VORN_LOG_EXPORT void TDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // extern "C"
