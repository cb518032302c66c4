#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "run_loop_internal.h"

const CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
const CFRunLoopMode kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

namespace cfrunloop {

std::mutex& lock() {
    // Never destroyed: loops, timers and sources may be released during
    // static destruction.
    static std::mutex* m = new std::mutex;
    return *m;
}

int64_t monotonicNanos() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

const int64_t kForever = std::numeric_limits<int64_t>::max() / 4;

int64_t addSeconds(int64_t nanos, double seconds) {
    if (std::isnan(seconds)) return nanos;
    double delta = seconds * 1e9;
    if (delta >= static_cast<double>(kForever)) return kForever;
    if (delta <= -static_cast<double>(kForever)) return -kForever;
    int64_t sum = nanos + static_cast<int64_t>(delta);
    return std::min(sum, kForever);
}

}  // namespace

int64_t toMonotonic(CFAbsoluteTime date) {
    return addSeconds(monotonicNanos(), date - CFAbsoluteTimeGetCurrent());
}

CFAbsoluteTime fromMonotonic(int64_t nanos) {
    return CFAbsoluteTimeGetCurrent() + static_cast<double>(nanos - monotonicNanos()) / 1e9;
}

bool modeMatches(const std::string& entryMode, const std::string& runMode) {
    return entryMode == kCFRunLoopCommonModes || entryMode == runMode;
}

void wake(CFRunLoopRef rl) {
    uint64_t one = 1;
    ssize_t n = write(rl->m_wakeFd, &one, sizeof(one));
    (void)n;  // a full counter is still a pending wake-up
}

namespace {

bool isMainThread() {
    static thread_local const bool main = syscall(SYS_gettid) == getpid();
    return main;
}

// Empties a loop whose thread ends, so that sources and timers no longer point at it.
void detach(CFRunLoopRef rl) {
    std::vector<OpaqueCFRunLoop::SourceEntry> sources;
    std::vector<OpaqueCFRunLoop::TimerEntry> timers;
    std::deque<OpaqueCFRunLoop::Block> blocks;
    {
        std::lock_guard<std::mutex> guard(lock());
        sources.swap(rl->m_sources);
        timers.swap(rl->m_timers);
        blocks.swap(rl->m_blocks);
        for (auto& e : sources) {
            auto& loops = e.source->m_loops;
            loops.erase(std::remove(loops.begin(), loops.end(), rl), loops.end());
        }
        for (auto& e : timers) {
            if (e.timer->m_loop == rl) e.timer->m_loop = nullptr;
        }
    }
    for (auto& e : sources) {
        if (e.source->m_context.cancel != nullptr)
            e.source->m_context.cancel(e.source->m_context.info, rl, e.mode.c_str());
        CFRelease(e.source);
    }
    for (auto& e : timers) CFRelease(e.timer);
}

struct ThreadLoop {
    CFRunLoopRef rl = nullptr;
    ~ThreadLoop() {
        if (rl == nullptr) return;
        detach(rl);
        CFRelease(rl);
    }
};

}  // namespace
}  // namespace cfrunloop

using namespace cfrunloop;

