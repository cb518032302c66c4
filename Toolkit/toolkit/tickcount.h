#pragma once

// Ticks: monotonic milliseconds since the program loaded, offset by
// 2000000000 so that a valid tick is never 0 or small. Take differences.
//
//   tickcount_t begin(true);
//   ...
//   int64_t elapsed_ms = tickcount_t(true) - begin;

#include <stdint.h>

class tickcount_t {
public:
    explicit tickcount_t(bool _now = false);

    // Sets the value to the current tick.
    tickcount_t& gettickcount();

    int64_t get() const { return tickcount_; }
    int64_t operator-(const tickcount_t& _other) const { return tickcount_ - _other.tickcount_; }

private:
    int64_t tickcount_;
};
