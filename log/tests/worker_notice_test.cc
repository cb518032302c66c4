#include "log/src/worker_notice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(WorkerNotice, PendingNoticeIsTakenOnceAndATimeOutTakesNone) {
    WorkerNotice notice;
    notice.Notify();
    notice.Notify();  // merges with the pending one
    const auto start = Clock::now();
    EXPECT_TRUE(notice.Wait(60000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(notice.Wait(20));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

// A notice given at any moment of the waiter's way into its sleep (before its
// look, between the look and the sleep, during the sleep) wakes it: the waiter
// would otherwise sit out its long time-out, and the round fails.
TEST(WorkerNotice, NoNoticeIsSleptThrough) {
    for (long spin_us : {0L, 20L}) {
        SCOPED_TRACE(spin_us);
        const int kRounds = 20000;
        WorkerNotice notice;
        std::atomic<int> taken{0};
        std::atomic<bool> missed{false};
        std::thread waiter([&] {
            for (int i = 0; i < kRounds && !missed; ++i) {
                if (!notice.Wait(10000, spin_us)) missed = true;
                taken.store(i + 1, std::memory_order_release);
            }
        });
        for (int i = 0; i < kRounds && !missed; ++i) {
            while (taken.load(std::memory_order_acquire) < i && !missed) std::this_thread::yield();
            // A varying delay moves the notice across the waiter's steps.
            for (int d = 0; d < (i * 7) % 200; ++d) std::atomic_signal_fence(std::memory_order_seq_cst);
            notice.Notify();
        }
        waiter.join();
        EXPECT_FALSE(missed.load()) << "round " << taken.load();
    }
}

}  // namespace
