#include "thread/thread.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "testing/log_capture.h"
#include "thread/condition.h"
#include "thread/lock.h"
#include "thread/mutex.h"
#include "thread/scope_recursion_limit.h"
#include "thread/tss.h"
#include "tickcount.h"
#include "time_utils.h"

using vorn::testing::LogCapture;

namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` for up to ten seconds.
template <typename Pred>
bool WaitFor(Pred done) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::atomic<int> g_plain_runs{0};
void PlainFunction() { ++g_plain_runs; }

TEST(Thread, RunsPlainFunctionsAndBoundCalls) {
    g_plain_runs = 0;
    Thread plain(PlainFunction);
    EXPECT_EQ(plain.start(), 0);
    EXPECT_EQ(plain.join(), 0);
    EXPECT_EQ(g_plain_runs.load(), 1);

    std::atomic<int> sum{0};
    auto add = [](std::atomic<int>* target, int n) { *target += n; };
    Thread bound(std::bind(add, &sum, 5));
    bound.start();
    bound.join();
    EXPECT_EQ(sum.load(), 5);
}

TEST(Thread, StartWhileRunningCreatesNothingAndRestartAfterEnd) {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    Thread thread([&] {
        ++runs;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    bool newone = false;
    EXPECT_EQ(thread.start(&newone), 0);
    EXPECT_TRUE(newone);
    EXPECT_TRUE(thread.isruning());
    EXPECT_EQ(thread.start(&newone), 0);
    EXPECT_FALSE(newone);
    release = true;
    EXPECT_EQ(thread.join(), 0);
    EXPECT_FALSE(thread.isruning());
    EXPECT_EQ(thread.join(), 0);  // ended: at once

    // Ended without a join: the old thread is detached and a new one runs.
    release = true;
    thread.start(&newone);
    EXPECT_TRUE(newone);
    ASSERT_TRUE(WaitFor([&] { return !thread.isruning(); }));
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return !thread.isruning(); }));
    EXPECT_EQ(runs.load(), 3);
}

TEST(Thread, JoinFromItselfIsADeadlock) {
    std::atomic<int> result{-1};
    Thread* self = nullptr;
    std::atomic<bool> go{false};
    Thread thread([&] {
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = self->join();
    });
    self = &thread;
    thread.start();
    go = true;
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(result.load(), EDEADLK);
}

TEST(Thread, NameIsCutToFifteenBytes) {
    std::string seen;
    Thread thread(
        [&] {
            char name[64] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            seen = name;
        },
        "a-very-long-thread-name");
    thread.start();
    thread.join();
    EXPECT_EQ(seen, "a-very-long-thr");
}

TEST(Thread, StartAfterWaitsForTheDelay) {
    std::atomic<bool> ran{false};
    Clock::time_point ran_at;
    Thread thread([&] {
        ran_at = Clock::now();
        ran = true;
    });
    auto begin = Clock::now();
    EXPECT_EQ(thread.start_after(150), 0);
    EXPECT_EQ(thread.start_after(150), 0);  // running: nothing new
    EXPECT_EQ(thread.join(), 0);
    ASSERT_TRUE(ran);
    EXPECT_GE(ran_at - begin, std::chrono::milliseconds(150));
}

TEST(Thread, OutlivesItsObject) {
    std::atomic<bool> release{false}, finished{false};
    {
        Thread thread([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        });
        thread.start();
    }
    release = true;
    EXPECT_TRUE(WaitFor([&] { return finished.load(); }));
}

TEST(Thread, StartWithoutTargetIsReported) {
    LogCapture capture;
    Thread thread("empty");
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return !thread.isruning(); }));
    auto texts = capture.Texts();
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "[ASSERT(runable_ref_->target)]");
}

TEST(Mutex, ErrorCheckingAndRecursive) {
    LogCapture capture;
    Mutex plain;
    EXPECT_TRUE(plain.lock());
    EXPECT_FALSE(plain.lock());
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(0 == EDEADLK)]"});

    capture.Clear();
    std::thread([&] { EXPECT_FALSE(plain.unlock()); }).join();
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(0 == EPERM)]"});
    EXPECT_TRUE(plain.unlock());

    Mutex recursive(true);
    EXPECT_TRUE(recursive.lock());
    EXPECT_TRUE(recursive.lock());
    EXPECT_TRUE(recursive.unlock());
    EXPECT_TRUE(recursive.unlock());
}

TEST(Mutex, UseAfterDestructionIsReported) {
    LogCapture capture;
    alignas(Mutex) unsigned char storage[sizeof(Mutex)];
    Mutex* mutex = new (storage) Mutex();
    mutex->~Mutex();
    EXPECT_FALSE(mutex->lock());
    auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("[ASSERT(reinterpret_cast<uintptr_t>(this) == magic_ && 0 != magic_)]this:", 0),
              0u)
        << texts[0];
    EXPECT_NE(texts[0].find(" != mageic:"), std::string::npos);
}

TEST(ScopedLock, MisuseIsReportedAndIgnored) {
    LogCapture capture;
    Mutex mutex;
    ScopedLock lock(mutex);
    lock.lock();
    EXPECT_TRUE(lock.islocked());
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(lock.islocked());
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"[ASSERT(!islocked_)]", "[ASSERT(islocked_)]"}));

    SpinLock spin;
    {
        ScopedSpinLock held(spin);
        EXPECT_FALSE(spin.trylock());
    }
    EXPECT_TRUE(spin.trylock());
    spin.unlock();
}

TEST(Condition, RememberedNoticeIsUsedOnce) {
    Condition cond;
    cond.notifyAll(true);
    EXPECT_EQ(cond.wait(5000), 0);
    EXPECT_EQ(cond.wait(20), ETIMEDOUT);
    cond.notifyAll();  // nobody waits: lost
    EXPECT_EQ(cond.wait(20), ETIMEDOUT);
}

TEST(Condition, TimedWaitRunsOut) {
    Condition cond;
    auto begin = Clock::now();
    EXPECT_EQ(cond.wait(100), ETIMEDOUT);
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(100));
}

TEST(Condition, NoticeWakesAWaiterWithItsLock) {
    Condition cond;
    Mutex mutex;
    bool ready = false;
    std::thread notifier([&] {
        ScopedLock lock(mutex);
        ready = true;
        cond.notifyAll(true);
    });
    {
        ScopedLock lock(mutex);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!ready && Clock::now() < deadline) cond.wait(lock, 10000);
        EXPECT_TRUE(ready);
    }
    notifier.join();

    LogCapture capture;
    ScopedLock unlocked(mutex, false);
    EXPECT_NE(cond.wait(unlocked, 10), 0);
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"[ASSERT(lock.islocked())]"});
}

std::atomic<int> g_tss_freed{0};

TEST(Tss, ValuesArePerThreadAndFreedWithTheThread) {
    g_tss_freed = 0;
    Tss tss([](void* value) {
        delete static_cast<int*>(value);
        ++g_tss_freed;
    });
    tss.set(new int(1));
    std::thread([&] {
        EXPECT_EQ(tss.get(), nullptr);
        tss.set(new int(2));
    }).join();
    EXPECT_EQ(g_tss_freed.load(), 1);
    EXPECT_EQ(*static_cast<int*>(tss.get()), 1);
    delete static_cast<int*>(tss.get());
    tss.set(nullptr);

    Tss depth;
    {
        ScopeRecursionLimit outer(&depth);
        ScopeRecursionLimit inner(&depth);
        EXPECT_EQ(inner.Get(), 2);
        std::thread([&] {
            ScopeRecursionLimit other(&depth);
            EXPECT_EQ(other.Get(), 1);
        }).join();
    }
    EXPECT_EQ(reinterpret_cast<intptr_t>(depth.get()), 0);
}

TEST(TickCount, StartsNearTwoBillionAndIsMonotonic) {
    tickcount_t first(true);
    EXPECT_GE(first.get(), 2000000000);
    EXPECT_LT(first.get(), 2000000000 + 600000);  // the test program started moments ago
    EXPECT_EQ(tickcount_t().get(), 0);

    uint64_t now = gettickcount();
    EXPECT_EQ(gettickspan(now + 100000), 0u);
    EXPECT_LE(gettickspan(now), 600000u);
    EXPECT_GE(clock_app_monotonic(), now);

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tickcount_t later;
    EXPECT_GE(later.gettickcount() - first, 20);

    uint64_t wall = timeMs();
    uint64_t expected = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
    EXPECT_LE(wall, expected);
    EXPECT_GE(wall + 1000, expected);
}

}  // namespace
