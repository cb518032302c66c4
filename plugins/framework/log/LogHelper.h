#pragma once

#include "plugins/framework/log/LogDefine.h"

class LogHelper {
public:
    // The console echo: "<console name of level>: <text>." as one line, the
    // way NSLog("%@: %s.", ...) writes it.
    static void LogToConsole(LOG_LEVEL level, const char* text);
};
