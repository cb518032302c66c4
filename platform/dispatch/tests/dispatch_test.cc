/*
 * Tests the queues through their public calls: order and exclusion on a serial queue, draining on
 * release, and delivery to the main run loop. Blocks capture locals by reference, so every test
 * waits for its blocks, through a sync call, a joining release, a flag or the run loop, before
 * reading what they wrote.
 */
#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreFoundation/CFRunLoop.h"

namespace {

TEST(Dispatch, SerialQueueRunsBlocksOneAtATimeInOrderOffTheCaller) {
    dispatch_queue_t queue = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    EXPECT_STREQ(dispatch_queue_get_label(queue), "test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    bool overlapped = false, onCaller = false;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 100; ++i) {
                dispatch_async(queue, [&, p, i] {
                    overlapped = overlapped || ++inside > 1;
                    onCaller = onCaller || std::this_thread::get_id() == caller;
                    // Producer 2's block 7 pushes 2007: dividing by 1000 gives back the producer,
                    // and the values of one producer must rise.
                    order.push_back(p * 1000 + i);
                    --inside;
                });
            }
        });
    }
    // Joined first, so that all 300 blocks are queued ahead of the sync call's empty one.
    for (auto& t : producers) t.join();
    dispatch_sync(queue, [] {});  // everything queued before has run
    EXPECT_EQ(order.size(), 300u);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
    for (int p = 0; p < 3; ++p) {  // each producer's blocks in its order
        int last = -1;
        for (int v : order)
            if (v / 1000 == p) {
                EXPECT_GT(v, last);
                last = v;
            }
    }
    // A sync call from the queue's own thread runs at once instead of waiting for itself.
    bool nested = false;
    dispatch_sync(queue, [&] { dispatch_sync(queue, [&] { nested = true; }); });
    EXPECT_TRUE(nested);
    dispatch_release(queue);
}

TEST(Dispatch, ReleasedQueueRunsWhatIsQueuedThenEndsItsThread) {
    std::atomic<int> ran{0};
    dispatch_queue_t queue = dispatch_queue_create("test.release", DISPATCH_QUEUE_SERIAL);
    for (int i = 0; i < 50; ++i) dispatch_async(queue, [&] { ++ran; });
    dispatch_release(queue);  // joins the worker after the queued blocks
    EXPECT_EQ(ran.load(), 50);

    // The last reference may also go inside one of the queue's own blocks.
    std::atomic<bool> done{false};
    queue = dispatch_queue_create("test.self", DISPATCH_QUEUE_SERIAL);
    dispatch_async(queue, [queue, &done] {
        // Should dispatch_async still hold its own reference, the queue is destroyed on the test's
        // thread instead, which then joins the worker.
        dispatch_release(queue);
        done = true;
    });
    while (!done) std::this_thread::yield();
}

TEST(Dispatch, MainQueueBlocksRunOnTheMainRunLoop) {
    std::thread::id ranOn;
    std::thread([&] {
        dispatch_async(dispatch_get_main_queue(), [&] {
            ranOn = std::this_thread::get_id();
            CFRunLoopStop(CFRunLoopGetMain());
        });
    }).join();
    // The block is already queued here; the 10 seconds only keep a lost one from hanging the test.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunStopped);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
