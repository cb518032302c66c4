/*
 * Wraps a POSIX mutex and turns its error numbers into reports and a bool result. Each object
 * stores its own address on construction and clears it on destruction. The locking calls compare
 * that mark first, and a mismatch is reported and refused before pthread is reached.
 */
#include "unix/thread/mutex.h"

#include <errno.h>

#include "assert/__assert.h"
#include "unix/thread/report_error.h"

Mutex::Mutex(bool _recursive) : magic_(reinterpret_cast<uintptr_t>(this)) {
    int ret = pthread_mutexattr_init(&attr_);
    if (ret != 0) {
        THREAD_REPORT_ERROR(ret, THREAD_ERR(ENOMEM));
    }
    // With the error-checking type a relock by the owner yields EDEADLK and an unlock by another
    // thread EPERM, which lock and unlock report.
    ret = pthread_mutexattr_settype(&attr_, _recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    if (ret != 0) {
        THREAD_REPORT_ERROR(ret, THREAD_ERR(EINVAL));
    }
    ret = pthread_mutex_init(&mutex_, &attr_);
    if (ret != 0) {
        THREAD_REPORT_ERROR(ret, THREAD_ERR(EAGAIN), THREAD_ERR(ENOMEM), THREAD_ERR(EPERM), THREAD_ERR(EBUSY),
                            THREAD_ERR(EINVAL));
    }
}

Mutex::~Mutex() {
    magic_ = 0;
    int ret = pthread_mutex_destroy(&mutex_);
    if (ret != 0) {
        THREAD_REPORT_ERROR(ret, THREAD_ERR(EBUSY), THREAD_ERR(EINVAL));
    }
    pthread_mutexattr_destroy(&attr_);
}

bool Mutex::alive(const char* func) {
    if (reinterpret_cast<uintptr_t>(this) == magic_ && 0 != magic_) return true;
    __ASSERT2(__FILE__, __LINE__, func, "reinterpret_cast<uintptr_t>(this) == magic_ && 0 != magic_",
              "this:%p != mageic:%p", static_cast<void*>(this), reinterpret_cast<void*>(magic_));
    return false;
}

bool Mutex::lock() {
    if (!alive(__FUNCTION__)) return false;
    int ret = pthread_mutex_lock(&mutex_);
    if (ret != 0) {
        THREAD_REPORT_ERROR(ret, THREAD_ERR(EDEADLK), THREAD_ERR(EINVAL), THREAD_ERR(EAGAIN));
        return false;
    }
    return true;
}

bool Mutex::unlock() {
    if (!alive(__FUNCTION__)) return false;
    int ret = pthread_mutex_unlock(&mutex_);
    if (ret != 0) {
        THREAD_REPORT_ERROR(ret, THREAD_ERR(EPERM), THREAD_ERR(EINVAL), THREAD_ERR(EAGAIN));
        return false;
    }
    return true;
}

bool Mutex::trylock() {
    if (!alive(__FUNCTION__)) return false;
    // A busy mutex is an ordinary outcome here, so EBUSY gives false without a report, as does
    // every other error number.
    return pthread_mutex_trylock(&mutex_) == 0;
}
