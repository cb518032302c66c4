#pragma once

// The helper's console lines: one system-log entry a line, under the
// program's name. When no system log is listening (no syslog daemon on this
// machine) the line goes to standard error instead, as "name[pid]: text".

#include <cstdarg>

void SystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
