#pragma once

// Levels, error codes and configuration of the plug-in log.

#include <stdint.h>

// Severity of a record. The enumerator names are the console names; any other
// value is accepted as a level and printed as its number.
enum LOG_LEVEL : int32_t {
    LOG_DEFAULT = 0,  // "trace"
    LOG_DEBUG = 1,    // "debug"
    LOG_INFO = 2,     // "info"
    LOG_WARN = 3,     // "warning"
    LOG_ERROR = 4,    // "error"
    LOG_FATAL = 5,    // "emerg"
    LOG_UNKNOWN = 6,  // "none"
};

// Error codes left behind by a failed call (GetLogErr).
enum : uint32_t {
    // A required argument is null, or a name or path does not fit its 260-byte field.
    VORNLOG_ERR_INVALID_ARG = 0x82010197,
    // Init on a logger that is initialised already.
    VORNLOG_ERR_ALREADY_INIT = 0x8201019A,
    // No logger, or a logger that is not initialised.
    VORNLOG_ERR_NOT_INIT = 0x8201019B,
    // The configured folder path is empty.
    VORNLOG_ERR_EMPTY_DIR = 0x8201019C,
    // A level above 6.
    VORNLOG_ERR_INVALID_LEVEL = 0x8201019F,
    // The logging library threw while a sink was set up.
    VORNLOG_ERR_SINK_SETUP = 0x820101A0,
    // The logging library threw while a record was made or written.
    VORNLOG_ERR_WRITE = 0x820101A2,
    // The log folder is missing and its path holds fewer than two "/".
    VORNLOG_ERR_DIR_PATH = 0x820101A3,
    // A folder on the log folder's path could not be created.
    VORNLOG_ERR_MKDIR = 0x820101A4,
};

// Size of the fixed path and name fields, terminator included.
enum { VORNLOG_PATH_SIZE = 260 };

struct LogConfig {
    float ratio;                  // CleanUpFolder shrinks an over-full folder to (1 - ratio) x capacity
    int64_t capacity;             // bytes, the folder capacity for CleanUpFolder
    LOG_LEVEL level;              // threshold of the file sink
    char dir[VORNLOG_PATH_SIZE];  // the log folder, NUL-terminated
};