OpaqueCFRunLoop::OpaqueCFRunLoop() { m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

OpaqueCFRunLoop::~OpaqueCFRunLoop() {
    if (m_wakeFd >= 0) close(m_wakeFd);
}

CFRunLoopRef CFRunLoopGetMain(void) {
    // Made on first use from any thread and never destroyed, so that work
    // added at load time or during static destruction stays harmless.
    static CFRunLoopRef main = new OpaqueCFRunLoop;
    return main;
}

CFRunLoopRef CFRunLoopGetCurrent(void) {
    if (isMainThread()) return CFRunLoopGetMain();
    static thread_local ThreadLoop current;
    if (current.rl == nullptr) current.rl = new OpaqueCFRunLoop;
    return current.rl;
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
    if (rl != nullptr) wake(rl);
}

void CFRunLoopStop(CFRunLoopRef rl) {
    if (rl == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(lock());
        if (rl->m_runs.empty()) return;
        rl->m_runs.back()->stopped = true;
    }
    wake(rl);
}

Boolean CFRunLoopIsWaiting(CFRunLoopRef rl) {
    if (rl == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock());
    return rl->m_waiting;
}

CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl) {
    if (rl == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(lock());
    if (rl->m_runs.empty()) return nullptr;
    const std::string& mode = rl->m_runs.back()->mode;
    if (mode == kCFRunLoopDefaultMode) return kCFRunLoopDefaultMode;
    // Modes are few: each name is kept once for the life of the process, so
    // the text handed out stays valid after the run ends.
    static std::set<std::string>* names = new std::set<std::string>;
    return names->insert(mode).first->c_str();
}

void CFRunLoopPerformBlock(CFRunLoopRef rl, CFRunLoopMode mode, std::function<void()> block) {
    if (rl == nullptr || mode == nullptr || !block) return;
    {
        std::lock_guard<std::mutex> guard(lock());
        rl->m_blocks.push_back({mode, std::move(block)});
    }
    wake(rl);
}

namespace {

// Takes, in order, the blocks that may run in `mode` now.
std::vector<std::function<void()>> takeBlocks(CFRunLoopRef rl, const std::string& mode) {
    std::vector<std::function<void()>> ready;
    std::lock_guard<std::mutex> guard(lock());
    for (auto it = rl->m_blocks.begin(); it != rl->m_blocks.end();) {
        if (modeMatches(it->mode, mode)) {
            ready.push_back(std::move(it->fn));
            it = rl->m_blocks.erase(it);
        } else {
            ++it;
        }
    }
    return ready;
}

void fireTimers(CFRunLoopRef rl, const std::string& mode) {
    struct Due {
        CFRunLoopTimerRef timer;
        bool once;
    };
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> guard(lock());
        int64_t now = monotonicNanos();
        for (auto& e : rl->m_timers) {
            CFRunLoopTimerRef t = e.timer;
            if (!t->m_valid || t->m_fire > now || !modeMatches(e.mode, mode)) continue;
            if (std::any_of(due.begin(), due.end(), [t](const Due& d) { return d.timer == t; })) continue;
            bool once = t->m_interval <= 0;
            if (!once) {
                // Fire once for all the times missed; the next fire date is set
                // before the callout so that the callout may move it.
                int64_t step = std::max<int64_t>(1, static_cast<int64_t>(t->m_interval * 1e9));
                int64_t missed = (now - t->m_fire) / step + 1;
                t->m_fire += missed * step;
            }
            CFRetain(t);
            due.push_back({t, once});
        }
        std::sort(due.begin(), due.end(),
                  [](const Due& a, const Due& b) { return a.timer->m_fire < b.timer->m_fire; });
    }
    for (auto& d : due) {
        bool valid;
        {
            std::lock_guard<std::mutex> guard(lock());
            valid = d.timer->m_valid;
        }
        if (valid) {
            if (d.timer->m_handler)
                d.timer->m_handler(d.timer);
            else if (d.timer->m_callout != nullptr)
                d.timer->m_callout(d.timer, d.timer->m_context.info);
        }
        if (d.once) CFRunLoopTimerInvalidate(d.timer);
        CFRelease(d.timer);
    }
}

bool performSources(CFRunLoopRef rl, const std::string& mode) {
    std::vector<CFRunLoopSourceRef> ready;
    {
        std::lock_guard<std::mutex> guard(lock());
        for (auto& e : rl->m_sources) {
            CFRunLoopSourceRef s = e.source;
            if (!s->m_valid || !s->m_signalled || s->m_descriptor != nullptr || !modeMatches(e.mode, mode))
                continue;
            s->m_signalled = false;
            CFRetain(s);
            ready.push_back(s);
        }
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [](CFRunLoopSourceRef a, CFRunLoopSourceRef b) { return a->m_order < b->m_order; });
    for (CFRunLoopSourceRef s : ready) {
        bool valid;
        {
            std::lock_guard<std::mutex> guard(lock());
            valid = s->m_valid;
        }
        if (valid && s->m_context.perform != nullptr) s->m_context.perform(s->m_context.info);
        CFRelease(s);
    }
    return !ready.empty();
}

// Waits for the wake-up descriptor, the enabled file descriptors and the next
// timer, at most until `deadline`; then calls the ready descriptors' callbacks.
bool waitAndHandle(CFRunLoopRef rl, const std::string& mode, int64_t deadline) {
    std::vector<struct pollfd> fds;
    std::vector<CFFileDescriptorRef> owners;
    fds.push_back({rl->m_wakeFd, POLLIN, 0});
    owners.push_back(nullptr);
    int64_t until = deadline;
    {
        std::lock_guard<std::mutex> guard(lock());
        bool pending = false;
        for (auto& b : rl->m_blocks) pending = pending || modeMatches(b.mode, mode);
        for (auto& e : rl->m_sources) {
            CFRunLoopSourceRef s = e.source;
            if (!s->m_valid || !modeMatches(e.mode, mode)) continue;
            if (s->m_descriptor == nullptr) {
                pending = pending || s->m_signalled;
                continue;
            }
            CFFileDescriptorRef f = s->m_descriptor;
            short events = 0;
            if (f->m_enabled & kCFFileDescriptorReadCallBack) events |= POLLIN;
            if (f->m_enabled & kCFFileDescriptorWriteCallBack) events |= POLLOUT;
            if (events == 0 || !f->m_valid || std::find(owners.begin(), owners.end(), f) != owners.end())
                continue;
            fds.push_back({f->m_fd, events, 0});
            owners.push_back(f);
        }
        for (auto& e : rl->m_timers) {
            if (e.timer->m_valid && modeMatches(e.mode, mode)) until = std::min(until, e.timer->m_fire);
        }
        if (pending) until = 0;
        rl->m_waiting = true;
    }
    int64_t now = monotonicNanos();
    int timeout = 0;
    if (until > now) {
        int64_t ms = (until - now + 999999) / 1000000;
        timeout = static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
    }
    int n = poll(fds.data(), fds.size(), timeout);
    int err = errno;
    {
        std::lock_guard<std::mutex> guard(lock());
        rl->m_waiting = false;
    }
    if (n < 0) {
        (void)err;  // EINTR: go round again
        return false;
    }
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        ssize_t r = read(rl->m_wakeFd, &count, sizeof(count));
        (void)r;
    }
    struct Ready {
        CFFileDescriptorRef f;
        CFOptionFlags types;
    };
    std::vector<Ready> ready;
    {
        std::lock_guard<std::mutex> guard(lock());
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            CFFileDescriptorRef f = owners[i];
            // Still enabled and in the loop? A callback before this one may have changed that.
            if (!f->m_valid || f->m_source == nullptr || !f->m_source->m_valid) continue;
            CFOptionFlags types = 0;
            short bad = POLLERR | POLLHUP | POLLNVAL;
            if ((fds[i].revents & (POLLIN | bad)) && (f->m_enabled & kCFFileDescriptorReadCallBack))
                types |= kCFFileDescriptorReadCallBack;
            if ((fds[i].revents & (POLLOUT | bad)) && (f->m_enabled & kCFFileDescriptorWriteCallBack))
                types |= kCFFileDescriptorWriteCallBack;
            if (types == 0) continue;
            f->m_enabled &= ~types;  // one-shot: the callback re-enables
            CFRetain(f);
            ready.push_back({f, types});
        }
    }
    for (auto& r : ready) {
        if (r.f->m_callout != nullptr) r.f->m_callout(r.f, r.types, r.f->m_context.info);
        CFRelease(r.f);
    }
    return !ready.empty();
}

}  // namespace

