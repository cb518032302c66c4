#pragma once

// Millisecond clocks.

#include <stdint.h>
#include <time.h>

// Monotonic milliseconds (CLOCK_MONOTONIC); unaffected by changes of the wall clock.
uint64_t gettickcount();
// The same value.
uint64_t clock_app_monotonic();
// gettickcount() - `old_tick`, or 0 when `old_tick` lies in the future.
uint64_t gettickspan(uint64_t old_tick);
// Wall-clock milliseconds since 1970.
uint64_t timeMs();
// The CLOCK_MONOTONIC time `us` microseconds from now, as the timed waits
// (pthread_cond_timedwait on a monotonic condition, futex) take it.
timespec monotonic_deadline_us(int64_t us);
