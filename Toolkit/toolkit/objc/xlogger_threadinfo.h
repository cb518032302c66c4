#pragma once

// The three ids of a log record. On this platform the thread ids are kernel
// thread ids; the main thread's is taken while the program loads, so a record
// whose thread id equals the main-thread id was written on the main thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

intmax_t xlogger_pid(void);  // read once, then cached
intmax_t xlogger_tid(void);
intmax_t xlogger_maintid(void);

void comm_export_symbols_5(void);

#ifdef __cplusplus
}
#endif
