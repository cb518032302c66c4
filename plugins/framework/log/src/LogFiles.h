#pragma once

// Internals of the log's file side, shared by VornLog and its tests.

#include <time.h>

#include <string>

// "<folder>/<module>_YYYY-MM-DD[hh-mm-ss-mmm].log" for the given local time
// into buffer (size bytes). False, with buffer untouched, when it does not fit.
bool formatLogFileName(char* buffer, size_t size, const char* folder, const char* module,
                       const struct tm& local, int milliseconds);

// The sink's file name pattern: the final ".log" of path becomes ".%N.log";
// a path without that ending gets ".%N.log" appended.
std::string fileNamePattern(const std::string& path);
