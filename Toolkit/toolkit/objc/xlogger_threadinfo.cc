#include "objc/xlogger_threadinfo.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

intmax_t current_tid() { return static_cast<intmax_t>(syscall(SYS_gettid)); }

// Dynamic initialisation runs on the thread that loads the program.
intmax_t sg_maintid = current_tid();

}  // namespace

extern "C" intmax_t xlogger_pid(void) {
    static const intmax_t pid = static_cast<intmax_t>(getpid());
    return pid;
}

// Not cached per thread: a forked child's thread has a new id.
extern "C" intmax_t xlogger_tid(void) { return current_tid(); }

// A record written by another static initialiser may come before ours; the
// loading thread is the main thread, whose kernel id is the process id.
extern "C" intmax_t xlogger_maintid(void) { return sg_maintid != 0 ? sg_maintid : getpid(); }

extern "C" void comm_export_symbols_5(void) {}
