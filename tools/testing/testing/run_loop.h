#pragma once

// Runs the current thread's run loop (the Core Foundation layer's) in short
// turns until `done` holds, for at most `seconds`; false when the time ran
// out. For tests whose events arrive through the run loop: the engine layer,
// the Cocoa layer and what is built on them. Header only, so that the test
// support library itself does not depend on the run loop.

#include <CoreFoundation/CFRunLoop.h>

#include <chrono>
#include <functional>

namespace vorn::testing {

inline bool runLoopUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
    }
    return true;
}

}  // namespace vorn::testing
