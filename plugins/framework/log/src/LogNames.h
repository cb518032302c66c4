#pragma once

// Level names of the records and the console (internal).

#include <string>

#include "plugins/framework/log/LogDefine.h"

// "LOG_DEFAULT" ... "LOG_FATAL"; "LOG_UNKNOWN" for 6 and any other value.
const char* consoleLevelName(LOG_LEVEL level);
// "trace" ... "none"; any other value as its signed decimal number.
std::string recordLevelName(LOG_LEVEL level);
