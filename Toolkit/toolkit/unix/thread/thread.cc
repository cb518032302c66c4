/*
 * Runs a callable on a POSIX thread, with the state in a counted block shared by the Thread object
 * and the running thread. start and start_after add a reference and create the thread; init marks
 * it as entered, the target runs, and cleanup marks it ended and drops that reference. The block's
 * spin lock guards the flags. It is held across pthread_create, so the new thread cannot get past
 * init before tid and hastid are stored.
 */
#include "unix/thread/thread.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <time.h>

#include "assert/__assert.h"

namespace {

// Measures the start delay, so a change of the wall clock neither shortens nor stretches it.
long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs the exit bookkeeping also when the thread is cancelled, which unwinds
// the stack.
struct CleanupGuard {
    explicit CleanupGuard(void (*_fn)(void*), void* _arg) : fn(_fn), arg(_arg) {}
    ~CleanupGuard() { fn(arg); }
    void (*fn)(void*);
    void* arg;
};

}  // namespace

// isended begins as true because no thread runs yet; that is what lets the first start proceed.
Thread::RunnableReference::RunnableReference(Runnable* _target)
    : target(_target),
      count(0),
      tid(),
      hastid(false),
      isjoined(false),
      isended(true),
      aftertime(LONG_MAX),
      periodictime(LONG_MAX),
      iscanceldelaystart(false),
      isinthread(false) {
    thread_name[0] = '\0';
}

Thread::RunnableReference::~RunnableReference() {
    delete target;
    ASSERT(0 == count);
    ASSERT(isended);
}

void Thread::RunnableReference::RemoveRef(ScopedSpinLock& _lock) {
    ASSERT(0 < count);
    ASSERT(_lock.islocked());
    --count;
    if (count == 0) {
        // The lock lives inside this object, so it must be released before the delete. The
        // caller's ScopedSpinLock then knows it is unlocked and does not touch the freed memory.
        _lock.unlock();
        delete this;
    }
}

Thread::Thread(const char* _thread_name, bool _outside_join)
    : runable_ref_(nullptr), outside_join_(_outside_join) {
    Init(nullptr, _thread_name);
}

// The new block takes ownership of target and deletes it with itself; the reference added here
// belongs to the Thread object.
void Thread::Init(Runnable* target, const char* name) {
    runable_ref_ = new RunnableReference(target);
    runable_ref_->AddRef();
    int res = pthread_attr_init(&attr_);
    ASSERT2(0 == res, "res=%d", res);
    if (name != nullptr) {
        strncpy(runable_ref_->thread_name, name, sizeof(runable_ref_->thread_name) - 1);
        runable_ref_->thread_name[sizeof(runable_ref_->thread_name) - 1] = '\0';
    }
}

Thread::~Thread() {
    int res = pthread_attr_destroy(&attr_);
    ASSERT2(0 == res, "res=%d", res);

    ScopedSpinLock lock(runable_ref_->splock);
    // A thread already claimed by a joiner must not be detached. Any other is detached, so that
    // the system reclaims it when it ends.
    if (runable_ref_->hastid && !runable_ref_->isjoined) {
        pthread_detach(runable_ref_->tid);
        runable_ref_->hastid = false;
    }
    runable_ref_->RemoveRef(lock);
}

int Thread::start(bool* _newone) {
    ScopedSpinLock lock(runable_ref_->splock);
    if (_newone != nullptr) *_newone = false;
    if (!runable_ref_->isended) return 0;
    // The previous thread has ended but was not joined. It is detached before its tid is
    // overwritten, or its resources would stay held.
    if (runable_ref_->hastid && !runable_ref_->isjoined) {
        pthread_detach(runable_ref_->tid);
    }
    runable_ref_->hastid = false;
    ASSERT(runable_ref_->target);

    runable_ref_->isended = false;
    // Marking an outside-joined thread as joined keeps the destructor and later starts from
    // detaching it.
    runable_ref_->isjoined = outside_join_;
    // This reference is the new thread's own. cleanup drops it, or the failure branch below when
    // no thread came into being.
    runable_ref_->AddRef();
    int ret = pthread_create(&runable_ref_->tid, &attr_, start_routine, runable_ref_);
    if (_newone != nullptr) *_newone = true;
    if (0 != ret) {
        ASSERT(0 == ret);
        runable_ref_->isended = true;
        runable_ref_->RemoveRef(lock);
        return ret;
    }
    runable_ref_->hastid = true;
    return 0;
}

