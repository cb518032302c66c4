// Version-0 sources, timers and their membership in loops.

#include <algorithm>

#include "run_loop_internal.h"

using namespace cfrunloop;

namespace {

// Runs client code, so callers must have let go of the process-wide lock: it is not recursive, and
// a callback that calls back into this API would block on it forever.
void cancel(CFRunLoopSourceRef s, CFRunLoopRef rl, const std::string& mode) {
    if (s->m_context.cancel != nullptr) s->m_context.cancel(s->m_context.info, rl, mode.c_str());
}

}  // namespace

// The last reference must be dropped with the lock free, because this takes the lock itself. The
// descriptor does not own its m_source pointer, so it is cleared here, before the release that may
// destroy the descriptor.
OpaqueCFRunLoopSource::~OpaqueCFRunLoopSource() {
    if (m_context.release != nullptr) m_context.release(m_context.info);
    if (m_descriptor != nullptr) {
        {
            std::lock_guard<std::mutex> guard(lock());
            m_descriptor->m_source = nullptr;
        }
        CFRelease(m_descriptor);
    }
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context) {
    if (context == nullptr || context->version != 0) return nullptr;
    auto* s = new OpaqueCFRunLoopSource;
    s->m_order = order;
    s->m_context = *context;
    // The context is copied, but info is replaced by what retain returns; that pointer is the one
    // the destructor hands to release.
    if (s->m_context.retain != nullptr)
        s->m_context.info = const_cast<void*>(s->m_context.retain(context->info));
    return s;
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef s) {
    if (s == nullptr) return;
    // Woken under the lock: a thread's loop leaves every list before it is freed.
    std::lock_guard<std::mutex> guard(lock());
    if (!s->m_valid) return;
    // Set before the wakes, and set even when no loop holds the source yet. Two signals in a row
    // leave the same one flag.
    s->m_signalled = true;
    for (CFRunLoopRef rl : s->m_loops) wake(rl);
}

// Entries are taken out under the lock, while the cancel callbacks and releases wait until it is
// free. m_valid is cleared first, so a second call, even one made from a cancel callback, returns
// at once.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef s) {
    if (s == nullptr) return;
    std::vector<std::pair<CFRunLoopRef, std::string>> removed;
    {
        std::lock_guard<std::mutex> guard(lock());
        if (!s->m_valid) return;
        s->m_valid = false;
        // m_loops names a loop once, while m_sources has an entry per mode, so the whole list is
        // walked. A source in two modes of one loop gives two removed entries, hence two cancel
        // calls and two releases.
        for (CFRunLoopRef rl : s->m_loops) {
            auto& list = rl->m_sources;
            for (auto it = list.begin(); it != list.end();) {
                if (it->source == s) {
                    wake(rl);
                    removed.emplace_back(rl, it->mode);
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        s->m_loops.clear();
    }
    // Held across the loop, so that the source can only be freed by the final release and not
    // between callbacks.
    CFRetain(s);
    for (auto& r : removed) {
        cancel(s, r.first, r.second);
        CFRelease(s);
    }
    CFRelease(s);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef s) {
    if (s == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock());
    return s->m_valid;
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef s, CFRunLoopMode mode) {
    if (rl == nullptr || s == nullptr || mode == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(lock());
        if (!s->m_valid) return;
        // Adding the same source twice in one mode changes nothing: no second entry, no second
        // reference and no second schedule call. Modes compare by their text.
        for (auto& e : rl->m_sources)
            if (e.source == s && e.mode == mode) return;
        // This reference belongs to the new entry; removing the entry or invalidating the source
        // gives it back.
        CFRetain(s);
        rl->m_sources.push_back({s, mode});
        if (std::find(s->m_loops.begin(), s->m_loops.end(), rl) == s->m_loops.end()) s->m_loops.push_back(rl);
    }
    if (s->m_context.schedule != nullptr) s->m_context.schedule(s->m_context.info, rl, mode);
    wake(rl);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef s, CFRunLoopMode mode) {
    if (rl == nullptr || s == nullptr || mode == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(lock());
        auto& list = rl->m_sources;
        auto it = std::find_if(list.begin(), list.end(), [&](const OpaqueCFRunLoop::SourceEntry& e) {
            return e.source == s && e.mode == mode;
        });
        if (it == list.end()) return;
        list.erase(it);
        // The loop leaves m_loops only with its last entry. With the source in modes A and B,
        // removing A keeps the loop listed, so a signal still wakes it for B.
        bool still = std::any_of(list.begin(), list.end(),
                                 [&](const OpaqueCFRunLoop::SourceEntry& e) { return e.source == s; });
        if (!still) s->m_loops.erase(std::remove(s->m_loops.begin(), s->m_loops.end(), rl), s->m_loops.end());
    }
    // Cancel comes before the release, which may destroy the source and give up the info that the
    // callback is passed.
    cancel(s, rl, mode);
    CFRelease(s);
}

// The mode must equal the one used when adding. modeMatches is not consulted, so a source added
// under the common modes is found under that name only.
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef s, CFRunLoopMode mode) {
    if (rl == nullptr || s == nullptr || mode == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock());
    for (auto& e : rl->m_sources)
        if (e.source == s && e.mode == mode) return true;
    return false;
}

// Timers.

OpaqueCFRunLoopTimer::~OpaqueCFRunLoopTimer() {
    if (m_context.release != nullptr) m_context.release(m_context.info);
}

namespace {

CFRunLoopTimerRef makeTimer(CFAbsoluteTime fireDate, CFTimeInterval interval) {
    auto* t = new OpaqueCFRunLoopTimer;
    // Kept as a monotonic time from here on; CFRunLoopTimerGetNextFireDate converts it back to a
    // date.
    t->m_fire = toMonotonic(fireDate);
    // A negative or NaN interval becomes 0, the interval of a timer that fires once.
    t->m_interval = interval > 0 ? interval : 0;
    return t;
}

}  // namespace

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
    CFRunLoopTimerRef t = makeTimer(fireDate, interval);
    t->m_callout = callout;
    if (context != nullptr) {
        t->m_context = *context;
        if (t->m_context.retain != nullptr)
            t->m_context.info = const_cast<void*>(t->m_context.retain(context->info));
    }
    return t;
}