SInt32 CFRunLoopRunInMode(CFRunLoopMode modeName, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::string mode = modeName != nullptr ? modeName : kCFRunLoopDefaultMode;
    int64_t start = monotonicNanos();
    int64_t deadline =
        seconds > 0 ? std::max(start, toMonotonic(CFAbsoluteTimeGetCurrent() + seconds)) : start;
    OpaqueCFRunLoop::Run run;
    run.mode = mode;
    {
        std::lock_guard<std::mutex> guard(lock());
        rl->m_runs.push_back(&run);
    }
    auto stopped = [&run]() {
        std::lock_guard<std::mutex> guard(lock());
        return run.stopped;
    };
    SInt32 result = kCFRunLoopRunTimedOut;
    // Whether the run ends after a step: a stop, or a handled source when the
    // caller asked to return then; `result` says which.
    auto endsAfter = [&](bool handled) {
        if (stopped())
            result = kCFRunLoopRunStopped;
        else if (handled && returnAfterSourceHandled)
            result = kCFRunLoopRunHandledSource;
        else
            return false;
        return true;
    };
    for (;;) {
        for (auto& block : takeBlocks(rl, mode)) {
            block();
            block = nullptr;  // free what it holds before the next one runs
        }
        if (endsAfter(false)) break;
        fireTimers(rl, mode);
        if (endsAfter(false)) break;
        if (endsAfter(performSources(rl, mode))) break;
        if (endsAfter(waitAndHandle(rl, mode, deadline))) break;
        if (monotonicNanos() >= deadline) {
            result = kCFRunLoopRunTimedOut;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock());
        rl->m_runs.erase(std::find(rl->m_runs.begin(), rl->m_runs.end(), &run));
    }
    return result;
}

void CFRunLoopRun(void) {
    SInt32 result;
    do {
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false);
    } while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished);
}
