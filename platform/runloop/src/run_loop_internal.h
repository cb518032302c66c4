#pragma once

// The objects behind the run-loop handles. One process-wide lock guards every
// field below that more than one thread can touch; callbacks are always called
// with it released.

#include <stdint.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CoreFoundation/CFFileDescriptor.h"
#include "CoreFoundation/CFRunLoop.h"
#include "CoreFoundation/CFRuntime.h"

namespace cfrunloop {

std::mutex& lock();
int64_t monotonicNanos();
int64_t toMonotonic(CFAbsoluteTime date);
CFAbsoluteTime fromMonotonic(int64_t nanos);
bool modeMatches(const std::string& entryMode, const std::string& runMode);
void wake(CFRunLoopRef rl);

}  // namespace cfrunloop

struct OpaqueCFRunLoopSource : CFRuntimeObject {
    ~OpaqueCFRunLoopSource() override;

    CFIndex m_order = 0;
    CFRunLoopSourceContext m_context = {};
    bool m_valid = true;
    bool m_signalled = false;
    // Set for the source of a file descriptor object, which it keeps alive.
    CFFileDescriptorRef m_descriptor = nullptr;
    // The loops that hold the source (each holds one reference per mode).
    std::vector<CFRunLoopRef> m_loops;
};

struct OpaqueCFRunLoopTimer : CFRuntimeObject {
    ~OpaqueCFRunLoopTimer() override;

    int64_t m_fire = 0;  // monotonic nanoseconds
    CFTimeInterval m_interval = 0;
    CFRunLoopTimerCallBack m_callout = nullptr;
    CFRunLoopTimerContext m_context = {};
    std::function<void(CFRunLoopTimerRef)> m_handler;
    bool m_valid = true;
    CFRunLoopRef m_loop = nullptr;  // a timer is in at most one loop
};

struct OpaqueCFFileDescriptor : CFRuntimeObject {
    ~OpaqueCFFileDescriptor() override;

    int m_fd = -1;
    bool m_closeOnInvalidate = false;
    CFFileDescriptorCallBack m_callout = nullptr;
    CFFileDescriptorContext m_context = {};
    CFOptionFlags m_enabled = 0;
    bool m_valid = true;
    CFRunLoopSourceRef m_source = nullptr;  // not owned: the source owns this object
};

struct OpaqueCFRunLoop : CFRuntimeObject {
    OpaqueCFRunLoop();
    ~OpaqueCFRunLoop() override;

    struct Run {
        std::string mode;
        bool stopped = false;
    };
    struct SourceEntry {
        CFRunLoopSourceRef source;
        std::string mode;
    };
    struct TimerEntry {
        CFRunLoopTimerRef timer;
        std::string mode;
    };
    struct Block {
        std::string mode;
        std::function<void()> fn;
    };

    int m_wakeFd = -1;  // eventfd
    bool m_waiting = false;
    std::vector<Run*> m_runs;  // innermost last
    std::deque<Block> m_blocks;
    std::vector<SourceEntry> m_sources;
    std::vector<TimerEntry> m_timers;
};
