#pragma once

// Scoped locks over Mutex and SpinLock: the constructor locks, the destructor
// unlocks when locked. Misuse (locking twice, unlocking when not locked) is
// reported and does nothing.

#include "assert/__assert.h"
#include "unix/thread/mutex.h"
#include "unix/thread/spinlock.h"

template <typename MutexType>
class BaseScopedLock {
public:
    explicit BaseScopedLock(MutexType& mutex, bool initiallyLocked = true) : mutex_(mutex), islocked_(false) {
        if (initiallyLocked) lock();
    }
    ~BaseScopedLock() {
        if (islocked_) unlock();
    }

    bool islocked() const { return islocked_; }

    void lock() {
        ASSERT(!islocked_);
        if (islocked_) return;
        islocked_ = mutex_.lock();
        ASSERT(islocked_);
    }

    // Locks when the lock is free at once; true when it is held then.
    bool trylock() {
        ASSERT(!islocked_);
        if (islocked_) return true;
        islocked_ = mutex_.trylock();
        return islocked_;
    }

    void unlock() {
        ASSERT(islocked_);
        if (!islocked_) return;
        mutex_.unlock();
        islocked_ = false;
    }

    MutexType& internal() { return mutex_; }

private:
    BaseScopedLock(const BaseScopedLock&) = delete;
    BaseScopedLock& operator=(const BaseScopedLock&) = delete;

    MutexType& mutex_;
    bool islocked_;
};

typedef BaseScopedLock<Mutex> ScopedLock;
typedef BaseScopedLock<SpinLock> ScopedSpinLock;
