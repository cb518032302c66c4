#pragma once

// A POSIX mutex: error-checking by default, so that a relock by the owner is
// a reported failure instead of a deadlock; recursive on request. Failures are
// reported through the toolkit's assertion report and returned as false.

#include <pthread.h>
#include <stdint.h>

class Mutex {
public:
    explicit Mutex(bool _recursive = false);
    ~Mutex();

    bool lock();
    bool unlock();
    bool trylock();

    pthread_mutex_t& internal() { return mutex_; }

private:
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool alive(const char* func);

    uintptr_t magic_;  // the object's own address while it is alive
    pthread_mutex_t mutex_;
    pthread_mutexattr_t attr_;
};
