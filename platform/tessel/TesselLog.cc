/*
 * Formats one line into a stack buffer and hands it to standard error in a single write, cutting
 * text that does not fit.
 */
#include "tessel/TesselLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace tessel {

void logLine(const char* format, ...) {
    char line[1024];
    int used = std::snprintf(line, sizeof line, "tessel: ");
    va_list args;
    va_start(args, format);
    int added = std::vsnprintf(line + used, sizeof line - used - 1, format, args);
    va_end(args);
    if (added < 0) added = 0;
    used += added;
    // vsnprintf returns the uncut length, so without this limit a long message would put the
    // newline outside the buffer.
    if (used > static_cast<int>(sizeof line) - 2) used = sizeof line - 2;
    line[used++] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line, used);
    (void)ignored;
}

}  // namespace tessel
