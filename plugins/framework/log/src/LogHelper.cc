#include "plugins/framework/log/LogHelper.h"

#include <stdio.h>
#include <unistd.h>

#include "LogNames.h"

void LogHelper::LogToConsole(LOG_LEVEL level, const char* text) {
    if (text == nullptr) text = "";
    // The console stand-in is standard error; one write keeps concurrent lines whole.
    std::string line = std::string(consoleLevelName(level)) + ": " + text + ".\n";
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}
