/*
 * Formats a log record into a fixed stack buffer and sends it out as a single line, cutting text
 * that does not fit.
 */
#include "objc/platform_comm.h"

#include <stdio.h>
#include <unistd.h>

#include "objc/scope_autoreleasepool.h"
#include "xlogger/loginfo_extract.h"

namespace {

const char* level_letter(TLogLevel level) {
    static const char* const kLetters[] = {"V", "D", "I", "W", "E", "F"};
    unsigned index = static_cast<unsigned>(level);
    // The cast makes a negative level a huge index, so one comparison refuses values on both sides
    // of the table; they print as "[]".
    return index < sizeof(kLetters) / sizeof(kLetters[0]) ? kLetters[index] : "";
}

}  // namespace

void ConsoleLog(const XLoggerInfo* info, const char* log) {
    if (info == nullptr || log == nullptr) return;
    Scope_AutoReleasePool pool;
    char func[128];
    func[0] = '\0';
    ExtractFunctionName(info->func_name, func, sizeof(func));
    char line[16384];
    int n = snprintf(line, sizeof(line) - 1, "[%s][%s][%s, %s, %d][%s", level_letter(info->level),
                     info->tag != nullptr ? info->tag : "", ExtractFileName(info->filename), func, info->line,
                     log);
    if (n < 0) return;
    // snprintf returns the length it wanted, not the length stored: for 20000, len becomes 16382,
    // the place of the terminator, which the newline overwrites, and 16383 bytes go out.
    size_t len = static_cast<size_t>(n) < sizeof(line) - 1 ? static_cast<size_t>(n) : sizeof(line) - 2;
    line[len++] = '\n';  // the system console adds its own line break; a stream needs one
    // One write keeps concurrent lines whole.
    ssize_t written = write(STDERR_FILENO, line, len);
    (void)written;
}
