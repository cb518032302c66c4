#pragma once

// libBrindle's log lines go to the toolkit log of the program that loads the
// library (tag "Brindle"). The library does not carry a toolkit of its own:
// it calls the program's, when the program has one, and writes nothing
// otherwise (a program without the toolkit, as VornMini Helper).

#include <string>

#include "xlogger/xloggerbase.h"

namespace brindle {

// `file`, `func` and `line` name where the record was made.
void Log(TLogLevel level, const char* file, const char* func, int line, const std::string& text);

}  // namespace brindle

#define BRINDLE_INFO(text) ::brindle::Log(LevelInfo, __FILE__, __func__, __LINE__, (text))
#define BRINDLE_WARN(text) ::brindle::Log(LevelWarn, __FILE__, __func__, __LINE__, (text))
#define BRINDLE_ERROR(text) ::brindle::Log(LevelError, __FILE__, __func__, __LINE__, (text))