// There is no context here, so m_context stays empty and the destructor has nothing to release;
// what the handler captured goes away with the timer.
CFRunLoopTimerRef CFRunLoopTimerCreateWithHandler(CFAllocatorRef, CFAbsoluteTime fireDate,
                                                  CFTimeInterval interval, CFOptionFlags, CFIndex,
                                                  std::function<void(CFRunLoopTimerRef)> block) {
    CFRunLoopTimerRef t = makeTimer(fireDate, interval);
    t->m_handler = std::move(block);
    return t;
}

// A timer is in at most one loop, so only that loop's list is searched, but it may have an entry
// there for each of several modes.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef t) {
    if (t == nullptr) return;
    std::vector<OpaqueCFRunLoop::TimerEntry> removed;
    CFRunLoopRef rl;
    {
        std::lock_guard<std::mutex> guard(lock());
        if (!t->m_valid) return;
        t->m_valid = false;
        rl = t->m_loop;
        t->m_loop = nullptr;
        if (rl != nullptr) {
            auto& list = rl->m_timers;
            for (auto it = list.begin(); it != list.end();) {
                if (it->timer == t) {
                    removed.push_back(*it);
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Released after the lock is free, because the last release runs the context's release
    // callback. The timer may be gone after this line.
    for (auto& e : removed) CFRelease(e.timer);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef t) {
    if (t == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock());
    return t->m_valid;
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef t) {
    if (t == nullptr) return 0;
    std::lock_guard<std::mutex> guard(lock());
    return fromMonotonic(t->m_fire);
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef t, CFAbsoluteTime fireDate) {
    if (t == nullptr) return;
    std::lock_guard<std::mutex> guard(lock());
    if (!t->m_valid) return;
    t->m_fire = toMonotonic(fireDate);
    // A loop already waiting may be asleep until the old time, so it has to look again.
    if (t->m_loop != nullptr) wake(t->m_loop);
}

// Read without the lock: makeTimer sets the interval before anyone else has the timer.
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef t) { return t != nullptr ? t->m_interval : 0; }

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFRunLoopMode mode) {
    if (rl == nullptr || t == nullptr || mode == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(lock());
        // A timer that belongs to another loop is left there and the call does nothing. Once
        // removed from all modes of that loop, it can join a new one.
        if (!t->m_valid || (t->m_loop != nullptr && t->m_loop != rl)) return;
        for (auto& e : rl->m_timers)
            if (e.timer == t && e.mode == mode) return;
        CFRetain(t);
        rl->m_timers.push_back({t, mode});
        t->m_loop = rl;
    }
    wake(rl);
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFRunLoopMode mode) {
    if (rl == nullptr || t == nullptr || mode == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(lock());
        auto& list = rl->m_timers;
        auto it = std::find_if(list.begin(), list.end(), [&](const OpaqueCFRunLoop::TimerEntry& e) {
            return e.timer == t && e.mode == mode;
        });
        if (it == list.end()) return;
        list.erase(it);
        bool still = std::any_of(list.begin(), list.end(),
                                 [&](const OpaqueCFRunLoop::TimerEntry& e) { return e.timer == t; });
        // With no entry left the timer is free to join another loop.
        if (!still) t->m_loop = nullptr;
    }
    CFRelease(t);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFRunLoopMode mode) {
    if (rl == nullptr || t == nullptr || mode == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock());
    for (auto& e : rl->m_timers)
        if (e.timer == t && e.mode == mode) return true;
    return false;
}
