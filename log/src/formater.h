#pragma once

// One log record as one text line:
//   [level][time][pid, tid*][tag][file, function, line][body
// where * marks the main thread; a line without a record is the bare body.
// Every line ends with a line break.

#include "ptrbuffer.h"
#include "xlogger/xloggerbase.h"

// Appends the line at the buffer's position. With 5120 bytes of room or less
// the line is replaced by a short notice counting what was lost.
void log_formater(const XLoggerInfo* info, const char* logbody, PtrBuffer& log);
