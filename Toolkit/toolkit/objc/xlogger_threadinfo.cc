#include "objc/xlogger_threadinfo.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

intmax_t current_tid() { return static_cast<intmax_t>(syscall(SYS_gettid)); }

// The ids are cached (every record asks for them), and a fork makes them stale:
// the child's threads have new ids and the child a new pid. Each fork in the
// child bumps the generation, which invalidates every cached value.
std::atomic<unsigned> sg_generation{0};

void on_fork_child() { sg_generation.fetch_add(1, std::memory_order_relaxed); }

const bool sg_atfork_registered = pthread_atfork(nullptr, nullptr, on_fork_child) == 0;

struct CachedId {
    unsigned generation = ~0u;
    intmax_t id = 0;
};

// Dynamic initialisation runs on the thread that loads the program.
intmax_t sg_maintid = current_tid();

}  // namespace

extern "C" intmax_t xlogger_pid(void) {
    static std::atomic<intmax_t> pid{0};
    static std::atomic<unsigned> generation{~0u};
    unsigned now = sg_generation.load(std::memory_order_relaxed);
    if (generation.load(std::memory_order_acquire) != now || !sg_atfork_registered) {
        pid.store(static_cast<intmax_t>(getpid()), std::memory_order_relaxed);
        generation.store(now, std::memory_order_release);
    }
    return pid.load(std::memory_order_relaxed);
}

extern "C" intmax_t xlogger_tid(void) {
    thread_local CachedId cached;
    unsigned now = sg_generation.load(std::memory_order_relaxed);
    if (cached.generation != now || !sg_atfork_registered) {
        cached.id = current_tid();
        cached.generation = now;
    }
    return cached.id;
}

// A record written by another static initialiser may come before ours; the
// loading thread is the main thread, whose kernel id is the process id.
extern "C" intmax_t xlogger_maintid(void) { return sg_maintid != 0 ? sg_maintid : getpid(); }

extern "C" void comm_export_symbols_5(void) {}
