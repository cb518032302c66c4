#pragma once

// The sink behind the logger front end: each record becomes one text line;
// in asynchronous mode the lines of the process are collected in a block held
// in a memory-mapped buffer file ("<prefix>.mmap2", 153600 bytes) and written
// to the day's file ("<prefix>_YYYYMMDD.xlog") by one worker thread, so that
// the lines of a process that dies are found and written at the next open. In
// synchronous mode each line is written at once as a block of its own.
//
//   xlogger_SetLevel(LevelInfo);
//   appender_set_console_log(false);
//   appender_open(AppenderAsync, logdir, "svcd", "", false);
//   ...
//   appender_close();  // also registered with atexit at the first open

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "xlogger/xloggerbase.h"

enum TAppenderMode {
    AppenderAsync = 0,
    AppenderSync = 1,
};

struct AppenderConfig {
    TAppenderMode mode = AppenderAsync;
    const char* logdir = nullptr;
    const char* nameprefix = nullptr;
    const char* pub_key = nullptr;  // empty: no encryption
    bool compress = false;
};

// For a log folder that another user owns (root logging into the console
// user's folder): `dirfd` is a descriptor of `dir` that the caller opened
// without following links; the log takes it over and reaches that folder
// only through it from then on (every file it opens, expires or clears, and
// the buffer file), whatever is later put at the path. Call before
// appender_open with the same `dir`; -1 undoes it.
void appender_bind_log_folder(const char* dir, int dirfd);

void appender_open(const AppenderConfig& config);
void appender_open(TAppenderMode mode, const char* dir, const char* nameprefix, const char* pub_key,
                   bool compress);
// The cache folder takes the blocks that the log folder cannot, and holds the
// buffer file; compression is always on in this form.
void appender_open_with_cache(TAppenderMode mode, const std::string& cachedir, const std::string& logdir,
                              const char* nameprefix, const char* pub_key);
// Writes the end marker; every line logged before is in the file afterwards.
void appender_close();
void appender_flush();       // wakes the worker
void appender_flush_sync();  // writes the buffered block on this thread (asynchronous mode)
void appender_setmode(TAppenderMode mode);
void appender_set_console_log(bool is_open);
void appender_set_max_file_size(uint64_t max_byte_size);
void appender_setExtraMSg(const char* msg, unsigned int len);

bool appender_get_current_log_path(char* log_path, unsigned int len);
bool appender_get_current_log_cache_path(char* logcache_path, unsigned int len);
bool appender_getfilepath_from_timespan(int timespan, const char* prefix,
                                        std::vector<std::string>& filepath_vec);
bool appender_make_logfile_name(int timespan, const char* prefix, std::vector<std::string>& filepath_vec);

// The sink itself.
extern "C" void xlogger_appender(const XLoggerInfo* info, const char* log);

// Writes the bytes to a dump file in the day folder and returns a hex listing
// of their start (this thread's buffer, valid until its next call).
const char* xlogger_dump(const void* dumpbuffer, size_t len);
