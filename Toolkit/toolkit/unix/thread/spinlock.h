/*
 * Guards short sections with one atomic flag, swapped to 1 to enter and reset to 0 to leave.
 */
#pragma once

// A spin lock for short bookkeeping sections (free = 0).

#include <sched.h>

#include <atomic>

class SpinLock {
public:
    SpinLock() : m_state(0) {}

    bool lock() {
        for (unsigned spins = 0; m_state.exchange(1, std::memory_order_acquire) != 0; ++spins) {
            // After 64 failed tries the CPU is offered to other threads, possibly the holder.
            if (spins >= 64) sched_yield();
        }
        return true;
    }
    bool unlock() {
        m_state.store(0, std::memory_order_release);
        return true;
    }
    bool trylock() { return m_state.exchange(1, std::memory_order_acquire) == 0; }

private:
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    std::atomic<int> m_state;
};
