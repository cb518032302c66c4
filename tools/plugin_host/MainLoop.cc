/*
 * Keeps tasks in a queue ordered by due time and runs them on the thread that calls runReady or
 * runUntil. One mutex guards the queue and the wake-up counter, and post and wake signal the
 * condition variable on which runUntil sleeps. Tasks and the done test run with the mutex free, so
 * they may call post or pending themselves.
 */
#include "plugin_host/MainLoop.h"

namespace plugin_host {

MainLoop::MainLoop() : m_mainThread(std::this_thread::get_id()) {}

void MainLoop::post(Task task, int64_t delayMs) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The sequence number keeps the order of posting for equal due times; a negative delay
        // counts as zero.
        m_tasks.push(Entry{Clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs), m_sequence++,
                           std::move(task)});
    }
    m_wake.notify_all();
}

void MainLoop::wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_wakeups;
    }
    m_wake.notify_all();
}

size_t MainLoop::pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

bool MainLoop::popDue(Task& task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty() || m_tasks.top().due > Clock::now()) return false;
    // top() gives a const reference, hence the cast. Moving the task out leaves due and sequence
    // intact, which pop() needs for its ordering.
    task = std::move(const_cast<Entry&>(m_tasks.top()).task);
    m_tasks.pop();
    return true;
}

size_t MainLoop::runReady() {
    size_t count = 0;
    Task task;
    while (popDue(task)) {
        task();
        // Frees what the task captured before the next one is fetched.
        task = nullptr;
        ++count;
    }
    return count;
}

bool MainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        runReady();
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        Clock::time_point until = end;
        // Sleeps no longer than the earliest task allows: with 500 ms left and a task due in 20
        // ms, the wait is 20 ms.
        if (!m_tasks.empty() && m_tasks.top().due < until) until = m_tasks.top().due;
        const uint64_t wakeups = m_wakeups;
        const size_t queued = m_tasks.size();
        m_wake.wait_until(lock, until, [&] {
            // A changed queue size ends the wait too, since a new task may be due earlier than the
            // time chosen above.
            return m_wakeups != wakeups || m_tasks.size() != queued ||
                   (!m_tasks.empty() && m_tasks.top().due <= Clock::now());
        });
    }
}

bool MainLoop::drain(std::chrono::milliseconds timeout) {
    // pending() counts delayed tasks as well, so one due in 200 ms makes a drain of 100 ms return
    // false.
    return runUntil([this] { return pending() == 0; }, timeout);
}

}  // namespace plugin_host
