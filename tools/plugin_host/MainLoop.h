#pragma once

// The host's main-thread queue: tasks posted from any thread, each with an
// optional delay, run one at a time on the thread that runs the loop.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace plugin_host {

class MainLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    MainLoop();

    // Any thread.
    void post(Task task, int64_t delayMs = 0);
    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    // Marks the calling thread as the main thread.
    void bindToCurrentThread() { m_mainThread = std::this_thread::get_id(); }

    // Runs every task that is due now (and those they post with no delay).
    // Returns the number run.
    size_t runReady();
    // Runs tasks until `done` holds or `timeout` passes; true when it held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs until nothing is due and nothing is delayed, at most `timeout`.
    bool drain(std::chrono::milliseconds timeout);
    // Wakes a thread waiting in runUntil so that it looks at `done` again.
    void wake();
    size_t pending() const;

private:
    struct Entry {
        Clock::time_point due;
        uint64_t sequence;
        Task task;
        bool operator>(const Entry& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };
    bool popDue(Task& task);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> m_tasks;
    uint64_t m_sequence = 0;
    uint64_t m_wakeups = 0;
    std::thread::id m_mainThread;
};

}  // namespace plugin_host
