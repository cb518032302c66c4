#pragma once

// The console echo of a log record: one line "[level][tag][file, function,
// line][text" on the standard error stream. Does nothing unless both are given.

#include "xlogger/xloggerbase.h"

void ConsoleLog(const XLoggerInfo* info, const char* log);
