// The command lane: order behind a slow command, a bound that makes the
// submitter wait, and a stop that runs nothing more.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/whiteboard/CommandLane.h"

namespace {

constexpr uint32_t kSlow = 1;
constexpr auto kBound = std::chrono::seconds(20);

// Records what ran and where; the slow command waits until it is let go.
class Recorder {
public:
    void run(uint32_t type, size_t length) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ran.push_back({type, length, std::this_thread::get_id()});
        m_changed.notify_all();
        if (type == kSlow) m_changed.wait(lock, [&] { return m_released; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool awaitCount(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_ran.size() >= n; });
    }
    std::vector<uint32_t> types() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint32_t> out;
        for (const Ran& r : m_ran) out.push_back(r.type);
        return out;
    }
    std::thread::id threadOf(size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ran.at(i).thread;
    }

private:
    struct Ran {
        uint32_t type;
        size_t length;
        std::thread::id thread;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Ran> m_ran;
    bool m_released = false;
};

struct LaneTest : ::testing::Test {
    Recorder recorder;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0xAB);
    CommandLane lane{[this](uint32_t type, const uint8_t*, size_t length) { recorder.run(type, length); },
                     16};
    void submit(uint32_t type, bool slow = false) { lane.submit(type, bytes.data(), bytes.size(), slow); }
};

TEST_F(LaneTest, CommandsBehindASlowOneKeepTheirOrderWithoutHoldingTheSubmitter) {
    submit(2);  // nothing waits: runs here
    EXPECT_EQ(recorder.types(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(recorder.threadOf(0), std::this_thread::get_id());
    submit(kSlow, true);
    ASSERT_TRUE(recorder.awaitCount(2));
    submit(3);  // returns while the slow command still runs
    EXPECT_EQ(recorder.types(), (std::vector<uint32_t>{2, kSlow}));
    recorder.release();
    ASSERT_TRUE(recorder.awaitCount(3));
    EXPECT_EQ(recorder.types(), (std::vector<uint32_t>{2, kSlow, 3}));
    EXPECT_NE(recorder.threadOf(2), std::this_thread::get_id());
    // Once the lane is idle again, commands run on their submitter. The lane
    // is idle when its last command has returned: wait for that through a
    // command that must queue only while it is busy.
    const auto end = std::chrono::steady_clock::now() + kBound;
    for (uint32_t type = 4;; ++type) {
        submit(type);
        ASSERT_TRUE(recorder.awaitCount(type));
        if (recorder.threadOf(type - 1) == std::this_thread::get_id()) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end);
    }
}

// Two commands of 8 bytes fill the bound of 16: a third waits for room, and
// every one runs, in order, once the slow command ends.
TEST_F(LaneTest, ABoundMakesTheSubmitterWaitAndLosesNothing) {
    submit(kSlow, true);
    ASSERT_TRUE(recorder.awaitCount(1));
    submit(2);
    submit(3);
    auto third = std::async(std::launch::async, [&] { submit(4); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    recorder.release();
    EXPECT_EQ(third.wait_for(kBound), std::future_status::ready);
    ASSERT_TRUE(recorder.awaitCount(4));
    EXPECT_EQ(recorder.types(), (std::vector<uint32_t>{kSlow, 2, 3, 4}));
}

TEST_F(LaneTest, StopWaitsForTheRunningCommandAndRunsNothingAfter) {
    submit(kSlow, true);
    ASSERT_TRUE(recorder.awaitCount(1));
    submit(2);
    auto stopped = std::async(std::launch::async, [&] { lane.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    recorder.release();
    EXPECT_EQ(stopped.wait_for(kBound), std::future_status::ready);
    submit(3);
    submit(4, true);
    EXPECT_EQ(recorder.types(), (std::vector<uint32_t>{kSlow}));
}

}  // namespace
