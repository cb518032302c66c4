/*
 * Turns the monotonic millisecond clock into ticks counted from load time, so a reading taken 5 ms
 * after the start value is 2000000005.
 */
#include "tickcount.h"

#include "time_utils.h"

namespace {

const int64_t kTickOffset = 2000000000;
// Set during static initialisation, before any thread starts.
const uint64_t sg_tick_start = ::gettickcount();

int64_t current_tick() { return static_cast<int64_t>(::gettickcount() - sg_tick_start) + kTickOffset; }

}  // namespace

tickcount_t::tickcount_t(bool _now) : tickcount_(0) {
    if (_now) gettickcount();
}

tickcount_t& tickcount_t::gettickcount() {
    tickcount_ = current_tick();
    return *this;
}
