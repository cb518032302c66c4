#pragma once

// A thread that runs one callable, at once (start) or after a delay
// (start_after). A Thread can be started again once its thread has ended.
//
// The state shared with the running thread is counted, so a Thread object may
// be destroyed while its thread runs: the thread finishes on its own, detached
// unless it was joined. With `outside_join` the thread is neither detached nor
// joined by this object; whoever created it joins it.
//
// Thread names longer than the 15 bytes the system allows are cut.

#include <pthread.h>
#include <stdint.h>

#include "thread/runnable.h"
#include "unix/thread/condition.h"
#include "unix/thread/lock.h"
#include "unix/thread/spinlock.h"

class Thread {
public:
    template <class T>
    explicit Thread(const T& op, const char* _thread_name = nullptr, bool _outside_join = false)
        : runable_ref_(nullptr), outside_join_(_outside_join) {
        Init(detail::transform(op), _thread_name);
    }
    // A thread without a target; starting it is reported.
    explicit Thread(const char* _thread_name = nullptr, bool _outside_join = false);
    virtual ~Thread();

    // Starts the thread now; 0 or the error number. Does nothing and gives 0
    // while a thread is running. `_newone`, when given, is set to whether a
    // thread was created.
    int start(bool* _newone = nullptr);
    // Starts a thread that runs the callable after `after` milliseconds.
    int start_after(long after);
    // Waits for the thread: 0 when none runs, EDEADLK from the thread itself,
    // else the result of the join.
    int join() const;

    bool isruning() const;
    pthread_t tid() const;

private:
    class RunnableReference {
    public:
        explicit RunnableReference(Runnable* _target);
        ~RunnableReference();

        void AddRef() { ++count; }
        // Drops one reference under `_lock`; the last one deletes the state
        // after releasing the lock.
        void RemoveRef(ScopedSpinLock& _lock);

        Runnable* target;
        int count;
        pthread_t tid;
        bool hastid;  // tid names a thread that was neither joined nor detached yet
        bool isjoined;
        bool isended;
        long aftertime;
        long periodictime;
        bool iscanceldelaystart;
        Condition condtime;
        SpinLock splock;
        bool isinthread;
        char thread_name[128];

    private:
        RunnableReference(const RunnableReference&) = delete;
        RunnableReference& operator=(const RunnableReference&) = delete;
    };

    void Init(Runnable* target, const char* name);
    static void* start_routine(void* arg);
    static void* start_routine_after(void* arg);
    static void init(void* arg);
    static void cleanup(void* arg);

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    RunnableReference* runable_ref_;
    pthread_attr_t attr_;
    bool outside_join_;
};
