#include "Log.h"

#include <sys/time.h>

// Resolved from the program at load time; null when it has no toolkit log.
#pragma weak xlogger_IsEnabledFor
#pragma weak xlogger_Write

namespace brindle {

void Log(TLogLevel level, const char* file, const char* func, int line, const std::string& text) {
    if (xlogger_IsEnabledFor == nullptr || xlogger_Write == nullptr || !xlogger_IsEnabledFor(level)) return;
    XLoggerInfo info;
    info.level = level;
    info.tag = "Brindle";
    info.filename = file;
    info.func_name = func;
    info.line = line;
    gettimeofday(&info.timeval, nullptr);
    info.pid = info.tid = info.maintid = -1;
    xlogger_Write(&info, text.c_str());
}

}  // namespace brindle
