#pragma once

// The notice that wakes the log's worker, kept on one futex word so that a
// logging thread pays one atomic operation to give it: only a notice that
// finds the worker asleep also makes the system call that wakes it, and
// neither side takes a lock for it.
//
// A notice stays pending until the worker's next Wait takes it, so one given
// at any moment (while the worker writes, or between its last look at the
// buffer and its sleep) is never slept through.

#include <stdint.h>

#include <atomic>

class WorkerNotice {
public:
    // Any thread; cheap when a notice is pending already.
    void Notify();
    // The worker (one thread). Returns true at once when a notice is pending,
    // else sleeps until one comes (true) or `ms` milliseconds have passed
    // (false). Takes the notice in both cases. Before it sleeps, it looks for
    // a notice for up to `spin_us` microseconds without sleeping: a notice
    // given then costs its giver no system call.
    bool Wait(long ms, long spin_us = 0);

private:
    static constexpr uint32_t kPending = 1;   // a notice not yet taken
    static constexpr uint32_t kSleeping = 2;  // the worker sleeps, or is about to
    std::atomic<uint32_t> m_word{0};
};
