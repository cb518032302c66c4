/*
 * Each call reads a replaceable function pointer and falls back to the system's clock when it is
 * null.
 */
#include "log/src/log_clock.h"

#include <atomic>

#include "time_utils.h"

namespace xlog_clock {

namespace {
std::atomic<NowFn> s_now{nullptr};
std::atomic<TickFn> s_tick{nullptr};
}  // namespace

time_t Now() {
    // Loaded once, so the pointer tested is the one called even if SetForTesting runs in between.
    NowFn fn = s_now.load(std::memory_order_relaxed);
    return fn ? fn() : time(nullptr);
}

uint64_t TickMs() {
    TickFn fn = s_tick.load(std::memory_order_relaxed);
    return fn ? fn() : gettickcount();
}

void SetForTesting(NowFn now, TickFn tick) {
    s_now.store(now);
    s_tick.store(tick);
}

}  // namespace xlog_clock
