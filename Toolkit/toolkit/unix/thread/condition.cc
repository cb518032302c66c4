/*
 * Wraps a POSIX condition whose waits take relative milliseconds and turn them into an absolute
 * monotonic deadline. Waiters and notifiers share an atomic flag for a remembered notice:
 * notifyAll sets it before broadcasting, and the next wait consumes it instead of sleeping.
 */
#include "unix/thread/condition.h"

#include <errno.h>
#include <stdint.h>
#include <time.h>

#include "time_utils.h"
#include "unix/thread/report_error.h"

Condition::Condition() : mutex_(false), anyway_notify_(0) {
    pthread_condattr_t attr;
    int ret = pthread_condattr_init(&attr);
    // Must be the clock monotonic_deadline_us reads, otherwise the deadline would be compared with
    // a different time base.
    if (ret == 0) ret = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (ret == 0) ret = pthread_cond_init(&condition_, &attr);
    pthread_condattr_destroy(&attr);
    if (ret != 0) {
        THREAD_REPORT_ERROR_D(ret, THREAD_ERR(EAGAIN), THREAD_ERR(ENOMEM), THREAD_ERR(EBUSY),
                              THREAD_ERR(EINVAL));
    }
}

Condition::~Condition() {
    int ret = pthread_cond_destroy(&condition_);
    if (ret != 0) {
        THREAD_REPORT_ERROR_D(ret, THREAD_ERR(EBUSY), THREAD_ERR(EINVAL));
    }
}

int Condition::wait(ScopedLock& lock, long millisecond) {
    ASSERT(lock.islocked());
    if (!lock.islocked()) return EPERM;

    if (millisecond < 0) millisecond = 0;
    if (millisecond > INT64_MAX / 1000) millisecond = INT64_MAX / 1000;  // beyond any wait
    const timespec deadline = monotonic_deadline_us(static_cast<int64_t>(millisecond) * 1000);

    int expected = 1;
    // Swapping 1 for 0 atomically lets one remembered notice release just one wait.
    if (anyway_notify_.compare_exchange_strong(expected, 0)) return 0;

    int ret = pthread_cond_timedwait(&condition_, &lock.internal().internal(), &deadline);
    // Cleared whatever ended the sleep, so that a notice remembered meanwhile does not also end
    // the next wait.
    anyway_notify_.store(0);
    if (ret != 0 && ret != ETIMEDOUT) {
        THREAD_REPORT_ERROR_D(ret, THREAD_ERR(EPERM), THREAD_ERR(EINVAL));
    }
    return ret;
}

int Condition::wait(long millisecond) {
    ScopedLock lock(mutex_);
    return wait(lock, millisecond);
}

void Condition::notifyAll(bool remember) {
    if (remember) anyway_notify_.store(1);
    int ret = pthread_cond_broadcast(&condition_);
    if (ret != 0) {
        THREAD_REPORT_ERROR_D(ret, THREAD_ERR(EINVAL));
    }
}
