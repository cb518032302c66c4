#pragma once

// Run loops: one per thread, made when the thread first asks for it. The main
// run loop is the loop of the process's main thread; any thread may reach it
// with CFRunLoopGetMain(), add work to it and stop it, but only the main thread
// runs it.
//
// A loop serves, while it runs in a mode:
//   - blocks performed on it (CFRunLoopPerformBlock), from any thread, in the
//     order they were performed;
//   - timers (CFRunLoopTimer), one-shot or repeating;
//   - sources: version-0 sources that a thread signals (CFRunLoopSource), and
//     file-descriptor sources (CoreFoundation/CFFileDescriptor.h) through which
//     another layer feeds events in.
// Work added in kCFRunLoopCommonModes is served in every mode; work added in a
// named mode only while the loop runs in that mode.
//
// Runs nest: a block or callback may run the same loop again (a modal wait);
// CFRunLoopStop ends the innermost run only. A stop while the loop is not
// running is dropped. A loop with nothing in it waits for work until it is
// stopped or its time is up; it does not return at once.
//
// All functions are thread-safe. Callbacks run on the thread that runs the
// loop, with no lock of the loop held, so they may add, remove and perform.

#include <functional>

#include "CoreFoundation/CFBase.h"

typedef struct OpaqueCFRunLoop* CFRunLoopRef;
typedef struct OpaqueCFRunLoopSource* CFRunLoopSourceRef;
typedef struct OpaqueCFRunLoopTimer* CFRunLoopTimerRef;

// A mode is a name; modes are equal when their texts are.
typedef const char* CFRunLoopMode;
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

// Results of CFRunLoopRunInMode.
enum {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4,
};

// Neither adds a reference: the loop lives as long as its thread (the main
// loop as long as the process).
CFRunLoopRef CFRunLoopGetCurrent(void);
CFRunLoopRef CFRunLoopGetMain(void);

// Runs the current thread's loop in the default mode until CFRunLoopStop.
void CFRunLoopRun(void);
// Runs the current thread's loop in `mode` for at most `seconds` (0: one pass
// over what is ready). With `returnAfterSourceHandled`, returns after the
// first source (version 0 or file descriptor) was handled.
SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Ends the innermost run of `rl`; from any thread.
void CFRunLoopStop(CFRunLoopRef rl);
void CFRunLoopWakeUp(CFRunLoopRef rl);
// True while `rl` sleeps waiting for work.
Boolean CFRunLoopIsWaiting(CFRunLoopRef rl);
// The mode of the innermost run (a text kept for the life of the process), or
// null when `rl` does not run.
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl);

// Queues `block` to run once on `rl` in `mode`, and wakes the loop. From any
// thread; blocks run in the order they were performed.
void CFRunLoopPerformBlock(CFRunLoopRef rl, CFRunLoopMode mode, std::function<void()> block);

// Version-0 sources: the owner signals the source and the loop calls perform.
typedef struct {
    CFIndex version;  // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    void* copyDescription;  // unused
    void* equal;            // unused
    void* hash;             // unused
    void (*schedule)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
    void (*cancel)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
    void (*perform)(void* info);
} CFRunLoopSourceContext;

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order,
                                         CFRunLoopSourceContext* context);
// Marks the source ready and wakes the loops it is in.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
// Removes the source from every loop; it is never performed again.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);

// The loop keeps a reference to what is added until it is removed or invalidated.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);

// Timers: first fire at `fireDate`, then every `interval` seconds (0: once,
// after which the timer is invalidated). A late repeating timer fires once and
// skips the times it missed.
typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);
typedef struct {
    CFIndex version;  // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    void* copyDescription;  // unused
} CFRunLoopTimerContext;

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                       CFRunLoopTimerCallBack callout, CFRunLoopTimerContext* context);
CFRunLoopTimerRef CFRunLoopTimerCreateWithHandler(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                                  CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                                  std::function<void(CFRunLoopTimerRef)> block);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
