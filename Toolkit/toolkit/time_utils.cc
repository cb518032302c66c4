/*
 * Reads the system clocks in milliseconds and builds absolute deadlines for timed waits.
 */
#include "time_utils.h"

#include <sys/time.h>
#include <time.h>

uint64_t gettickcount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint64_t clock_app_monotonic() { return gettickcount(); }

uint64_t gettickspan(uint64_t old_tick) {
    uint64_t now = gettickcount();
    // Both values are unsigned, so a plain subtraction would wrap to a huge span for a later
    // old_tick.
    return now > old_tick ? now - old_tick : 0;
}

uint64_t timeMs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

timespec monotonic_deadline_us(int64_t us) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += static_cast<time_t>(us / 1000000);
    t.tv_nsec += static_cast<long>(us % 1000000) * 1000L;
    // For non-negative us one carry is enough, since 999999999 ns plus at most 999999000 ns stays
    // below two seconds.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}
