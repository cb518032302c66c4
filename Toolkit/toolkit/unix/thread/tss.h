#pragma once

// Thread-specific storage: one POSIX key, created with an optional destructor
// for the value a thread leaves behind, and deleted with the object.

#include <pthread.h>

#include "assert/__assert.h"

class Tss {
public:
    explicit Tss(void (*_destructor)(void*) = nullptr) {
        int ret = pthread_key_create(&_key, _destructor);
        ASSERT2(0 == ret, "%d", ret);
    }
    ~Tss() { pthread_key_delete(_key); }

    void* get() const { return pthread_getspecific(_key); }
    void set(void* _value) {
        int ret = pthread_setspecific(_key, _value);
        ASSERT2(0 == ret, "%d", ret);
    }

private:
    Tss(const Tss&) = delete;
    Tss& operator=(const Tss&) = delete;

    pthread_key_t _key;
};