int Thread::start_after(long after) {
    ScopedSpinLock lock(runable_ref_->splock);
    if (!runable_ref_->isended) return 0;
    if (runable_ref_->hastid && !runable_ref_->isjoined) {
        pthread_detach(runable_ref_->tid);
    }
    runable_ref_->hastid = false;
    ASSERT(runable_ref_->target);

    runable_ref_->condtime.cancelAnyWayNotify();
    runable_ref_->isjoined = outside_join_;
    runable_ref_->isended = false;
    // Stored before the thread exists; start_routine_after reads it back under the same lock.
    runable_ref_->aftertime = after;
    runable_ref_->iscanceldelaystart = false;
    runable_ref_->AddRef();
    int ret = pthread_create(&runable_ref_->tid, &attr_, start_routine_after, runable_ref_);
    if (0 != ret) {
        ASSERT(0 == ret);
        runable_ref_->isended = true;
        runable_ref_->aftertime = LONG_MAX;
        runable_ref_->RemoveRef(lock);
        return ret;
    }
    runable_ref_->hastid = true;
    return 0;
}

int Thread::join() const {
    ScopedSpinLock lock(runable_ref_->splock);
    ASSERT(!outside_join_);
    ASSERT(!runable_ref_->isjoined);
    if (!runable_ref_->isended && pthread_equal(runable_ref_->tid, pthread_self())) return EDEADLK;
    // An ended thread is not joined here; if still unjoined, it is detached by the next start or
    // by the destructor.
    if (runable_ref_->isended) return 0;
    // Somebody else joins this thread already; a second join is undefined.
    if (runable_ref_->isjoined) return EINVAL;

    // Claimed under the lock, so that a start or the destructor leaves the tid alone. The lock is
    // then released before pthread_join, because the ending thread needs it in cleanup and both
    // would otherwise wait forever.
    runable_ref_->isjoined = true;
    pthread_t tid = runable_ref_->tid;
    lock.unlock();
    int ret = pthread_join(tid, nullptr);
    ASSERT2(0 == ret || ESRCH == ret, "pthread_join err:%d", ret);
    return ret;
}

bool Thread::isruning() const {
    ScopedSpinLock lock(runable_ref_->splock);
    return !runable_ref_->isended;
}

pthread_t Thread::tid() const {
    ScopedSpinLock lock(runable_ref_->splock);
    return runable_ref_->tid;
}

void Thread::init(void* arg) {
    RunnableReference* runableref = static_cast<RunnableReference*>(arg);
    ASSERT(runableref != 0);
    if (runableref == nullptr) return;
    ScopedSpinLock lock(runableref->splock);
    ASSERT(runableref->target != 0);
    ASSERT(!runableref->isinthread);
    runableref->isinthread = true;
    if (runableref->thread_name[0] != '\0') {
        char name[16];  // the system takes 15 bytes and the terminator
        strncpy(name, runableref->thread_name, sizeof(name) - 1);
        name[sizeof(name) - 1] = '\0';
        pthread_setname_np(pthread_self(), name);
    }
}

void Thread::cleanup(void* arg) {
    RunnableReference* runableref = static_cast<RunnableReference*>(arg);
    if (runableref == nullptr) return;
    ScopedSpinLock lock(runableref->splock);
    ASSERT(runableref != 0);
    ASSERT(runableref->target != 0);
    ASSERT(runableref->tid != 0);
    ASSERT(runableref->isinthread);
    runableref->isinthread = false;
    runableref->isended = true;
    // If the Thread object is already gone, this frees the block, so nothing may use it
    // afterwards.
    runableref->RemoveRef(lock);
}

void* Thread::start_routine(void* arg) {
    init(arg);
    // Built after init, because cleanup expects isinthread to be set.
    CleanupGuard guard(&cleanup, arg);
    RunnableReference* runableref = static_cast<RunnableReference*>(arg);
    if (runableref != nullptr && runableref->target != nullptr) runableref->target->run();
    return nullptr;
}

void* Thread::start_routine_after(void* arg) {
    init(arg);
    CleanupGuard guard(&cleanup, arg);
    RunnableReference* runableref = static_cast<RunnableReference*>(arg);
    if (runableref == nullptr) return nullptr;

    long delay;
    {
        ScopedSpinLock lock(runableref->splock);
        delay = runableref->aftertime;
    }
    // A wakeup before the deadline (spurious, or a notice without a cancel)
    // must not run the target early.
    long deadline = monotonic_ms() + delay;
    // Each pass recomputes what is left: with a delay of 500 ms and a wakeup after 200 ms, the
    // next wait gets 300. The cancel flag is read first, so a cancelled start ends without running
    // the target, and the spin lock is free again before the wait.
    for (;;) {
        {
            ScopedSpinLock lock(runableref->splock);
            if (runableref->iscanceldelaystart) return nullptr;
        }
        long remaining = deadline - monotonic_ms();
        if (remaining <= 0) break;
        runableref->condtime.wait(remaining);
    }
    if (runableref->target != nullptr) runableref->target->run();
    return nullptr;
}
