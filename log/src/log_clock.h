#pragma once

// The two clocks the log files are named and checked by: the wall clock in
// seconds and the monotonic milliseconds. Tests replace them to walk over a
// day change or set the wall clock back; null restores the system's.

#include <stdint.h>
#include <time.h>

namespace xlog_clock {

time_t Now();
uint64_t TickMs();

typedef time_t (*NowFn)();
typedef uint64_t (*TickFn)();
void SetForTesting(NowFn now, TickFn tick);

}  // namespace xlog_clock
