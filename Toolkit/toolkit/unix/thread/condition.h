#pragma once

// A condition variable with a timed wait and a remembered notice: a notice
// given with `remember` while nobody waits makes the next wait return at once,
// once. A notice without it while nobody waits is lost. Timed waits run on the
// monotonic clock, so a change of the wall clock does not stretch them.
//
// The waits return 0 when woken (a wakeup may also be spurious), ETIMEDOUT when
// the time ran out, or another error number, which is also reported.

#include <pthread.h>

#include <atomic>

#include "unix/thread/lock.h"
#include "unix/thread/mutex.h"

class Condition {
public:
    Condition();
    ~Condition();

    // `lock` must hold the mutex the waiters use.
    int wait(ScopedLock& lock, long millisecond);
    // Waits holding the condition's own mutex for the call.
    int wait(long millisecond);

    void notifyAll(bool remember = false);
    // Forgets a remembered notice.
    void cancelAnyWayNotify() { anyway_notify_.store(0); }

private:
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    pthread_cond_t condition_;
    Mutex mutex_;
    std::atomic<int> anyway_notify_;
};
