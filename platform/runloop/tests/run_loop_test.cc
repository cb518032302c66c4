/*
 * Drives run loops through the public calls: performed blocks, timers, descriptor sources,
 * signalled sources, and nested, repeated and timed runs. Most of the tests use the main loop, so
 * their bodies must run on the main thread, which the first test checks. That loop outlives each
 * test, so repeating timers and sources are invalidated before the locals their callbacks use are
 * gone. Runs that wait for a stop have a bound, so a lost wake-up shows as a wrong result and not
 * as an endless wait.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"

namespace {

// A bound for waits that should end at once; a run that reaches it has failed.
const CFTimeInterval kBound = 10.0;

// Runs the current loop until stopped, giving up after kBound.
SInt32 runBounded(CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    // The false means that handling a source does not end the run, so a result of "stopped" comes
    // from CFRunLoopStop, and a missing stop gives "timed out".
    return CFRunLoopRunInMode(mode, kBound, false);
}

TEST(RunLoop, MainLoopIsTheMainThreadsAndOtherThreadsHaveTheirOwn) {
    EXPECT_EQ(CFRunLoopGetMain(), CFRunLoopGetCurrent());
    CFRunLoopRef other = nullptr;
    // The pointer is only compared afterwards, never followed, since its thread has ended by then.
    std::thread([&] { other = CFRunLoopGetCurrent(); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, CFRunLoopGetMain());
    // No run is active here, so there is no current mode.
    EXPECT_EQ(CFRunLoopCopyCurrentMode(CFRunLoopGetMain()), nullptr);
}

TEST(RunLoop, BlocksPerformedFromManyThreadsRunOnTheMainLoopInOrder) {
    const int kThreads = 4, kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done{0};
    std::thread::id loopThread = std::this_thread::get_id();
    // A plain bool, like the vectors in seen: only blocks write to them, one at a time on the
    // loop's thread, and they are checked after the run.
    bool allOnLoop = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // t and i are copied because they change or end before the block runs. The rest is
                // captured by reference, which holds because the run below lasts until every block
                // has run.
                CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopCommonModes, [&, t, i] {
                    allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
                    seen[t].push_back(i);
                    // The 800th block (4 threads of 200) stops the loop. It does so from inside
                    // the run, so the stop cannot be dropped for lack of one.
                    if (++done == kThreads * kEach) CFRunLoopStop(CFRunLoopGetMain());
                });
            }
        });
    }
    EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
    for (auto& t : threads) t.join();
    EXPECT_TRUE(allOnLoop);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
        // Order is promised per thread only: each thread's numbers must come back as 0 to 199,
        // while blocks of different threads may mix freely.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(RunLoop, RunsAndStopsRepeatedlyAndNests) {
    CFRunLoopRef main = CFRunLoopGetMain();
    // A stop while nothing runs is dropped: the next run waits for its own stop.
    CFRunLoopStop(main);
    std::vector<std::string> order;
    for (int round = 0; round < 3; ++round) {
        CFRunLoopPerformBlock(main, kCFRunLoopDefaultMode, [&] {
            order.push_back("outer");
            // A nested run serves blocks too; its stop ends it alone.
            CFRunLoopPerformBlock(main, kCFRunLoopDefaultMode, [&] {
                order.push_back("inner");
                CFRunLoopStop(main);
            });
            EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
            order.push_back("after inner");
            // The inner stop was used up by the nested run. Without this one the outer run would
            // last until kBound and report a time-out.
            CFRunLoopStop(main);
        });
        EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
    }
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round)
        expected.insert(expected.end(), {"outer", "inner", "after inner"});
    EXPECT_EQ(order, expected);
}

TEST(RunLoop, WorkInANamedModeWaitsForThatMode) {
    CFRunLoopRef main = CFRunLoopGetMain();
    bool modal = false;
    CFRunLoopMode seen = nullptr;
    CFRunLoopPerformBlock(main, "ModalMode", [&] {
        modal = true;
        seen = CFRunLoopCopyCurrentMode(CFRunLoopGetMain());
    });
    // A run of 0 seconds serves what is ready and returns, so both runs here report a time-out and
    // only the mode decides whether the block is called.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    EXPECT_FALSE(modal);
    EXPECT_EQ(CFRunLoopRunInMode("ModalMode", 0, false), kCFRunLoopRunTimedOut);
    EXPECT_TRUE(modal);
    EXPECT_STREQ(seen, "ModalMode");  // still valid after the run
}

TEST(RunLoop, TimersFireOnceOrRepeatAndCanBeMoved) {
    CFRunLoopRef main = CFRunLoopGetMain();
    auto start = std::chrono::steady_clock::now();
    int once = 0, repeats = 0;
    CFRunLoopTimerRef single = CFRunLoopTimerCreateWithHandler(nullptr, CFAbsoluteTimeGetCurrent() + 0.02, 0,
                                                               0, 0, [&](CFRunLoopTimerRef) { ++once; });
    CFRunLoopTimerRef repeating = CFRunLoopTimerCreateWithHandler(nullptr, CFAbsoluteTimeGetCurrent() + 0.005,
                                                                  0.005, 0, 0, [&](CFRunLoopTimerRef t) {
                                                                      if (++repeats == 5) {
                                                                          // Invalidating from its own callback takes the timer
                                                                          // out of the loop, which the check with
                                                                          // CFRunLoopContainsTimer confirms. The reference
                                                                          // from the create call remains, so the handle can
                                                                          // still be used until the release below.
                                                                          CFRunLoopTimerInvalidate(t);
                                                                          CFRunLoopStop(CFRunLoopGetMain());
                                                                      }
                                                                  });
    // Joined under the common modes, yet it has to be served by a run in the default mode.
    CFRunLoopAddTimer(main, single, kCFRunLoopCommonModes);
    CFRunLoopAddTimer(main, repeating, kCFRunLoopDefaultMode);
    EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
    EXPECT_EQ(repeats, 5);
    // The first firing is due after 5 ms and four more follow 5 ms apart, so the fifth cannot come
    // before 25 ms. The start was taken before the timers were made, so set-up time only adds to
    // this.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    // The one-shot timer fired by now or fires in a short run; then it is invalid.
    while (once == 0 && CFRunLoopTimerIsValid(single)) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(CFRunLoopTimerIsValid(single));
    EXPECT_FALSE(CFRunLoopContainsTimer(main, repeating, kCFRunLoopDefaultMode));
    CFRelease(single);
    CFRelease(repeating);

    // A timer set far ahead and moved near from another thread wakes the waiting loop.
    bool fired = false;
    // The interval is not 0, so the timer stays valid after firing, and its next time is again far
    // enough away that it fires once in this test.
    CFRunLoopTimerRef far = CFRunLoopTimerCreateWithHandler(nullptr, CFAbsoluteTimeGetCurrent() + 1e9, 1e9, 0,
                                                            0, [&](CFRunLoopTimerRef) {
                                                                fired = true;
                                                                CFRunLoopStop(CFRunLoopGetMain());
                                                            });
    CFRunLoopAddTimer(main, far, kCFRunLoopDefaultMode);
    // Moves the date only once the loop is waiting, so the run can end in time only if the change
    // itself wakes it.
    std::thread mover([&] {
        while (!CFRunLoopIsWaiting(CFRunLoopGetMain())) std::this_thread::yield();
        CFRunLoopTimerSetNextFireDate(far, CFAbsoluteTimeGetCurrent());
    });
    EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
    mover.join();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(CFRunLoopTimerIsValid(far));  // repeating: still there
    // The loop still holds the timer, whose handler refers to a local of this test, so it has to
    // be taken out before the test returns.
    CFRunLoopTimerInvalidate(far);
    CFRelease(far);
}

// fds[0] is the read end and fds[1] the write end. want is the length of got at which the callback
// stops the loop.
struct PipeReader {
    int fds[2];
    std::string got;
    size_t want;
};

// Each delivery switches the callback off, so every call either stops the loop or asks for the
// next delivery. After a stop it remains off until someone enables it again.
void onReadable(CFFileDescriptorRef f, CFOptionFlags types, void* info) {
    auto* r = static_cast<PipeReader*>(info);
    EXPECT_EQ(types, static_cast<CFOptionFlags>(kCFFileDescriptorReadCallBack));
    char buf[64];
    ssize_t n = read(CFFileDescriptorGetNativeDescriptor(f), buf, sizeof(buf));
    if (n > 0) r->got.append(buf, static_cast<size_t>(n));
    if (r->got.size() >= r->want)
        CFRunLoopStop(CFRunLoopGetCurrent());
    else
        CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);  // one-shot: ask again
}

TEST(RunLoop, FileDescriptorSourceFeedsEventsFromAnotherThread) {
    PipeReader reader;
    ASSERT_EQ(pipe2(reader.fds, O_CLOEXEC | O_NONBLOCK), 0);
    reader.want = 3;
    // No retain or release callbacks: reader is not owned, and it outlives the descriptor object's
    // last callback because the test invalidates that object first.
    CFFileDescriptorContext context = {0, &reader, nullptr, nullptr, nullptr};
    // With true the object closes fds[0] when invalidated, so the test itself closes only fds[1].
    CFFileDescriptorRef f = CFFileDescriptorCreate(nullptr, reader.fds[0], true, onReadable, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    // Nothing is delivered until the callback has been enabled, even with the source already in
    // the loop.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    // Each byte is written while the loop reports that it waits, so the write has to wake it. The
    // flag may still be set from before the last byte was handled, so two bytes can arrive in one
    // read; only the joined text is checked.
    std::thread writer([&] {
        for (char c : std::string("abc")) {
            while (!CFRunLoopIsWaiting(CFRunLoopGetMain())) std::this_thread::yield();
            ASSERT_EQ(write(reader.fds[1], &c, 1), 1);
        }
    });
    EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
    writer.join();
    EXPECT_EQ(reader.got, "abc");
    // A handled source ends a run that asks for it.
    ASSERT_EQ(write(reader.fds[1], "d", 1), 1);
    // Far above the 4 bytes that will have come, so the callback does not stop the loop and the
    // run can end only because a source was handled.
    reader.want = 100;
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);  // the last delivery disabled it
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kBound, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(reader.got, "abcd");

    CFFileDescriptorInvalidate(f);
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
    EXPECT_EQ(fcntl(reader.fds[0], F_GETFD), -1);  // closed on invalidate
    close(reader.fds[1]);
    CFRelease(source);
    CFRelease(f);
}

TEST(RunLoop, SignalledSourceIsPerformedOnItsLoopThread) {
    // performed is atomic, while the other two are plain: schedule and cancel run on the worker,
    // inside its own add and invalidate calls, and are read after the join.
    struct State {
        std::atomic<int> performed{0};
        int scheduled = 0, cancelled = 0;
    } state;
    // Zeroed, so the version is 0, as the create call requires, and there is no retain or release:
    // state is only borrowed.
    CFRunLoopSourceContext context = {};
    context.info = &state;
    context.schedule = [](void* info, CFRunLoopRef, CFRunLoopMode) {
        ++static_cast<State*>(info)->scheduled;
    };
    context.cancel = [](void* info, CFRunLoopRef, CFRunLoopMode) { ++static_cast<State*>(info)->cancelled; };
    context.perform = [](void* info) {
        static_cast<State*>(info)->performed++;
        CFRunLoopStop(CFRunLoopGetCurrent());
    };
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    // On a thread's own loop, not the main one.
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::thread worker([&] {
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
        // Published after the source was added, so the signal below finds this loop in the
        // source's list. If the signal comes before the run starts, the flag stays set for the run
        // to find.
        loop = CFRunLoopGetCurrent();
        EXPECT_EQ(runBounded(), kCFRunLoopRunStopped);
        // Done on the worker while its loop still exists. The source is in one mode, so cancel is
        // called once.
        CFRunLoopSourceInvalidate(source);
    });
    while (loop.load() == nullptr) std::this_thread::yield();
    CFRunLoopSourceSignal(source);
    worker.join();
    EXPECT_EQ(state.performed, 1);
    EXPECT_EQ(state.scheduled, 1);
    EXPECT_EQ(state.cancelled, 1);
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    CFRelease(source);
}

TEST(RunLoop, TimedRunReturnsWhenItsTimeIsUp) {
    auto start = std::chrono::steady_clock::now();
    // This test adds no work, yet the run must wait out its time and not return early.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.03, false), kCFRunLoopRunTimedOut);
    // One millisecond under the 30 ms asked for, which leaves room for rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

}  // namespace
